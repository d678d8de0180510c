// The rows of the formats the toolkit's own handlers read and write, in the
// order wxInitAllImageHandlers registers them. Their header checks are ours
// (formats/HeaderChecks.h); metadata is attached to the encoded file
// afterwards (metadata/PhotoMetadata.cpp). Where the toolkit's decoder reads
// variants of a format wrong, the row's handler is ours (formats/*Codec.*),
// in the toolkit's place, and hands the other files to the toolkit's.
#include "formats/DibCodec.h"
#include "formats/FormatRows.h"
#include "formats/HeaderChecks.h"
#include "formats/PcxCodec.h"
#include "formats/PnmCodec.h"
#include "formats/TgaCodec.h"
#include "formats/TiffCodec.h"

namespace mivora {

std::vector<FormatRow> ToolkitFormatRows() {
    using W = MetadataWriting;
    return {
        {.label = "BITMAP", .names = {"bmp"}, .extensions = {"bmp"}, .mimeTypes = {"image/bmp"},
         .type = wxBITMAP_TYPE_BMP, .outputIndex = 2, .encoderSettings = {"dpi"},
         .checkHeader = CheckBmpHeader,
         .makeHandler = MakeBmpHandler},
        {.label = "PNG", .names = {"png"}, .extensions = {"png"}, .mimeTypes = {"image/png"},
         .type = wxBITMAP_TYPE_PNG, .outputIndex = 0, .alpha = true, .profile = true,
         .metadata = true, .metadataWriting = W::Attached,
         .encoderSettings = {"png-level", "png-colors", "dither", "dpi"},
         .checkHeader = CheckPngHeader},
        {.label = "JPEG", .names = {"jpeg", "jpg"}, .extensions = {"jpg", "jpeg", "jpe"},
         .mimeTypes = {"image/jpeg"}, .type = wxBITMAP_TYPE_JPEG, .outputIndex = 1,
         .profile = true, .metadata = true, .metadataWriting = W::Attached,
         .encoderSettings = {"jpeg-quality", "progressive", "jpeg-optimize",
                             "jpeg-photo-tables", "jpeg-subsampling", "dpi"},
         .checkHeader = CheckJpegHeader},
        {.label = "TIFF", .names = {"tiff", "tif"}, .extensions = {"tif", "tiff"},
         .mimeTypes = {"image/tiff"}, .type = wxBITMAP_TYPE_TIFF, .outputIndex = 3,
         .alpha = true, .profile = true, .metadata = true, .metadataWriting = W::Attached,
         .encoderSettings = {"tiff-compression", "dpi"}, .checkHeader = CheckTiffHeader,
         .makeHandler = MakeTiffHandler},
        // A mask: one colour of the palette is transparent.
        {.label = "GIF", .names = {"gif"}, .extensions = {"gif"}, .mimeTypes = {"image/gif"},
         // Written by our own encoder (formats/PaletteWriters.h), its palette
         // from libimagequant; transparency is one colour.
         .type = wxBITMAP_TYPE_GIF, .outputIndex = 6, .alpha = true,
         .encoderSettings = {"dither"}, .checkHeader = CheckGifHeader},
        {.label = "PNM", .names = {"pnm"}, .extensions = {"pnm", "ppm", "pgm", "pbm"},
         .mimeTypes = {"image/x-portable-anymap", "image/x-portable-bitmap",
                       "image/x-portable-graymap", "image/x-portable-pixmap"},
         .type = wxBITMAP_TYPE_PNM, .checkHeader = CheckPnmHeader,
         .makeHandler = MakePnmHandler},
        {.label = "PCX", .names = {"pcx"}, .extensions = {"pcx"},
         .mimeTypes = {"image/x-pcx", "image/vnd.zbrush.pcx"}, .type = wxBITMAP_TYPE_PCX,
         .checkHeader = CheckPcxHeader,
         .makeHandler = MakePcxHandler},
        // ILBM's header names a transparent colour.
        {.label = "IFF", .names = {"iff"}, .extensions = {"iff"}, .mimeTypes = {"image/x-ilbm"},
         .type = wxBITMAP_TYPE_IFF, .alpha = true, .checkHeader = CheckIffHeader},
        {.label = "ICO", .names = {"ico"}, .extensions = {"ico"},
         .mimeTypes = {"image/vnd.microsoft.icon"}, .type = wxBITMAP_TYPE_ICO, .alpha = true,
         .checkHeader = CheckIcoHeader},
        {.label = "CUR", .names = {"cur"}, .extensions = {"cur"},
         .mimeTypes = {"image/x-win-bitmap"}, .type = wxBITMAP_TYPE_CUR, .alpha = true,
         .checkHeader = CheckCurHeader},
        {.label = "ANI", .names = {"ani"}, .extensions = {"ani"},
         .mimeTypes = {"application/x-navi-animation"}, .type = wxBITMAP_TYPE_ANI, .alpha = true,
         .checkHeader = CheckAniHeader},
        {.label = "TGA", .names = {"tga"}, .extensions = {"tga", "tpic"},
         .mimeTypes = {"image/x-tga"}, .type = wxBITMAP_TYPE_TGA, .alpha = true,
         .checkHeader = CheckTgaHeader,
         .makeHandler = MakeTgaHandler},
        // A mask, as in GIF.
        {.label = "XPM", .names = {"xpm"}, .extensions = {"xpm"}, .mimeTypes = {"image/x-xpixmap"},
         .type = wxBITMAP_TYPE_XPM, .alpha = true, .checkHeader = CheckXpmHeader},
    };
}

}  // namespace mivora

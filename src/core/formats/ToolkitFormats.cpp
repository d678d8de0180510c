// The rows of the formats the toolkit's own handlers read and write, in the
// order wxInitAllImageHandlers registers them. Their header checks are ours
// (formats/HeaderChecks.h); metadata is attached to the encoded file
// afterwards (metadata/PhotoMetadata.cpp). Where the toolkit's decoder reads
// variants of a format wrong, the row's handler is ours (formats/*Codec.*),
// in the toolkit's place, and hands the other files to the toolkit's.
#include <wx/intl.h>

#include "formats/DibCodec.h"
#include "formats/FormatRows.h"
#include "formats/HeaderChecks.h"
#include "formats/JpegWriter.h"
#include "formats/PaletteWriters.h"
#include "formats/PngWriter.h"
#include "formats/PcxCodec.h"
#include "formats/PnmCodec.h"
#include "formats/TgaCodec.h"
#include "formats/TiffCodec.h"

namespace mivora {

namespace {

// JPEG through our own writer when a setting the toolkit's saver lacks is
// on; the toolkit's saver otherwise, so that a default JPEG keeps its bytes.
int EncodeJpeg(const wxImage& image, const EncoderValues& values, int dpi, wxOutputStream& out,
               wxString& error) {
    JpegWriteOptions jpeg;
    jpeg.quality = static_cast<int>(values.Get("jpegQuality"));
    jpeg.progressive = values.Get("jpegProgressive") != 0;
    jpeg.optimize = values.Get("jpegOptimize") != 0;
    jpeg.subsampling = static_cast<JpegSubsampling>(values.Get("jpegSubsampling"));
    jpeg.dpi = dpi;
    if (!NeedsOwnJpegWriter(jpeg)) return -1;
    return WriteJpeg(image, jpeg, out, error) ? 1 : 0;
}

double Dither(const EncoderValues& values) { return values.Get("ditherPercent") / 100.0; }

// A palette PNG when a number of colours is set; true colour by our own
// writer where it takes the picture, else by the toolkit's saver.
int EncodePng(const wxImage& image, const EncoderValues& values, int dpi, wxOutputStream& out,
              wxString& error) {
    const int colors = static_cast<int>(values.Get("pngColors"));
    if (colors <= 0) {
        if (!OwnPngWriterTakes(image)) return -1;
        PngWriteOptions png;
        png.level = static_cast<int>(values.Get("pngLevel"));
        png.dpi = dpi;
        return WritePng(image, png, out, error) ? 1 : 0;
    }
    IndexedImage indexed;
    if (!QuantiseImage(image, colors, Dither(values), false, indexed, error)) return 0;
    return WritePalettePng(indexed, static_cast<int>(values.Get("pngLevel")), dpi, out, error)
               ? 1
               : 0;
}

// A PNG under a size limit: level 9 of its true colours, then a palette of
// 256 colours (or its own palette) at level 9.
std::vector<EncoderValues> SmallerPng(const EncoderValues& values, bool fullSize) {
    std::vector<EncoderValues> smaller;
    EncoderValues png = values;
    if (fullSize && png.Get("pngLevel") != 9 && png.Get("pngColors") == 0) {
        png.Set("pngLevel", 9);
        smaller.push_back(png);
    }
    if (png.Get("pngColors") == 0) png.Set("pngColors", 256);
    png.Set("pngLevel", 9);
    smaller.push_back(png);
    return smaller;
}

int EncodeGif(const wxImage& image, const EncoderValues& values, int, wxOutputStream& out,
              wxString& error) {
    IndexedImage indexed;
    if (!QuantiseImage(image, 256, Dither(values), true, indexed, error)) return 0;
    return WriteGif(indexed, out, error) ? 1 : 0;
}

std::vector<EncoderSetting> PngSettings() {
    using T = EncoderValueType;
    return {
        {.member = "pngLevel", .low = 0, .high = 9, .defaultValue = -1, .option = "png-level",
         .help = wxTRANSLATE("PNG compression level"),
         .defaultText = wxTRANSLATE("the encoder's"),
         .imageOption = "PngZL" /* wxIMAGE_OPTION_PNG_COMPRESSION_LEVEL */, .menu = MenuItem::None},
        {.member = "pngColors", .low = 2, .high = 256, .option = "png-colors",
         .help = wxTRANSLATE("write a palette PNG of at most N colours (a picture with fewer "
                             "colours keeps them exactly)"),
         .defaultText = wxTRANSLATE("none (true colour)"), .key = "Menu/PngColors",
         .menu = MenuItem::Palette, .menuLabel = "PNG を減色して保存", .prompt = "色数:",
         .dialogLabel = "PNG の色数", .dialogStart = 256},
        // GIF's too.
        {.member = "ditherPercent", .type = T::Number, .low = 0, .high = 100,
         .defaultValue = 100, .option = "dither", .style = EncoderOption::Fraction,
         .help = wxTRANSLATE("dithering of a palette (PNG with --png-colors, GIF), from 0 "
                             "(none) to 1 (full)"),
         .defaultText = "1", .rangeShown = "0-1", .placeholder = "D",
         .key = "Menu/DitherPercent",
         .menuLabel = "ディザリング", .prompt = "ディザリング (%):"},
    };
}

// The window's submenu of JPEG's writing settings.
constexpr const char* kJpegWriting = "JPEG の保存方式";

std::vector<EncoderSetting> JpegSettings() {
    using T = EncoderValueType;
    return {
        {.member = "jpegQuality", .low = 1, .high = 100, .option = "jpeg-quality",
         .help = wxTRANSLATE("JPEG quality"), .defaultText = wxTRANSLATE("the encoder's (75)"),
         .key = "Menu/JpegQuality", .imageOption = "quality" /* wxIMAGE_OPTION_QUALITY */, .quality = 75,
         .curve = QualityCurve::JpegQuantiser},
        // In the window, these in a submenu of JPEG's.
        {.member = "jpegProgressive", .type = T::Flag, .low = 0, .high = 1,
         .option = "progressive", .style = EncoderOption::Switch,
         .help = wxTRANSLATE("write progressive JPEG (with optimised Huffman tables): smaller "
                             "files"),
         .key = "Menu/JpegProgressive", .menu = MenuItem::Check, .submenu = kJpegWriting,
         .menuLabel = "プログレッシブ"},
        {.member = "jpegOptimize", .type = T::Flag, .low = 0, .high = 1,
         .option = "jpeg-optimize", .style = EncoderOption::Switch,
         .help = wxTRANSLATE("JPEG Huffman tables computed for each picture"),
         .key = "Menu/JpegOptimize", .menu = MenuItem::Check, .submenu = kJpegWriting,
         .menuLabel = "ハフマン表を最適化"},
        {.member = "jpegSubsampling", .type = T::Choice, .low = 0, .high = 2,
         .option = "jpeg-subsampling", .style = EncoderOption::Named,
         .help = wxTRANSLATE("JPEG chroma subsampling"),
         .names = {{"444", 1, wxTRANSLATE("none"), "色差 4:4:4 (間引きなし)", 2},
                   {"422", 2, nullptr, "色差 4:2:2", 1},
                   {"420", 0, nullptr, "色差 4:2:0 (標準)", 0}},
         .namesCalled = wxTRANSLATE("subsampling"), .placeholder = "SUBSAMPLING",
         .key = "Menu/JpegSubsampling", .menu = MenuItem::Radio, .submenu = kJpegWriting,
         .separatorBefore = true},
    };
}

std::vector<EncoderSetting> TiffSettings() {
    using T = EncoderValueType;
    return {
        // The values are the settings file's and the plan record's: append,
        // never renumber. The toolkit's saver takes libtiff's numbers
        // (COMPRESSION_LZW, _ADOBE_DEFLATE, _JPEG); unset, it writes none.
        {.member = "tiffCompression", .type = T::Choice, .low = 0,
         .high = kTiffCompressionCount - 1, .option = "tiff-compression",
         .style = EncoderOption::Named, .help = wxTRANSLATE("TIFF compression"),
         .names = {{"none", static_cast<long>(TiffCompression::Default), nullptr, "圧縮なし (標準)"},
                   {"lzw", static_cast<long>(TiffCompression::Lzw), wxTRANSLATE("lossless"),
                    "LZW (可逆)"},
                   {"deflate", static_cast<long>(TiffCompression::Deflate),
                    wxTRANSLATE("lossless"), "Deflate (可逆)"},
                   {"jpeg", static_cast<long>(TiffCompression::Jpeg), wxTRANSLATE("lossy"),
                    "JPEG (非可逆)"}},
         .namesCalled = wxTRANSLATE("compression"), .placeholder = "COMPRESSION",
         .key = "Menu/TiffCompression",
         .imageOption = "Compression" /* wxIMAGE_OPTION_TIFF_COMPRESSION */,
         .imageValues = {1, 5, 8, 7}, .menu = MenuItem::Radio, .submenu = "TIFF の圧縮"},
    };
}

}  // namespace

std::vector<FormatRow> ToolkitFormatRows() {
    using W = MetadataWriting;
    return {
        {.label = "BITMAP", .names = {"bmp"}, .extensions = {"bmp"}, .mimeTypes = {"image/bmp"},
         .type = wxBITMAP_TYPE_BMP, .outputIndex = 2, .alsoReads = {"dpi"},
         .checkHeader = CheckBmpHeader,
         .makeHandler = MakeBmpHandler},
        {.label = "PNG", .names = {"png"}, .extensions = {"png"}, .mimeTypes = {"image/png"},
         .type = wxBITMAP_TYPE_PNG, .outputIndex = 0, .alpha = true, .profile = true,
         .metadata = true, .metadataWriting = W::Attached,
         .encoderSettings = PngSettings(), .alsoReads = {"dpi"}, .menuGroup = 1,
         .checkHeader = CheckPngHeader, .encodeOwn = EncodePng,
         .smallerValues = SmallerPng},
        {.label = "JPEG", .names = {"jpeg", "jpg"}, .extensions = {"jpg", "jpeg", "jpe"},
         .mimeTypes = {"image/jpeg"}, .type = wxBITMAP_TYPE_JPEG, .outputIndex = 1,
         .profile = true, .metadata = true, .metadataWriting = W::Attached,
         .encoderSettings = JpegSettings(), .alsoReads = {"dpi"}, .menuGroup = 0,
         .checkHeader = CheckJpegHeader, .encodeOwn = EncodeJpeg},
        {.label = "TIFF", .names = {"tiff", "tif"}, .extensions = {"tif", "tiff"},
         .mimeTypes = {"image/tiff"}, .type = wxBITMAP_TYPE_TIFF, .outputIndex = 3,
         .alpha = true, .profile = true, .metadata = true, .metadataWriting = W::Attached,
         .encoderSettings = TiffSettings(), .alsoReads = {"dpi"}, .menuGroup = 2,
         .menuOrder = 1,
         .checkHeader = CheckTiffHeader,
         .makeHandler = MakeTiffHandler},
        // A mask: one colour of the palette is transparent.
        {.label = "GIF", .names = {"gif"}, .extensions = {"gif"}, .mimeTypes = {"image/gif"},
         // Written by our own encoder (formats/PaletteWriters.h), its palette
         // from libimagequant; transparency is one colour.
         .type = wxBITMAP_TYPE_GIF, .outputIndex = 6, .alpha = true,
         .alsoReads = {"dither"}, .checkHeader = CheckGifHeader, .encodeOwn = EncodeGif},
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

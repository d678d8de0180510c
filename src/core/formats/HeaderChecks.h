// The header checks of the toolkit's formats, by family, each reading its
// stream (seekable) from the current position and putting it back there.
// The format table (formats/ToolkitFormats.cpp) names each format's check;
// CheckImageHeader dispatches through it. The checks of our own codecs live
// in their codec's file.
//
// The toolkit's decoders trust their headers. wxImage allocates whatever
// width x height a header claims (and its int byte count wraps past 715
// million pixels, leaving a buffer smaller than the picture), and several of
// its decoders in wxWidgets 3.2 write or read out of bounds on small crafted
// files: a GIF frame of width 0 or with an LZW code size of 12, an IFF with a
// width or plane count of 0 (division by zero), a transparent colour index
// past its palette or a 24-bit body without a palette, a TGA whose colour map
// does not start at entry 0 or whose pixels carry alpha the header did not
// announce, a PCX whose width exceeds its bytes per line or whose runs cross
// the end of a scan line, a BMP or icon whose pixels use colours past a short
// palette or whose run-length data writes past a row or below the bitmap, an
// ANI whose icon chunk hides another (the decoder reads on from where the
// icon ends, not from where the chunk's length says). Each of these is
// recognised here from the header and the file's structure, without decoding
// pixels, and refused with a reason; everything else is left to the decoder,
// whose remaining failures are contained by running it in a worker process.
#pragma once

#include <wx/stream.h>

#include "formats/HeaderCheck.h"

namespace mivora {

// The decoders keep every frame of an animated GIF in memory at one byte per
// pixel; the sum of the frames' areas is capped at twice the single-image
// limit (512 MiB), which still admits 200 frames of 1920 x 1080.
inline constexpr long long kMaxAnimationPixels = 2 * 268435456LL;
// The IFF decoder reads the whole file into memory before looking at it.
inline constexpr long long kMaxIffFileBytes = 1LL << 30;

// PNG, JPEG, PNM, TIFF, XPM (formats/CommonHeaders.cpp).
HeaderCheck CheckPngHeader(wxInputStream& stream);
HeaderCheck CheckJpegHeader(wxInputStream& stream);
HeaderCheck CheckPnmHeader(wxInputStream& stream);
HeaderCheck CheckTiffHeader(wxInputStream& stream);
HeaderCheck CheckXpmHeader(wxInputStream& stream);
// GIF, every frame (formats/GifHeader.cpp).
HeaderCheck CheckGifHeader(wxInputStream& stream);
// Device-independent bitmaps: BMP, ICO, CUR, ANI (formats/DibHeaders.cpp).
HeaderCheck CheckBmpHeader(wxInputStream& stream);
HeaderCheck CheckIcoHeader(wxInputStream& stream);
HeaderCheck CheckCurHeader(wxInputStream& stream);
HeaderCheck CheckAniHeader(wxInputStream& stream);
// The legacy formats: IFF, TGA, PCX (formats/LegacyHeaders.cpp).
HeaderCheck CheckIffHeader(wxInputStream& stream);
HeaderCheck CheckTgaHeader(wxInputStream& stream);
HeaderCheck CheckPcxHeader(wxInputStream& stream);

}  // namespace mivora

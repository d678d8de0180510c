// Reading a source image safely: its header is checked before the toolkit's
// decoder sees a byte of it.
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

#include <functional>

#include <wx/arrstr.h>
#include <wx/image.h>
#include <wx/stream.h>
#include <wx/string.h>

#include "pipeline/TargetSize.h"

namespace mivora {

// The decoders keep every frame of an animated GIF in memory at one byte per
// pixel; the sum of the frames' areas is capped at twice the single-image
// limit (512 MiB), which still admits 200 frames of 1920 x 1080.
inline constexpr long long kMaxAnimationPixels = 2 * 268435456LL;
// The IFF decoder reads the whole file into memory before looking at it.
inline constexpr long long kMaxIffFileBytes = 1LL << 30;

// What a header says about the image in it.
struct HeaderCheck {
    bool sized = false;           // width and height were read
    long long width = 0, height = 0;
    wxString problem;             // non-empty: the file is refused, and why
};

// Checks the header of `stream` as the format that the handler of `type`
// reads (wxBITMAP_TYPE_PNG, _GIF, ...): the size it claims against
// WithinPixelLimit and the format's known decoder hazards. Reads through the
// stream, which must be seekable, and restores its position. A type it knows
// nothing about gives an empty check.
HeaderCheck CheckImageHeader(wxBitmapType type, wxInputStream& stream);

// The check of a header that states width x height: refused past the pixel
// limit, with the reason naming the size.
HeaderCheck SizedHeader(long long width, long long height);
// A refusal of a `format` file ("the WebP file is damaged or hostile: why").
HeaderCheck RefusedHeader(const char* format, const wxString& why);

// Decoding at a reduced size. Given the stored size a header states, the
// answer is the least size of the stored picture the conversion needs (0 x 0:
// the whole picture).
using ReducedSize = std::function<TargetSize(long long width, long long height)>;

// The DCT scale denominator (1, 2, 4 or 8) for a JPEG of width x height of
// which at least leastWidth x leastHeight is needed: the largest whose
// decoded sides (width / scale, at least 2) still cover it. 1 when the
// picture is needed whole or more than half of it is.
int JpegReduction(long long width, long long height, long long leastWidth, long long leastHeight);

// Loads the default image of `stream` (seekable, at the start of the file)
// the way wxImage::LoadFile(stream, wxBITMAP_TYPE_ANY) does, trying the
// registered handlers in order and each one whose CanRead accepts the data,
// but runs CheckImageHeader before each decoder and stops at the first
// refusal. `sourceName` only names the file in the image's options, as
// loading by name would. On failure returns false with `reasons` (our own
// first, then the toolkit's log messages); on success any warnings the
// toolkit gave are in `reasons`, and `header`, when given, holds the check
// of the format that loaded. `maxPixels` lowers the area limit for this load
// (the fuzzing harness keeps its inputs small with it).
//
// With `reduce`, a JPEG is decoded by libjpeg's DCT scaling at
// 1 / JpegReduction of its size (through the toolkit's
// wxIMAGE_OPTION_MAX_WIDTH and _HEIGHT); the image's
// wxIMAGE_OPTION_ORIGINAL_WIDTH and _HEIGHT then hold its stored size. Other
// formats are decoded whole.
bool LoadImageChecked(wxInputStream& stream, const wxString& sourceName, wxImage& image,
                      wxArrayString& reasons, HeaderCheck* header = nullptr,
                      long long maxPixels = kMaxImagePixels, const ReducedSize& reduce = {});

// The header check of the first registered handler that recognises
// `stream`, as LoadImageChecked would run it, without decoding anything.
// False with a reason when no handler recognises the data or the header is
// refused; true otherwise, with `header.sized` false when the check could
// not tell the size (only decoding can).
bool ProbeImageHeader(wxInputStream& stream, HeaderCheck& header, wxArrayString& reasons);

}  // namespace mivora

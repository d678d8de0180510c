// Reading a source image safely: its header is checked before the toolkit's
// decoder sees a byte of it, by the check its row of the format table names
// (formats/HeaderChecks.h for the toolkit's formats, each codec's own file
// for ours).
#pragma once

#include <functional>

#include <wx/arrstr.h>
#include <wx/image.h>
#include <wx/stream.h>
#include <wx/string.h>

#include "formats/HeaderCheck.h"
#include "formats/PixelLimits.h"
#include "pixels/SizeRule.h"

namespace mivora {

// Checks the header of `stream` as the format that the handler of `type`
// reads (wxBITMAP_TYPE_PNG, _GIF, ...): the size it claims against
// WithinPixelLimit and the format's known decoder hazards, by the check of
// its row of the format table. Reads through the stream, which must be
// seekable, and restores its position. A type without a row or a check
// gives an empty check.
HeaderCheck CheckImageHeader(wxBitmapType type, wxInputStream& stream);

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
//
// A picture the decoder could not read whole (see DecodeDamage.h) fails
// with the reason first, unless `allowDamaged`: then what was decoded loads,
// marked with the reason (TakeDamage), the parts never decoded of a defined
// colour. What the decoders write to standard error meanwhile is collected
// among the toolkit's messages. A GIF's first frame is decoded by itself
// when a later frame is damaged, and with a grey ramp when the file has no
// colour table (a warning says so).
bool LoadImageChecked(wxInputStream& stream, const wxString& sourceName, wxImage& image,
                      wxArrayString& reasons, HeaderCheck* header = nullptr,
                      long long maxPixels = kMaxImagePixels, const ReducedSize& reduce = {},
                      bool allowDamaged = false);

// The header check of the first registered handler that recognises
// `stream`, as LoadImageChecked would run it, without decoding anything.
// False with a reason when no handler recognises the data or the header is
// refused; true otherwise, with `header.sized` false when the check could
// not tell the size (only decoding can).
bool ProbeImageHeader(wxInputStream& stream, HeaderCheck& header, wxArrayString& reasons);

}  // namespace mivora

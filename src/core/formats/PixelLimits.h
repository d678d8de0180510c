// The largest picture the program holds in memory, source or target, and
// its check: every header check refuses a picture beyond it before a decoder
// allocates anything, and the conversion refuses a target beyond it.
#pragma once

#include <wx/string.h>

namespace mivora {

// The largest image, source or target, that a conversion holds, capped like
// an image-processing resource policy: by area and by side.
//
// Area: 16384 x 16384 = 268,435,456 pixels, which is 768 MiB of RGB plus
// 256 MiB of alpha, so a source plus its scaled result stay near 2 GiB at
// worst. The toolkit's own bound is an int byte count of width * height * 3
// (about 715 million pixels); past it the size wraps around and a decoder
// writes into a buffer far smaller than the picture, so the cap must stay
// below it.
inline constexpr long long kMaxImagePixels = 16384LL * 16384LL;
// Side: 65535 pixels, the largest side that GIF, TGA, PCX, IFF and ICO can
// state at all and just above JPEG's own 65500; a PNG, TIFF or BMP header
// claiming more is a damaged or hostile file. It also bounds the per-row
// buffers decoders allocate from the width alone, whatever the height.
inline constexpr long long kMaxImageSide = 65535;

// True when both sides are positive, neither exceeds kMaxImageSide and
// width * height <= kMaxImagePixels (checked without overflow for any 64-bit
// sides).
bool WithinPixelLimit(long long width, long long height);

// Why width x height is not allowed, as the end of a sentence that names the
// image ("exceeds the limit of 268435456 pixels (16384 x 16384)", "exceeds
// the limit of 65535 pixels per side", "has no pixels"); empty when it is
// within the limit.
wxString PixelLimitProblem(long long width, long long height);

}  // namespace mivora

// The size a source is scaled to, and the largest image the conversion will
// hold in memory.
#pragma once

#include <wx/string.h>

#include "RunSettings.h"

namespace mivora {

// Width and height in 64 bits: a ratio of 10000 % on a large source, or a
// fixed size of 1000000 x 1000000, is representable and can be refused
// instead of wrapping around.
struct TargetSize {
    long long width = 0;
    long long height = 0;
};

// Ratio mode: k = ratio * 0.01 in double precision, and each side is
// side * k truncated toward zero. The factor is not exact (29 * 0.01 is just
// below 0.29), so 29 % of 100 x 200 gives 28 x 57; that is the rule, not an
// accident to correct.
TargetSize RatioTargetSize(int srcWidth, int srcHeight, int ratio);

// The target for `mode`: RatioTargetSize with settings.ratio, or the fixed
// settings.width x settings.height (proportions are not kept).
TargetSize ComputeTargetSize(int srcWidth, int srcHeight, const RunSettings& settings,
                             ScaleMode mode);

// The largest image, source or target, that a conversion holds: 16384 x 16384
// = 268,435,456 pixels, which is 768 MiB of RGB plus 256 MiB of alpha, and a
// source plus its scaled result stay near 2 GiB at worst. The toolkit's own
// bound (an int byte count of width * height * 3, about 715 million pixels)
// is larger, so this cap is the one that applies.
inline constexpr long long kMaxImagePixels = 16384LL * 16384LL;

// True when both sides are positive and width * height <= kMaxImagePixels
// (checked without overflow for any 64-bit sides).
bool WithinPixelLimit(long long width, long long height);

// The reason a target cannot be produced ("target size is 0 x 37", "target
// size 1000000 x 1000000 exceeds ..."), or an empty string when it can.
wxString TargetSizeProblem(const TargetSize& size);

}  // namespace mivora

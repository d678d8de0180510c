// The words of sizing that every front end, the settings, the plan, the
// worker protocol, the decoders and the scalers share: the rules that give a
// picture its size, the framing around them, the resampling filters and a
// size in 64 bits. The rule is resolved into sizes in one place
// (pipeline/TargetSize.h) and its cut or extension done by one step (the
// geometry step of pipeline/ConversionSteps.h).
#pragma once

#include <cstdint>

#include "pixels/Geometry.h"

namespace mivora {

// The values are those of the plan record and of the settings file: append,
// never renumber.
enum class SizeRule : std::uint8_t {
    Ratio = 0,     // each side times ratio * 0.01, truncated
    Exact = 1,     // exactly width x height, proportions not kept
    Fit = 2,       // the largest size inside width x height keeping the
                   // proportions; a bound of 0 is none
    Fill = 3,      // cover width x height keeping the proportions, then cut
                   // to exactly that
    Pad = 4,       // fit inside width x height, then extend to exactly that
                   // with a background colour
};
inline constexpr std::uint8_t kLastSizeRule = static_cast<std::uint8_t>(SizeRule::Pad);

// How a picture is resampled to its target size: the toolkit's qualities,
// with the same numbers as wxImageResizeQuality. Nearest is the default;
// the others smooth (a downscale averages, an upscale interpolates).
enum class ResizeFilter : unsigned char {
    Nearest = 0,
    Bilinear = 1,
    Bicubic = 2,
    Box = 3,
    High = 4,  // box average to shrink, bicubic to enlarge
    Lanczos = 5,  // Lanczos 3, separable (ScaleLanczos); not a toolkit quality
};

// Width and height in 64 bits: a ratio of 10000 % on a large source, or a
// fixed size of 1000000 x 1000000, is representable and can be refused
// instead of wrapping around.
struct TargetSize {
    long long width = 0;
    long long height = 0;
};

// A rule that needs a box (width x height) rather than a ratio.
inline constexpr bool IsBoxRule(SizeRule rule) { return rule != SizeRule::Ratio; }

// A rectangle of the upright source, in its pixels; a width of 0 is none.
struct Region {
    int x = 0, y = 0, width = 0, height = 0;
    bool Given() const { return width > 0 && height > 0; }
    bool operator==(const Region& o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

// What shapes the picture around its size rule: the parts cut away before
// it (a crop, a trimmed border, an aspect ratio), where a fill's cut or a
// pad's picture sits, the pad's colour, and the sharpening after a
// downscale. The defaults change nothing.
struct Framing {
    Region crop;                     // pixels of the upright source, first
    int trim = -1;                   // tolerance in levels (0 ... 255); -1: no trim
    int aspectWidth = 0;             // the largest region of this ratio ...
    int aspectHeight = 0;            // ... (0: none), placed by `gravity`
    Gravity gravity = Gravity::Centre;
    std::uint32_t background = 0xffffffffu;  // Pad: 0xRRGGBBAA, white
    int sharpen = 0;                 // unsharp mask percent after a downscale; 0: none
    bool operator==(const Framing& o) const {
        return crop == o.crop && trim == o.trim && aspectWidth == o.aspectWidth &&
               aspectHeight == o.aspectHeight && gravity == o.gravity &&
               background == o.background && sharpen == o.sharpen;
    }
    bool operator!=(const Framing& o) const { return !(*this == o); }
};

// The rules the window's サイズ指定の方法 offers for its box; any other
// (from a settings file edited by hand) is the box's default, Exact.
inline constexpr SizeRule WindowBoxRule(SizeRule rule) {
    return rule == SizeRule::Fit || rule == SizeRule::Fill || rule == SizeRule::Pad
               ? rule
               : SizeRule::Exact;
}

}  // namespace mivora

// The rules that give a picture its size, as one enum that every front end,
// the plan, the worker protocol and the settings file share. The rule is
// resolved into sizes in one place (TargetSize.h) and its cut or extension
// done by one step (the geometry step of ConversionSteps.h).
#pragma once

#include <cstdint>

namespace mivora {

// The values are those of the plan record and of the settings file: append,
// never renumber.
enum class SizeRule : std::uint8_t {
    Ratio = 0,     // each side times ratio * 0.01, truncated
    Exact = 1,     // exactly width x height, proportions not kept
    Fit = 2,       // the largest size inside width x height keeping the
                   // proportions; a bound of 0 is none
    LongEdge = 3,  // the longer side is `width` (a square box of it)
    Fill = 4,      // cover width x height keeping the proportions, then cut
                   // to exactly that
    Pad = 5,       // fit inside width x height, then extend to exactly that
                   // with a background colour
};
inline constexpr std::uint8_t kLastSizeRule = static_cast<std::uint8_t>(SizeRule::Pad);

// A rule that needs a box (width x height) rather than a ratio.
inline constexpr bool IsBoxRule(SizeRule rule) { return rule != SizeRule::Ratio; }

// The rules the window's サイズ指定の方法 offers for its box; any other
// (from a settings file edited by hand) is the box's default, Exact.
inline constexpr SizeRule WindowBoxRule(SizeRule rule) {
    return rule == SizeRule::Fit ? rule : SizeRule::Exact;
}

}  // namespace mivora

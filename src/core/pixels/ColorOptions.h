// The one place that maps a colour-option index to its operation.
#pragma once

#include <cstddef>

#include <wx/image.h>

class ImageFilters;

namespace mivora {

// The colour options by name: their indices in the table of their names
// (kColorNames, settings/Options.h).
enum ColorOption : int {
    ColorNone = 0,
    ColorGrey = 1,
    ColorPale = 2,
    ColorNegative = 3,
    ColorMirror = 4,
    ColorFlip = 5,
    ColorQuarterTurn = 6,  // clockwise; the picture's sides swap
};
inline constexpr std::size_t kColorCount = 7;
static_assert(ColorQuarterTurn + 1 == kColorCount, "a count that covers every colour option");

// Applies colour option `colorIndex` (0 ... 6, see kColorNames) to `source`:
// 0 shares the source, 1 greyscale, 2 pale (disabled look, brightness 255),
// 3 negative, 4 mirror, 5 flip, 6 quarter turn clockwise. An index outside
// the table behaves like 0. An invalid source is returned as it is.
wxImage ApplyColorOption(const wxImage& source, int colorIndex, const ImageFilters& filters);

}  // namespace mivora

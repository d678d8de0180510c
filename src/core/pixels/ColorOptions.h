// The one place that maps a colour-option index to its operation.
#pragma once

#include <wx/image.h>

class ImageFilters;

namespace mivora {

// Applies colour option `colorIndex` (0 ... 6, see kColorNames) to `source`:
// 0 shares the source, 1 greyscale, 2 pale (disabled look, brightness 255),
// 3 negative, 4 mirror, 5 flip, 6 quarter turn clockwise. An index outside
// the table behaves like 0. An invalid source is returned as it is.
wxImage ApplyColorOption(const wxImage& source, int colorIndex, const ImageFilters& filters);

}  // namespace mivora

/*
 * Checks and explains the pixel limits; each test compares width against kMaxImagePixels / height
 * instead of multiplying the sides, so huge sides cannot overflow.
 */
#include "formats/PixelLimits.h"

#include <wx/intl.h>

namespace mivora {

bool WithinPixelLimit(long long width, long long height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width <= kMaxImagePixels / height;
}

wxString PixelLimitProblem(long long width, long long height) {
    if (width <= 0 || height <= 0) return _("has no pixels");
    // The side message is used only when the area is within its limit: 70000 x 1 gets it, while
    // 20000 x 20000 gets the area message.
    if (width <= kMaxImagePixels / height && (width > kMaxImageSide || height > kMaxImageSide))
        return wxString::Format(_("exceeds the limit of %lld pixels per side"), kMaxImageSide);
    if (width > kMaxImagePixels / height)
        return wxString::Format(_("exceeds the limit of %lld pixels (16384 x 16384)"), kMaxImagePixels);
    return wxString();
}

}  // namespace mivora

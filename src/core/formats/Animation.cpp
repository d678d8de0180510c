/*
 * Recognises GIF and WebP files by their leading bytes, hands them to the reader of their format,
 * and checks what an animation says about itself against the limits. MayAnimate is the stricter
 * test, asking for a full GIF version tag, while OpenAnimation dispatches on "GIF" alone.
 */
#include "formats/Animation.h"

#include <wx/intl.h>

#include "formats/PixelLimits.h"

namespace mivora {

bool MayAnimate(const std::string& bytes) {
    // A string shorter than six bytes compares unequal, so short input gives false rather than a
    // match.
    const bool gif = bytes.compare(0, 6, "GIF89a") == 0 || bytes.compare(0, 6, "GIF87a") == 0;
    // The size test comes first because compare at offset 8 throws when the string is shorter than
    // 8 bytes.
    const bool webp = bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0 &&
                      bytes.compare(8, 4, "WEBP") == 0;
    return gif || webp;
}

std::unique_ptr<AnimationReader> OpenAnimation(const std::string& bytes,
                                               const AnimationLimits& limits, bool allowDamaged,
                                               wxString& problem) {
    problem.clear();
    if (bytes.compare(0, 3, "GIF") == 0)
        return OpenGifAnimation(bytes, limits, allowDamaged, problem);
    if (bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WEBP") == 0)
        return OpenWebpAnimation(bytes, limits, allowDamaged, problem);
    return nullptr;
}

wxString AnimationLimitProblem(const AnimationInfo& info, const AnimationLimits& limits) {
    const wxString screen = PixelLimitProblem(info.width, info.height);
    if (!screen.empty())
        return wxString::Format(_("the animation's screen is %d x %d, which %s"), info.width,
                                info.height, screen);
    // Checked before the total, so a huge frame count is reported as such.
    if (info.frames > limits.maxFrames)
        return wxString::Format(_("the animation has more than %lld frames"), limits.maxFrames);
    const long long area = static_cast<long long>(info.width) * info.height;
    // Dividing the limit instead of multiplying cannot overflow, and frames > 0 avoids dividing by
    // zero: with the default 5e9 and 1920 x 1080 (2,073,600), 2411 frames pass (5e9 / 2411 =
    // 2,073,828) and 2412 fail (2,072,968).
    if (info.frames > 0 && area > limits.maxTotalPixels / info.frames)
        return wxString::Format(_("the animation's %lld frames of %d x %d pixels exceed the "
                                  "limit of %lld pixels for all its frames"),
                                info.frames, info.width, info.height, limits.maxTotalPixels);
    return wxString();
}

}  // namespace mivora

/*
 * Turns a source size and the run's settings into a 64-bit target size, and checks a size against
 * the per-side and total pixel caps. ComputeTargetSize either returns the fixed size or calls
 * RatioTargetSize. TargetSizeProblem rejects empty sizes itself and takes any limit message from
 * PixelLimitProblem, which applies the same tests as WithinPixelLimit.
 */
#include "TargetSize.h"

namespace mivora {

namespace {

long long ScaledSide(int side, double k) {
    // int -> double is exact, the product is truncated toward zero; the
    // result of any int side and ratio up to 10000 fits in 64 bits easily.
    const double scaled = static_cast<double>(side) * k;
    // A negative product, from a negative side or ratio, becomes 0, and so does NaN because the
    // comparison fails; TargetSizeProblem then reports the size as having nothing to write.
    return scaled > 0 ? static_cast<long long>(scaled) : 0;
}

}  // namespace

TargetSize RatioTargetSize(int srcWidth, int srcHeight, int ratio) {
    // Example: a ratio of 50 gives k = 0.5, so 640 x 480 becomes 320 x 240.
    const double k = ratio * 0.01;
    return {ScaledSide(srcWidth, k), ScaledSide(srcHeight, k)};
}

TargetSize ComputeTargetSize(int srcWidth, int srcHeight, const RunSettings& settings,
                             ScaleMode mode) {
    if (mode == ScaleMode::Size) return {settings.width, settings.height};
    return RatioTargetSize(srcWidth, srcHeight, settings.ratio);
}

bool WithinPixelLimit(long long width, long long height) {
    // Dividing by height instead of multiplying keeps the test free of overflow. Height is already
    // known to be positive here, and for positive integers width <= max / height (rounded down)
    // holds exactly when width * height <= max.
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width <= kMaxImagePixels / height;
}

wxString PixelLimitProblem(long long width, long long height) {
    if (width <= 0 || height <= 0) return "has no pixels";
    // A side over the side cap is reported only when the area itself fits; a size that breaks both
    // caps gets the pixel-count message.
    if (width <= kMaxImagePixels / height && (width > kMaxImageSide || height > kMaxImageSide))
        return wxString::Format("exceeds the limit of %lld pixels per side", kMaxImageSide);
    if (width > kMaxImagePixels / height)
        return wxString::Format("exceeds the limit of %lld pixels (16384 x 16384)", kMaxImagePixels);
    return wxString();
}

wxString TargetSizeProblem(const TargetSize& size) {
    // Zero or negative sides get their own wording and never reach PixelLimitProblem, whose first
    // test would otherwise answer "has no pixels".
    if (size.width <= 0 || size.height <= 0)
        return wxString::Format("target size is %lld x %lld; nothing to write", size.width,
                                size.height);
    const wxString problem = PixelLimitProblem(size.width, size.height);
    if (!problem.empty())
        return wxString::Format("target size %lld x %lld ", size.width, size.height) + problem;
    return wxString();
}

}  // namespace mivora

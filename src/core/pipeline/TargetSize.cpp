#include "pipeline/TargetSize.h"

#include <algorithm>

#include <wx/intl.h>

namespace mivora {

namespace {

long long ScaledSide(int side, double k) {
    // int -> double is exact, the product is truncated toward zero; the
    // result of any int side and ratio up to 10000 fits in 64 bits easily.
    const double scaled = static_cast<double>(side) * k;
    return scaled > 0 ? static_cast<long long>(scaled) : 0;
}

}  // namespace

TargetSize RatioTargetSize(int srcWidth, int srcHeight, int ratio) {
    const double k = ratio * 0.01;
    return {ScaledSide(srcWidth, k), ScaledSide(srcHeight, k)};
}

TargetSize FitTargetSize(int srcWidth, int srcHeight, int boxWidth, int boxHeight) {
    if (srcWidth <= 0 || srcHeight <= 0 || (boxWidth <= 0 && boxHeight <= 0)) return {0, 0};
    const long long w = srcWidth, h = srcHeight, bw = boxWidth, bh = boxHeight;
    // other * bound / side, rounded half up, and never 0.
    auto follow = [](long long other, long long bound, long long side) {
        return std::max(1LL, (2 * other * bound + side) / (2 * side));
    };
    // The width meets its bound when its scale bw / w is the smaller one
    // (bw * h <= bh * w), or when the height has none.
    const bool widthBound = bh <= 0 || (bw > 0 && bw * h <= bh * w);
    if (widthBound) return {bw, bw * h == bh * w ? bh : follow(h, bw, w)};
    return {follow(w, bh, h), bh};
}

TargetSize TargetFor(const ResizeRule& rule, int width, int height) {
    const TargetSize own{width, height};
    switch (rule.rule) {
        case SizeRule::Exact:
            if (rule.noEnlarge && width <= rule.width && height <= rule.height) return own;
            return {rule.width, rule.height};
        case SizeRule::Fit:
        case SizeRule::LongEdge: {
            // The longer side meets N exactly when the picture fits in N x N.
            const int boxWidth = rule.width;
            const int boxHeight = rule.rule == SizeRule::LongEdge ? rule.width : rule.height;
            if (rule.noEnlarge && (boxWidth <= 0 || width <= boxWidth) &&
                (boxHeight <= 0 || height <= boxHeight))
                return own;
            return FitTargetSize(width, height, boxWidth, boxHeight);
        }
        case SizeRule::Ratio:
        default:
            if (rule.noEnlarge && rule.ratio >= 100) return own;
            return RatioTargetSize(width, height, rule.ratio);
    }
}

TargetSize PlanTarget(const ConversionPlan& plan, int width, int height) {
    const bool quarterTurn = plan.colorIndex == 6;
    return TargetFor(plan.resize, quarterTurn ? height : width, quarterTurn ? width : height);
}

TargetSize StoredSizeFor(const ConversionPlan& plan, int orientation, long long width,
                         long long height) {
    if (width > kMaxImageSide || height > kMaxImageSide) return {0, 0};
    const bool exifTurn = plan.autoOrient && orientation >= 5 && orientation <= 8;
    const int uprightWidth = static_cast<int>(exifTurn ? height : width);
    const int uprightHeight = static_cast<int>(exifTurn ? width : height);
    const TargetSize target = PlanTarget(plan, uprightWidth, uprightHeight);
    if (!TargetSizeProblem(target).empty()) return {0, 0};
    const bool colourTurn = plan.colorIndex == 6;
    return exifTurn != colourTurn ? TargetSize{target.height, target.width} : target;
}

bool WithinPixelLimit(long long width, long long height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width <= kMaxImagePixels / height;
}

wxString PixelLimitProblem(long long width, long long height) {
    if (width <= 0 || height <= 0) return _("has no pixels");
    if (width <= kMaxImagePixels / height && (width > kMaxImageSide || height > kMaxImageSide))
        return wxString::Format(_("exceeds the limit of %lld pixels per side"), kMaxImageSide);
    if (width > kMaxImagePixels / height)
        return wxString::Format(_("exceeds the limit of %lld pixels (16384 x 16384)"), kMaxImagePixels);
    return wxString();
}

wxString TargetSizeProblem(const TargetSize& size) {
    if (size.width <= 0 || size.height <= 0)
        return wxString::Format(_("target size is %lld x %lld; nothing to write"), size.width,
                                size.height);
    const wxString problem = PixelLimitProblem(size.width, size.height);
    if (!problem.empty())
        // TRANSLATORS: %s says which limit the size exceeds.
        return wxString::Format(_("target size %lld x %lld %s"), size.width, size.height, problem);
    return wxString();
}

}  // namespace mivora

#include "pipeline/TargetSize.h"

#include <algorithm>

#include <wx/intl.h>

#include "pixels/ColorOptions.h"

namespace mivora {

namespace {

long long ScaledSide(int side, double k) {
    if (side <= 0) return 0;
    // int -> double is exact, the product is truncated toward zero; the
    // result of any int side and ratio up to 10000 fits in 64 bits easily.
    // A side that truncates to nothing keeps one pixel: 200 x 1 at 50 % is
    // 100 x 1, a picture that can be written, not a refusal.
    const double scaled = static_cast<double>(side) * k;
    return std::max(1LL, static_cast<long long>(scaled));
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

TargetSize CoverTargetSize(int srcWidth, int srcHeight, int boxWidth, int boxHeight) {
    if (srcWidth <= 0 || srcHeight <= 0 || boxWidth <= 0 || boxHeight <= 0) return {0, 0};
    const long long w = srcWidth, h = srcHeight, bw = boxWidth, bh = boxHeight;
    // The width's scale bw / w is the larger one when bw * h >= bh * w.
    if (bw * h >= bh * w) return {bw, std::max(bh, (2 * h * bw + w) / (2 * w))};
    return {std::max(bw, (2 * w * bh + h) / (2 * h)), bh};
}

Placement PlacementFor(const ResizeRule& given, int width, int height) {
    ResizeRule rule = given;
    // A box of the other orientation than the picture's is turned; a square
    // box or picture, or a box with one bound only, has none to differ.
    if (rule.rotateBox && rule.rule != SizeRule::Ratio && rule.width > 0 && rule.height > 0 &&
        rule.width != rule.height && width != height &&
        (rule.width > rule.height) != (width > height))
        std::swap(rule.width, rule.height);
    const TargetSize own{width, height};
    const auto plain = [&own](TargetSize size) { return Placement{own, own, size, size}; };
    switch (rule.rule) {
        case SizeRule::Exact:
            if (rule.noEnlarge && width <= rule.width && height <= rule.height) return plain(own);
            return plain({rule.width, rule.height});
        case SizeRule::Fit:
            if (rule.noEnlarge && (rule.width <= 0 || width <= rule.width) &&
                (rule.height <= 0 || height <= rule.height))
                return plain(own);
            return plain(FitTargetSize(width, height, rule.width, rule.height));
        case SizeRule::Fill: {
            const TargetSize box{rule.width, rule.height};
            // Covering a box larger than the picture on a side would enlarge
            // it: at most the box is cut out of it, unscaled.
            if (rule.noEnlarge && (width < rule.width || height < rule.height)) {
                const TargetSize cut{std::min(own.width, box.width),
                                     std::min(own.height, box.height)};
                return {own, cut, cut, cut};
            }
            if (width <= 0 || height <= 0 || box.width <= 0 || box.height <= 0)
                return {own, own, {0, 0}, box};
            // The part the cover's cut would keep, as a part of the source:
            // the largest one of the box's proportions. A picture of those
            // proportions is scaled whole, as its cover is the box itself.
            const TargetSize cover = CoverTargetSize(width, height, rule.width, rule.height);
            const TargetSize part = cover.width == box.width && cover.height == box.height
                                        ? own
                                        : AspectRegion(width, height, rule.width, rule.height);
            return {own, part, box, box};
        }
        case SizeRule::Pad: {
            const TargetSize box{rule.width, rule.height};
            if (rule.noEnlarge && width <= rule.width && height <= rule.height)
                return {own, own, own, box};
            return {own, own, FitTargetSize(width, height, rule.width, rule.height), box};
        }
        case SizeRule::Ratio:
        default:
            if (rule.noEnlarge && rule.ratio >= 100) return plain(own);
            return plain(RatioTargetSize(width, height, rule.ratio));
    }
}

TargetSize TargetFor(const ResizeRule& rule, int width, int height) {
    return PlacementFor(rule, width, height).canvas;
}

TargetSize AspectRegion(int width, int height, int aspectWidth, int aspectHeight) {
    if (aspectWidth <= 0 || aspectHeight <= 0 || width <= 0 || height <= 0)
        return {width, height};
    const long long w = width, h = height, aw = aspectWidth, ah = aspectHeight;
    // The whole height when the picture is at least as wide as the ratio.
    if (w * ah >= h * aw) return {std::clamp((2 * h * aw + ah) / (2 * ah), 1LL, w), h};
    return {w, std::clamp((2 * w * ah + aw) / (2 * aw), 1LL, h)};
}

Region ClippedCrop(const Framing& framing, int width, int height) {
    if (!framing.crop.Given()) return Region{0, 0, width, height};
    const long long x0 = std::max(0, framing.crop.x), y0 = std::max(0, framing.crop.y);
    const long long x1 = std::min<long long>(width, x0 + framing.crop.width);
    const long long y1 = std::min<long long>(height, y0 + framing.crop.height);
    if (x0 >= x1 || y0 >= y1) return Region{};
    return Region{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                  static_cast<int>(y1 - y0)};
}

Placement PlanPlacement(const ConversionPlan& plan, int width, int height) {
    const bool quarterTurn = plan.colorIndex == ColorQuarterTurn;
    const int turnedWidth = quarterTurn ? height : width;
    const int turnedHeight = quarterTurn ? width : height;
    const Framing& framing = plan.resize.framing;
    const TargetSize region =
        AspectRegion(turnedWidth, turnedHeight, framing.aspectWidth, framing.aspectHeight);
    return PlacementFor(plan.resize, static_cast<int>(region.width),
                        static_cast<int>(region.height));
}

TargetSize PlanTarget(const ConversionPlan& plan, int width, int height) {
    return PlanPlacement(plan, width, height).canvas;
}

TargetSize StoredSizeFor(const ConversionPlan& plan, int orientation, long long width,
                         long long height) {
    if (width > kMaxImageSide || height > kMaxImageSide) return {0, 0};
    if (plan.resize.framing.trim >= 0) return {0, 0};
    const bool exifTurn = plan.autoOrient && orientation >= 5 && orientation <= 8;
    const int uprightWidth = static_cast<int>(exifTurn ? height : width);
    const int uprightHeight = static_cast<int>(exifTurn ? width : height);
    const Region crop = ClippedCrop(plan.resize.framing, uprightWidth, uprightHeight);
    if (!crop.Given()) return {0, 0};
    const Placement placement = PlanPlacement(plan, crop.width, crop.height);
    if (!TargetSizeProblem(placement.canvas).empty() ||
        !TargetSizeProblem(placement.scaled).empty())
        return {0, 0};
    // The scaled part is placement.region of the turned picture; the whole
    // turned picture must be decoded at the same scale, rounded up.
    const bool colourTurn = plan.colorIndex == ColorQuarterTurn;
    const long long turnedWidth = colourTurn ? uprightHeight : uprightWidth;
    const long long turnedHeight = colourTurn ? uprightWidth : uprightHeight;
    const auto least = [](long long scaled, long long whole, long long part) {
        return part == whole ? scaled : (scaled * whole + part - 1) / part;
    };
    const TargetSize target{least(placement.scaled.width, turnedWidth, placement.part.width),
                            least(placement.scaled.height, turnedHeight, placement.part.height)};
    return exifTurn != colourTurn ? TargetSize{target.height, target.width} : target;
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

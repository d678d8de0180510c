/*
 * Finds where a cut region or a padded picture sits, and reshapes pixels for the size rules.
 * PartOffset chooses between a fixed gravity (GravityOffset) and a content search
 * (AttentionOffset), which scores a coarse grid and finds the best window through a summed-area
 * table. TrimRegion moves rows, then columns, inward while they match the top-left pixel.
 * ExtendCanvas fills a new canvas and composites the picture over it, and Sharpen blurs a copy of
 * the colours before pushing each channel away from it. The functions share no state.
 */
#include "pixels/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace mivora {

wxPoint GravityOffset(Gravity gravity, int freeWidth, int freeHeight) {
    // Centre by default, halved with rounding down: 5 spare pixels give an offset of 2.
    int x = freeWidth / 2, y = freeHeight / 2;
    switch (gravity) {
        case Gravity::North: y = 0; break;
        case Gravity::South: y = freeHeight; break;
        case Gravity::East: x = freeWidth; break;
        case Gravity::West: x = 0; break;
        case Gravity::NorthEast: x = freeWidth, y = 0; break;
        case Gravity::NorthWest: x = 0, y = 0; break;
        case Gravity::SouthEast: x = freeWidth, y = freeHeight; break;
        case Gravity::SouthWest: x = 0, y = freeHeight; break;
        case Gravity::Centre:
        case Gravity::Attention:
        default: break;
    }
    return {x, y};
}

namespace {

// Integer luma with weights in thousandths that sum to 1000, so white stays 255.
int Luma(const unsigned char* p) { return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000; }

// A rough skin-tone test on RGB, the one commonly used for face finding
// under daylight: reddish, not grey, neither too dark nor washed out.
bool SkinTone(const unsigned char* p) {
    const int r = p[0], g = p[1], b = p[2];
    const int high = std::max({r, g, b}), low = std::min({r, g, b});
    return r > 95 && g > 40 && b > 20 && high - low > 15 && std::abs(r - g) > 15 && r > g &&
           r > b;
}

}  // namespace

wxPoint AttentionOffset(const wxImage& image, int width, int height) {
    const int iw = image.GetWidth(), ih = image.GetHeight();
    // Only a window that covers the whole picture on both axes leaves nothing to choose; if it is
    // larger on one axis, that axis is clamped below and the search runs on the other.
    if (!image.IsOk() || (width >= iw && height >= ih)) return {0, 0};
    width = std::min(width, iw);
    height = std::min(height, ih);
    // The picture is scored on a grid of every `step`-th pixel.
    const int step = std::max(1, (std::max(iw, ih) + 255) / 256);
    // For a 1000 x 600 picture the step is (1000 + 255) / 256 = 4, and the grid is (1000 + 3) / 4
    // = 250 by (600 + 3) / 4 = 150 cells.
    const int gw = (iw + step - 1) / step, gh = (ih + step - 1) / step;
    const unsigned char* rgb = image.GetData();
    const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
    const auto at = [&](int gx, int gy) {
        // Neighbours off the grid are clamped to its edge, so an edge cell's difference uses the
        // cell itself on that side.
        const int x = std::clamp(gx, 0, gw - 1) * step, y = std::clamp(gy, 0, gh - 1) * step;
        return rgb + 3 * (static_cast<long long>(y) * iw + x);
    };
    // Summed-area table of the scores, (gw + 1) x (gh + 1).
    std::vector<long long> sums(static_cast<std::size_t>(gw + 1) * (gh + 1), 0);
    // Row 0 and column 0 stay zero, so no window sum needs a bounds test.
    const auto sum = [&](int x, int y) -> long long& {
        return sums[static_cast<std::size_t>(y) * (gw + 1) + x];
    };
    for (int gy = 0; gy < gh; ++gy) {
        long long row = 0;
        for (int gx = 0; gx < gw; ++gx) {
            const unsigned char* p = at(gx, gy);
            const int edge = std::abs(Luma(at(gx + 1, gy)) - Luma(at(gx - 1, gy))) +
                             std::abs(Luma(at(gx, gy + 1)) - Luma(at(gx, gy - 1)));
            const int saturation = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
            // Edges weigh twice as much as saturation, and a skin-toned sample adds a flat 96; no
            // term is negative.
            long long score = 2 * edge + saturation + (SkinTone(p) ? 96 : 0);
            if (alpha) {
                const int x = gx * step, y = gy * step;
                // Scaled by the sample's opacity, so transparent areas do not pull the window
                // toward them.
                score = score * alpha[static_cast<long long>(y) * iw + x] / 255;
            }
            row += score;
            // The total of every cell above and to the left of (gx, gy), itself included: the
            // entry above plus this row's running total.
            sum(gx + 1, gy + 1) = sum(gx + 1, gy) + row;
        }
    }
    // A 300-pixel width at step 4 is (300 + 2) / 4 = 75 cells, never fewer than one nor more than
    // the grid.
    const int ww = std::clamp((width + step / 2) / step, 1, gw);
    const int wh = std::clamp((height + step / 2) / step, 1, gh);
    // The best window; of equal ones the one nearest the centre, so that a
    // picture without detail is cut in its middle.
    const int cx = gw - ww, cy = gh - wh;  // twice the centred offset
    long long best = -1;
    long long bestDistance = 0;
    int bx = 0, by = 0;
    for (int y = 0; y <= gh - wh; ++y)
        for (int x = 0; x <= gw - ww; ++x) {
            const long long score =
                sum(x + ww, y + wh) - sum(x, y + wh) - sum(x + ww, y) + sum(x, y);
            // Doubled coordinates keep the centre distance whole: with gw 250 and ww 75, cx is
            // 175, and x = 87 and x = 88 both give 1; the strict comparison keeps the first one
            // found.
            const long long distance = std::llabs(2LL * x - cx) + std::llabs(2LL * y - cy);
            if (score > best || (score == best && distance < bestDistance)) {
                best = score;
                bestDistance = distance;
                bx = x;
                by = y;
            }
        }
    // Back to pixels: the window's centre on the grid is the region's centre.
    const auto place = [step](int g, int windowCells, int size, int full) {
        const long long centre = static_cast<long long>(g) * step +
                                 static_cast<long long>(windowCells) * step / 2;
        // With bx 87, ww 75, step 4 and width 300 in a 1000-wide picture: the centre is 348 + 150
        // = 498, the offset 348, clamped to 0 ... 700.
        return static_cast<int>(std::clamp<long long>(centre - size / 2, 0, full - size));
    };
    return {place(bx, ww, width, iw), place(by, wh, height, ih)};
}

wxPoint PartOffset(const wxImage& image, int width, int height, Gravity gravity) {
    if (gravity == Gravity::Attention) return AttentionOffset(image, width, height);
    // Spare space below zero counts as none, so a part larger than the picture sits at 0.
    return GravityOffset(gravity, std::max(0, image.GetWidth() - width),
                         std::max(0, image.GetHeight() - height));
}

wxRect TrimRegion(const wxImage& image, int tolerance) {
    const int w = image.GetWidth(), h = image.GetHeight();
    if (!image.IsOk()) return wxRect();
    const unsigned char* rgb = image.GetData();
    const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
    const unsigned char* ref = rgb;
    // The top-left pixel is the border reference; without an alpha plane it counts as opaque.
    const int refAlpha = alpha ? alpha[0] : 255;
    const auto border = [&](int x, int y) {
        const long long i = static_cast<long long>(y) * w + x;
        if (alpha) {
            const int a = alpha[i];
            if (a == 0 && refAlpha == 0) return true;  // transparent, whatever its colour
            // Otherwise an opacity difference beyond the tolerance ends the border before any
            // colour is compared.
            if (std::abs(a - refAlpha) > tolerance) return false;
        }
        const unsigned char* p = rgb + 3 * i;
        return std::abs(p[0] - ref[0]) <= tolerance && std::abs(p[1] - ref[1]) <= tolerance &&
               std::abs(p[2] - ref[2]) <= tolerance;
    };
    const auto rowIsBorder = [&](int y) {
        for (int x = 0; x < w; ++x)
            if (!border(x, y)) return false;
        return true;
    };
    int top = 0, bottom = h - 1;
    while (top < h && rowIsBorder(top)) ++top;
    if (top == h) return wxRect(0, 0, w, h);  // nothing but border
    while (bottom > top && rowIsBorder(bottom)) --bottom;
    // Columns are tested only over the rows that were kept, so pixels in trimmed rows cannot stop
    // a column from being border.
    const auto columnIsBorder = [&](int x) {
        for (int y = top; y <= bottom; ++y)
            if (!border(x, y)) return false;
        return true;
    };
    int left = 0, right = w - 1;
    while (left < right && columnIsBorder(left)) ++left;
    while (right > left && columnIsBorder(right)) --right;
    return wxRect(left, top, right - left + 1, bottom - top + 1);
}

wxImage ExtendCanvas(const wxImage& source, int width, int height, int x, int y,
                     const Rgba& background) {
    if (!source.IsOk() || width <= 0 || height <= 0) return wxImage();
    // The picture is shared, not copied, unless a mask has to become alpha, which needs a private
    // copy first.
    wxImage image = source;
    if (image.HasMask()) {
        image = source.Copy();
        image.InitAlpha();
    }
    // The canvas is not cleared here; the loop below writes every pixel of it.
    wxImage canvas(width, height, false);
    if (!canvas.IsOk()) return wxImage();
    const bool opaque = background.a == 255;
    unsigned char* out = canvas.GetData();
    unsigned char* outAlpha = nullptr;
    if (!opaque) {
        canvas.SetAlpha();
        outAlpha = canvas.GetAlpha();
    }
    const long long pixels = static_cast<long long>(width) * height;
    for (long long i = 0; i < pixels; ++i) {
        out[3 * i] = background.r;
        out[3 * i + 1] = background.g;
        out[3 * i + 2] = background.b;
        if (outAlpha) outAlpha[i] = background.a;
    }
    const int iw = image.GetWidth(), ih = image.GetHeight();
    const unsigned char* in = image.GetData();
    const unsigned char* inAlpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
    const unsigned char bg[3] = {background.r, background.g, background.b};
    // Rows and columns are clipped on both sides, so a negative x or y cuts off the picture's left
    // or top.
    for (int row = std::max(0, -y); row < ih && row + y < height; ++row) {
        for (int col = std::max(0, -x); col < iw && col + x < width; ++col) {
            const long long s = static_cast<long long>(row) * iw + col;
            const long long d = static_cast<long long>(row + y) * width + col + x;
            // Without an alpha plane every pixel is opaque and is copied as it is.
            const unsigned a = inAlpha ? inAlpha[s] : 255;
            if (a == 255) {
                for (int c = 0; c < 3; ++c) out[3 * d + c] = in[3 * s + c];
                if (outAlpha) outAlpha[d] = 255;
                continue;
            }
            // The picture's pixel over the background's ("over" with
            // unassociated alpha), rounded.
            const unsigned ba = background.a;
            const unsigned covered = ba * (255 - a);  // the background's share, x 255
            // With an opaque background the total is always 255 * 255. For a = 128 over background
            // alpha 255: covered is 32385, total 65025, alpha (65025 + 127) / 255 = 255, and
            // colour 0 over 255 gives 127.
            const unsigned total = a * 255 + covered;  // the result's alpha, x 255
            for (int c = 0; c < 3; ++c) {
                // The total is zero only when both alphas are zero; the background colour is then
                // kept.
                out[3 * d + c] =
                    total == 0 ? bg[c]
                               : static_cast<unsigned char>(
                                     (in[3 * s + c] * a * 255u + bg[c] * covered + total / 2) /
                                     total);
            }
            if (outAlpha) outAlpha[d] = static_cast<unsigned char>((total + 127) / 255);
        }
    }
    return canvas;
}

void Sharpen(wxImage& image, int amount) {
    if (!image.IsOk() || amount <= 0) return;
    const int w = image.GetWidth(), h = image.GetHeight();
    unsigned char* rgb = image.GetData();
    const std::size_t n = static_cast<std::size_t>(w) * h * 3;
    // The 3 x 3 Gaussian (1 2 1) x (1 2 1) / 16, edges repeated, in two passes.
    std::vector<unsigned short> across(n);
    // The sums of this first pass reach at most 4 * 255 = 1020, which fits in an unsigned short.
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = rgb + static_cast<std::size_t>(y) * w * 3;
        unsigned short* out = across.data() + static_cast<std::size_t>(y) * w * 3;
        for (int x = 0; x < w; ++x) {
            const int l = std::max(0, x - 1), r = std::min(w - 1, x + 1);
            for (int c = 0; c < 3; ++c)
                out[3 * x + c] = static_cast<unsigned short>(row[3 * l + c] + 2 * row[3 * x + c] +
                                                             row[3 * r + c]);
        }
    }
    for (int y = 0; y < h; ++y) {
        const int u = std::max(0, y - 1), d = std::min(h - 1, y + 1);
        const unsigned short* up = across.data() + static_cast<std::size_t>(u) * w * 3;
        const unsigned short* mid = across.data() + static_cast<std::size_t>(y) * w * 3;
        const unsigned short* down = across.data() + static_cast<std::size_t>(d) * w * 3;
        unsigned char* row = rgb + static_cast<std::size_t>(y) * w * 3;
        for (int i = 0; i < w * 3; ++i) {
            // Only the copy in `across` is read, so rows already sharpened never feed a later
            // blur; the + 8 rounds the division by 16.
            const int blurred = (up[i] + 2 * mid[i] + down[i] + 8) / 16;
            const int v = row[i];
            const int diff = (v - blurred) * amount;
            // Rounded half away from zero: v 200, blurred 180 and amount 50 give diff 1000 and a
            // new value of 210.
            const int moved = v + (diff >= 0 ? (diff + 50) / 100 : -((-diff + 50) / 100));
            row[i] = static_cast<unsigned char>(std::clamp(moved, 0, 255));
        }
    }
}

}  // namespace mivora

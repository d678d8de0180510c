/*
 * Scales an image as wxImage::Scale does with nearest quality, but takes its own path when the new
 * size divides the old one exactly. In that case each xFactor x yFactor block of source pixels is
 * averaged into one pixel. Shrink builds one output row at a time: it adds the yFactor source rows
 * into per-column sums, then Divider divides each sum by the block's size. Every other case goes
 * to the toolkit.
 */
#include "pixels/ScaleNearest.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mivora {

namespace {

// sum / count, truncated, as the toolkit's unsigned long division gives it;
// a shift when count is a power of two (factors 2 and 4, the usual ones).
class Divider {
public:
    // A power of two has a single bit set, so count & (count - 1) is 0; for count 4 the shift
    // climbs to 2, and sum >> 2 equals sum / 4.
    explicit Divider(std::uint64_t count) : m_count(count) {
        if ((count & (count - 1)) == 0)
            while ((std::uint64_t{1} << m_shift) < count) ++m_shift;
        else
            m_shift = -1;
    }
    unsigned char operator()(std::uint64_t sum) const {
        // Truncates like the division does; the quotient fits a byte because a sum is at most 255
        // times count.
        return static_cast<unsigned char>(m_shift >= 0 ? sum >> m_shift : sum / m_count);
    }

private:
    std::uint64_t m_count;
    int m_shift = 0;
};

wxImage Shrink(const wxImage& image, int xFactor, int yFactor) {
    const std::size_t oldWidth = static_cast<std::size_t>(image.GetWidth());
    const std::size_t width = oldWidth / static_cast<std::size_t>(xFactor);
    const std::size_t height = static_cast<std::size_t>(image.GetHeight() / yFactor);
    wxImage result(static_cast<int>(width), static_cast<int>(height), false);
    if (!result.IsOk()) return result;
    const unsigned char* source = image.GetData();
    const unsigned char* sourceAlpha = image.GetAlpha();
    unsigned char* target = result.GetData();
    unsigned char* targetAlpha = nullptr;
    if (sourceAlpha) {
        result.SetAlpha();
        targetAlpha = result.GetAlpha();
    }
    // Every pixel of a block counts (no mask colour), so each block's sum is
    // divided by its size.
    const Divider divide(static_cast<std::uint64_t>(xFactor) * static_cast<std::uint64_t>(yFactor));
    const std::size_t xf = static_cast<std::size_t>(xFactor);
    // Three sums per output column. alphaSums is empty without alpha, so the loop below writes no
    // alpha and the null targetAlpha is never used.
    std::vector<std::uint64_t> sums(width * 3), alphaSums(sourceAlpha ? width : 0);
    for (std::size_t y = 0; y < height; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        std::fill(alphaSums.begin(), alphaSums.end(), 0);
        // Output row y sums source rows y*yFactor up to y*yFactor+yFactor-1; with a factor of 2,
        // output row 3 sums rows 6 and 7.
        for (std::size_t row = y * static_cast<std::size_t>(yFactor),
                         end = row + static_cast<std::size_t>(yFactor);
             row < end; ++row) {
            // in moves xf pixels per column, so width columns cover all oldWidth pixels of the
            // row.
            const unsigned char* in = source + row * oldWidth * 3;
            if (!sourceAlpha) {
                for (std::size_t x = 0; x < width; ++x) {
                    std::uint64_t r = 0, g = 0, b = 0;
                    for (std::size_t k = 0; k < xf; ++k, in += 3) {
                        r += in[0];
                        g += in[1];
                        b += in[2];
                    }
                    sums[3 * x] += r;
                    sums[3 * x + 1] += g;
                    sums[3 * x + 2] += b;
                }
            } else {
                const unsigned char* alpha = sourceAlpha + row * oldWidth;
                for (std::size_t x = 0; x < width; ++x) {
                    std::uint64_t r = 0, g = 0, b = 0, a = 0;
                    for (std::size_t k = 0; k < xf; ++k, in += 3, ++alpha) {
                        // A fully transparent pixel adds no colour.
                        const unsigned take = *alpha > 0 ? 1u : 0u;
                        r += in[0] * take;
                        g += in[1] * take;
                        b += in[2] * take;
                        a += *alpha;
                    }
                    sums[3 * x] += r;
                    sums[3 * x + 1] += g;
                    sums[3 * x + 2] += b;
                    alphaSums[x] += a;
                }
            }
        }
        for (std::size_t i = 0; i < width * 3; ++i) *target++ = divide(sums[i]);
        for (std::size_t x = 0; x < alphaSums.size(); ++x) *targetAlpha++ = divide(alphaSums[x]);
    }
    return result;
}

}  // namespace

wxImage ScaleNearest(const wxImage& image, int width, int height) {
    if (image.IsOk() && width > 0 && height > 0 && !image.HasMask() &&
        !image.HasOption(wxIMAGE_OPTION_CUR_HOTSPOT_X) &&
        !image.HasOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y)) {
        const int oldWidth = image.GetWidth(), oldHeight = image.GetHeight();
        const bool sameSize = oldWidth == width && oldHeight == height;
        // From 4000x3000 to 2000x1500 the factors are 2 and 2; an unchanged size goes to the
        // toolkit.
        if (!sameSize && oldWidth % width == 0 && oldHeight % height == 0 && oldWidth >= width &&
            oldHeight >= height)
            return Shrink(image, oldWidth / width, oldHeight / height);
    }
    return image.Scale(width, height, wxIMAGE_QUALITY_NEAREST);
}

}  // namespace mivora

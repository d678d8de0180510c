/*
 * Builds small test images and compares them so that a failure says where they part. MakeImage
 * copies listed pixels and MakePatternImage computes each channel from the coordinates. SameRgb
 * and SameAlpha both start with SameShape, so a size or validity mismatch is reported before any
 * pixel is read. SameImage runs SameRgb and then SameAlpha and returns the first failure. Masks
 * and mask colours are not compared by any of these.
 */
#include "ImageCompare.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace mivora::test {

// The casts print each channel as a number instead of as a character.
std::ostream& operator<<(std::ostream& os, Rgb c) {
    return os << '(' << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ')';
}

wxImage MakeImage(int width, int height, const std::vector<Rgb>& pixels,
                  const std::vector<unsigned char>& alpha) {
    // Multiplying in size_t keeps large widths times heights from overflowing int before the
    // length check below.
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Sizes are checked before anything is allocated; a zero or negative size is refused even when
    // the pixel list is empty and the product would match it.
    if (width <= 0 || height <= 0 || pixels.size() != count)
        throw std::invalid_argument("MakeImage: " + std::to_string(pixels.size()) +
                                    " pixels for a " + std::to_string(width) + " x " +
                                    std::to_string(height) + " image");
    if (!alpha.empty() && alpha.size() != count)
        throw std::invalid_argument("MakeImage: " + std::to_string(alpha.size()) +
                                    " alpha values for " + std::to_string(count) + " pixels");
    // The image is not cleared (false), since the loop writes all three bytes of every pixel.
    wxImage image(width, height, false);
    unsigned char* data = image.GetData();
    for (std::size_t i = 0; i < count; ++i) {
        data[3 * i] = pixels[i].r;
        data[3 * i + 1] = pixels[i].g;
        data[3 * i + 2] = pixels[i].b;
    }
    // The alpha plane is added only when values were given; the check above guarantees exactly one
    // value per pixel for the copy.
    if (!alpha.empty()) {
        image.SetAlpha();
        std::copy(alpha.begin(), alpha.end(), image.GetAlpha());
    }
    return image;
}

wxImage MakePatternImage(int width, int height, bool withAlpha) {
    wxImage image(width, height, false);
    // If the image could not be created, it is returned as it is, before its data pointers are
    // used.
    if (!image.IsOk()) return image;
    if (withAlpha) image.SetAlpha();
    unsigned char* data = image.GetData();
    // GetAlpha gives null when no plane was added, and the test at the alpha line then skips it.
    unsigned char* alpha = image.GetAlpha();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            // Each channel changes by a different nonzero step per column (7, 13, 31) and per row
            // (3, 29, 11), so neighbours differ in every channel; for example (0, 0) is (0, 5, 17)
            // and (1, 0) is (7, 18, 48).
            data[3 * i] = static_cast<unsigned char>(x * 7 + y * 3);
            data[3 * i + 1] = static_cast<unsigned char>(x * 13 + y * 29 + 5);
            data[3 * i + 2] = static_cast<unsigned char>(x * 31 + y * 11 + 17);
            // Alpha steps by 3 per column and 17 per row, starting at 1, so (0, 0) has 1 and (1,
            // 0) has 4.
            if (alpha) alpha[i] = static_cast<unsigned char>(x * 3 + y * 17 + 1);
        }
    }
    return image;
}

Rgb PixelAt(const wxImage& image, int x, int y) {
    return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

namespace {

std::string SizeText(const wxImage& image) {
    if (!image.IsOk()) return "invalid";
    return std::to_string(image.GetWidth()) + " x " + std::to_string(image.GetHeight());
}

// Validity and size; success when both are invalid or both have one size.
::testing::AssertionResult SameShape(const wxImage& actual, const wxImage& expected) {
    // Two invalid images count as the same shape; one invalid and one valid image, or two sizes
    // that differ, fail.
    if (actual.IsOk() != expected.IsOk() ||
        (actual.IsOk() && actual.GetSize() != expected.GetSize()))
        return ::testing::AssertionFailure()
               << "size differs: actual " << SizeText(actual) << ", expected " << SizeText(expected);
    return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult SameRgb(const wxImage& actual, const wxImage& expected) {
    ::testing::AssertionResult shape = SameShape(actual, expected);
    // Returns the shape result both when it failed and when both images are invalid, which is a
    // success with nothing further to compare.
    if (!shape || !actual.IsOk()) return shape;
    const int width = actual.GetWidth();
    const std::size_t count = static_cast<std::size_t>(width) * actual.GetHeight();
    const unsigned char* a = actual.GetData();
    const unsigned char* e = expected.GetData();
    // Setting first to count marks that no difference has been found yet; differing counts every
    // differing pixel so the report can give a total.
    std::size_t first = count, differing = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (a[3 * i] != e[3 * i] || a[3 * i + 1] != e[3 * i + 1] || a[3 * i + 2] != e[3 * i + 2]) {
            // The post-increment makes only the first difference set first, while every later one
            // is still counted.
            if (differing++ == 0) first = i;
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    // Turns the flat index back into coordinates, e.g. index 7 in a 5-wide image is (2, 1).
    const int x = static_cast<int>(first % width), y = static_cast<int>(first / width);
    return ::testing::AssertionFailure()
           << differing << " of " << count << " pixels differ; first at (" << x << ", " << y
           << "): actual " << PixelAt(actual, x, y) << ", expected " << PixelAt(expected, x, y);
}

::testing::AssertionResult SameAlpha(const wxImage& actual, const wxImage& expected) {
    ::testing::AssertionResult shape = SameShape(actual, expected);
    if (!shape || !actual.IsOk()) return shape;
    // Having and not having an alpha plane is reported on its own, before any alpha values are
    // compared.
    if (actual.HasAlpha() != expected.HasAlpha())
        return ::testing::AssertionFailure()
               << "alpha plane: actual " << (actual.HasAlpha() ? "has one" : "has none")
               << ", expected " << (expected.HasAlpha() ? "has one" : "has none");
    // Neither image has a plane here, which SameAlpha accepts.
    if (!actual.HasAlpha()) return ::testing::AssertionSuccess();
    const int width = actual.GetWidth();
    const std::size_t count = static_cast<std::size_t>(width) * actual.GetHeight();
    const unsigned char* a = actual.GetAlpha();
    const unsigned char* e = expected.GetAlpha();
    std::size_t first = count, differing = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The short-circuit increments differing only for values that differ, and first is set
        // only by the first of them.
        if (a[i] != e[i] && differing++ == 0) first = i;
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << differing << " of " << count << " alpha values differ; first at ("
           << first % width << ", " << first / width << "): actual " << int(a[first])
           << ", expected " << int(e[first]);
}

::testing::AssertionResult SameImage(const wxImage& actual, const wxImage& expected) {
    ::testing::AssertionResult rgb = SameRgb(actual, expected);
    // A colour failure is returned on its own, so alpha is compared only once the colours match.
    if (!rgb) return rgb;
    return SameAlpha(actual, expected);
}

}  // namespace mivora::test

// Small images drawn in code and comparisons that say where two images part:
// the first differing pixel, both values, and how many pixels differ in all.
//
//   const wxImage in = MakeImage(3, 1, {{0, 128, 255}, {1, 2, 3}, {4, 5, 6}});
//   EXPECT_TRUE(SameRgb(filters.LRReversal(in), expected));
#pragma once

#include <ostream>
#include <vector>

#include <gtest/gtest.h>
#include <wx/image.h>

namespace mivora::test {

struct Rgb {
    unsigned char r = 0, g = 0, b = 0;
};
inline bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
inline bool operator!=(Rgb a, Rgb b) { return !(a == b); }
std::ostream& operator<<(std::ostream& os, Rgb c);  // "(r, g, b)"; also used by GoogleTest

// A width x height image from `pixels` in row order (left to right, then top
// to bottom). A non-empty `alpha` (one value per pixel, same order) adds an
// alpha plane. Throws std::invalid_argument when a list has the wrong length.
wxImage MakeImage(int width, int height, const std::vector<Rgb>& pixels,
                  const std::vector<unsigned char>& alpha = {});

// A deterministic image in which neighbouring pixels differ in every channel
// (and in alpha when `withAlpha`), for tests and benchmarks on larger sizes.
wxImage MakePatternImage(int width, int height, bool withAlpha = false);

Rgb PixelAt(const wxImage& image, int x, int y);

// Same validity, same size and same RGB plane.
::testing::AssertionResult SameRgb(const wxImage& actual, const wxImage& expected);
// Same size and the same alpha plane, or neither image has one.
::testing::AssertionResult SameAlpha(const wxImage& actual, const wxImage& expected);
// SameRgb and SameAlpha together.
::testing::AssertionResult SameImage(const wxImage& actual, const wxImage& expected);

}  // namespace mivora::test

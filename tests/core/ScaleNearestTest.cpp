// ScaleNearest against the toolkit's own Scale(w, h, wxIMAGE_QUALITY_NEAREST):
// the same bytes, colour and alpha, for every kind of image a batch scales.
#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <wx/image.h>

#include "pixels/ScaleNearest.h"

namespace mivora {
namespace {

// Random pixels; with alpha, a third of them fully transparent (they add no
// colour to a block) and some fully opaque.
wxImage RandomImage(int width, int height, bool alpha, std::mt19937& random) {
    wxImage image(width, height, false);
    unsigned char* data = image.GetData();
    for (int i = 0; i < width * height * 3; ++i) data[i] = static_cast<unsigned char>(random());
    if (alpha) {
        image.SetAlpha();
        unsigned char* a = image.GetAlpha();
        for (int i = 0; i < width * height; ++i) {
            const unsigned pick = random() % 3;
            a[i] = pick == 0 ? 0 : pick == 1 ? 255 : static_cast<unsigned char>(random());
        }
    }
    return image;
}

std::string Bytes(const wxImage& image) {
    if (!image.IsOk()) return "(no image)";
    std::string bytes(reinterpret_cast<const char*>(image.GetData()),
                      static_cast<std::size_t>(image.GetWidth()) * image.GetHeight() * 3);
    bytes += image.HasAlpha() ? "|alpha|" : "|none|";
    if (image.HasAlpha())
        bytes.append(reinterpret_cast<const char*>(image.GetAlpha()),
                     static_cast<std::size_t>(image.GetWidth()) * image.GetHeight());
    if (image.HasMask())
        bytes += "|mask " + std::to_string(image.GetMaskRed()) + " " +
                 std::to_string(image.GetMaskGreen()) + " " + std::to_string(image.GetMaskBlue());
    return bytes;
}

void ExpectSameAsToolkit(const wxImage& image, int width, int height) {
    const wxImage ours = ScaleNearest(image, width, height);
    const wxImage theirs = image.Scale(width, height, wxIMAGE_QUALITY_NEAREST);
    ASSERT_EQ(ours.GetSize(), theirs.GetSize());
    EXPECT_TRUE(Bytes(ours) == Bytes(theirs))
        << image.GetWidth() << " x " << image.GetHeight() << (image.HasAlpha() ? " alpha" : "")
        << (image.HasMask() ? " mask" : "") << " to " << width << " x " << height;
}

TEST(ScaleNearestTest, ExactDivisorsGiveTheToolkitsBlockAverages) {
    std::mt19937 random(20261216);
    for (bool alpha : {false, true}) {
        for (int xFactor = 1; xFactor <= 5; ++xFactor) {
            for (int yFactor = 1; yFactor <= 5; ++yFactor) {
                const wxImage image = RandomImage(7 * xFactor, 3 * yFactor, alpha, random);
                ExpectSameAsToolkit(image, 7, 3);
            }
        }
        // One block of a whole row or column, and a factor past 255 pixels.
        ExpectSameAsToolkit(RandomImage(1000, 1, alpha, random), 1, 1);
        ExpectSameAsToolkit(RandomImage(3, 600, alpha, random), 3, 2);
        ExpectSameAsToolkit(RandomImage(64, 48, alpha, random), 64, 48);  // same size
    }
}

TEST(ScaleNearestTest, OtherCasesAreTheToolkitsOwn) {
    std::mt19937 random(7);
    // Sizes that do not divide, and growing.
    ExpectSameAsToolkit(RandomImage(10, 10, false, random), 3, 7);
    ExpectSameAsToolkit(RandomImage(10, 10, true, random), 20, 5);
    // A mask colour: masked pixels do not count, an all-masked block keeps it.
    wxImage masked = RandomImage(8, 8, false, random);
    for (int x = 0; x < 8; ++x) masked.SetRGB(x, 0, 1, 2, 3);
    masked.SetRGB(4, 1, 1, 2, 3);
    masked.SetMaskColour(1, 2, 3);
    ExpectSameAsToolkit(masked, 4, 4);
    // A cursor's hot spot is scaled with it.
    wxImage cursor = RandomImage(32, 32, true, random);
    cursor.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, 9);
    cursor.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, 30);
    const wxImage shrunk = ScaleNearest(cursor, 16, 16);
    EXPECT_EQ(shrunk.GetOptionInt(wxIMAGE_OPTION_CUR_HOTSPOT_X), 4);
    EXPECT_EQ(shrunk.GetOptionInt(wxIMAGE_OPTION_CUR_HOTSPOT_Y), 15);
    ExpectSameAsToolkit(cursor, 16, 16);
}

}  // namespace
}  // namespace mivora

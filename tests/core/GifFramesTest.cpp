// A GIF's picture is its first frame on its logical screen, as other
// readers show it, whether the toolkit's decoder reads it or giflib (where
// the toolkit's fails).
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/mstream.h>

#include "HostileFiles.h"
#include "formats/DecodeDamage.h"
#include "formats/GifFallback.h"
#include "formats/ImageHeader.h"

namespace mivora {
namespace {

using namespace hostile;

// A white frame of width x height at (left, top) on a screen of
// screenWidth x screenHeight.
std::string WhiteFrameOnScreen(unsigned screenWidth, unsigned screenHeight, unsigned left,
                               unsigned top, unsigned width, unsigned height) {
    std::vector<int> codes;
    for (unsigned i = 0; i < width * height; ++i) codes.insert(codes.end(), {4, 1});
    codes.push_back(5);
    std::string gif = Gif(width, height, 2, codes);
    auto put16 = [&](std::size_t at, unsigned v) {
        gif[at] = static_cast<char>(v & 0xFF);
        gif[at + 1] = static_cast<char>(v >> 8);
    };
    put16(6, screenWidth);
    put16(8, screenHeight);
    put16(20, left);
    put16(22, top);
    return gif;
}

bool Load(const std::string& bytes, wxImage& image, wxArrayString& reasons, bool damage = false) {
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    return LoadImageChecked(stream, "frames", image, reasons, nullptr, kMaxImagePixels, {}, damage);
}

bool Transparent(const wxImage& image, int x, int y) {
    return image.HasMask() && image.GetRed(x, y) == image.GetMaskRed() &&
           image.GetGreen(x, y) == image.GetMaskGreen() && image.GetBlue(x, y) == image.GetMaskBlue();
}

TEST(GifFramesTest, TheFirstFrameIsPlacedAtItsOffsetOnTheScreen) {
    const struct {
        const char* what;
        std::string bytes;
        wxSize size;
        wxPoint frameAt;  // the frame's top-left pixel in the picture
        wxSize frame;     // the part of the frame on the picture
    } rows[] = {
        {"a frame narrower than its screen", WhiteFrameOnScreen(75, 50, 10, 0, 50, 50), {75, 50},
         {10, 0}, {50, 50}},
        {"a frame below and right of the corner", WhiteFrameOnScreen(12, 9, 4, 3, 5, 4), {12, 9},
         {4, 3}, {5, 4}},
        {"a frame running off its screen", WhiteFrameOnScreen(10, 10, 6, 7, 8, 8), {10, 10},
         {6, 7}, {4, 3}},
        // A screen that cannot hold the frame means nothing.
        {"a screen smaller than the frame", WhiteFrameOnScreen(20, 20, 3, 3, 30, 30), {30, 30},
         {0, 0}, {30, 30}},
        {"a screen of no size", WhiteFrameOnScreen(0, 0, 3, 3, 6, 5), {6, 5}, {0, 0}, {6, 5}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        wxImage image;
        wxArrayString reasons;
        ASSERT_TRUE(Load(row.bytes, image, reasons));
        EXPECT_TRUE(reasons.empty()) << reasons[0];
        ASSERT_EQ(image.GetSize(), row.size);
        for (int y = 0; y < row.size.y; ++y)
            for (int x = 0; x < row.size.x; ++x) {
                const bool inFrame = x >= row.frameAt.x && x < row.frameAt.x + row.frame.x &&
                                     y >= row.frameAt.y && y < row.frameAt.y + row.frame.y;
                if (inFrame)
                    ASSERT_TRUE(!Transparent(image, x, y) && image.GetRed(x, y) == 255 &&
                                image.GetBlue(x, y) == 255)
                        << "(" << x << ", " << y << ") is not the frame's white";
                else
                    ASSERT_TRUE(Transparent(image, x, y)) << "(" << x << ", " << y << ") is not transparent";
            }
    }
}

// giflib's reading, where the toolkit's decoder fails: the frame on its
// screen as the toolkit's path places it; a file cut inside its only
// sub-block of data gives nothing.
TEST(GifFramesTest, GiflibReadsTheFirstFrameOnItsScreen) {
    wxImage image;
    wxString damage, problem;
    ASSERT_TRUE(DecodeGifFirstFrame(WhiteFrameOnScreen(12, 9, 4, 3, 5, 4), image, damage, problem))
        << problem;
    EXPECT_TRUE(damage.empty()) << damage;
    wxImage toolkit;
    wxArrayString reasons;
    ASSERT_TRUE(Load(WhiteFrameOnScreen(12, 9, 4, 3, 5, 4), toolkit, reasons));
    ASSERT_EQ(image.GetSize(), toolkit.GetSize());
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(Transparent(image, x, y), Transparent(toolkit, x, y)) << x << ", " << y;
    EXPECT_EQ(image.GetRed(4, 3), 255);

    const std::string whole = WhiteFrameOnScreen(6, 40, 0, 0, 6, 40);
    EXPECT_FALSE(DecodeGifFirstFrame(whole.substr(0, whole.size() / 2), image, damage, problem));
    EXPECT_FALSE(problem.empty());
}

}  // namespace
}  // namespace mivora

// A GIF's picture is its first frame on its logical screen, as other
// readers show it, whether the toolkit's decoder reads it or giflib (where
// the toolkit's fails).
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/log.h>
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

// A width x height GIF of the colours pixel(0), pixel(1) ... (indices 0 to 3
// of a table of black, red, green and blue) whose LZW data is literals alone
// after one clear code: its code table fills up and the codes go on at 12
// bits with the table as it is, which the format allows ("deferred clear")
// and the toolkit's decoder refuses.
std::string GifWhoseCodeTableFillsWithoutAClear(unsigned width, unsigned height,
                                                int (*pixel)(unsigned)) {
    std::string gif = "GIF89a";
    auto put16 = [&](unsigned v) {
        gif += static_cast<char>(v & 0xFF);
        gif += static_cast<char>(v >> 8);
    };
    put16(width);
    put16(height);
    gif += '\x81';  // global colour table of 4 entries
    gif += std::string("\0\0", 2);
    gif += std::string("\0\0\0\xff\0\0\0\xff\0\0\0\xff", 12);
    gif += ',';
    put16(0);
    put16(0);
    put16(width);
    put16(height);
    gif += '\0';
    gif += '\x02';  // code size
    std::string packed;
    unsigned long long bits = 0;
    int used = 0, codeBits = 3, next = 6;
    auto code = [&](int c) {
        bits |= static_cast<unsigned long long>(c) << used;
        used += codeBits;
        for (; used >= 8; used -= 8, bits >>= 8) packed += static_cast<char>(bits & 0xFF);
    };
    code(4);  // clear
    for (unsigned i = 0; i < width * height; ++i) {
        code(pixel(i));
        // Every code after the first adds an entry, until the table is full;
        // the codes widen as the table grows, up to 12 bits.
        if (i > 0 && next < 4096 && ++next > (1 << codeBits) - 1 && codeBits < 12) ++codeBits;
    }
    code(5);  // end of information
    if (used > 0) packed += static_cast<char>(bits & 0xFF);
    for (std::size_t at = 0; at < packed.size(); at += 255) {
        const std::string block = packed.substr(at, 255);
        gif += static_cast<char>(block.size());
        gif += block;
    }
    gif += '\0';
    gif += ';';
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

// A file the header walk lets through and the toolkit's decoder refuses is
// read through giflib by the loader, every pixel as its data says.
TEST(GifFramesTest, TheLoaderReadsThroughGiflibWhatTheToolkitRefuses) {
    auto pixel = [](unsigned i) { return static_cast<int>((i / 3 + i / 64) % 4); };
    const std::string bytes = GifWhoseCodeTableFillsWithoutAClear(64, 70, pixel);
    {
        wxMemoryInputStream stream(bytes.data(), bytes.size());
        wxLogNull quiet;
        ASSERT_FALSE(wxImage().LoadFile(stream, wxBITMAP_TYPE_GIF))
            << "the toolkit's decoder reads this file: it no longer reaches giflib";
    }
    wxImage image;
    wxArrayString reasons;
    ASSERT_TRUE(Load(bytes, image, reasons)) << (reasons.empty() ? "" : reasons[0]);
    EXPECT_TRUE(reasons.empty()) << reasons[0];
    ASSERT_EQ(image.GetSize(), wxSize(64, 70));
    const unsigned char colours[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (unsigned i = 0; i < 64 * 70; ++i) {
        const unsigned char* want = colours[pixel(i)];
        const int x = static_cast<int>(i % 64), y = static_cast<int>(i / 64);
        ASSERT_TRUE(image.GetRed(x, y) == want[0] && image.GetGreen(x, y) == want[1] &&
                    image.GetBlue(x, y) == want[2])
            << "pixel " << i;
    }
}

}  // namespace
}  // namespace mivora

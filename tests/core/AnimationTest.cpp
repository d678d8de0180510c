// Animations read as a viewer composites them and written frame by frame:
// fixtures made here, outputs read back with giflib and libwebp frame by
// frame and compared with the composited source frames.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <wx/mstream.h>

#include "AnimationFixtures.h"
#include "formats/Animation.h"

namespace mivora {
namespace {

using namespace anim;

// Holds what a read produced. problem is the reason the open or a later frame failed; damage is
// what was reported when damaged input is allowed.
struct Decoded {
    AnimationInfo info;
    std::vector<AnimationFrame> frames;
    wxString problem, damage;
};

// Reads every frame. If OpenAnimation refuses, problem keeps its reason and frames stay empty.
// Otherwise the reader's Problem replaces it after the last Next, so a failure partway through the
// frames shows too.
Decoded ReadAll(const std::string& bytes, const AnimationLimits& limits = {},
                bool allowDamaged = false) {
    Decoded decoded;
    auto reader = OpenAnimation(bytes, limits, allowDamaged, decoded.problem);
    if (!reader) return decoded;
    decoded.info = reader->Info();
    AnimationFrame frame;
    while (reader->Next(frame)) decoded.frames.push_back(frame);
    decoded.problem = reader->Problem();
    decoded.damage = reader->Damage();
    return decoded;
}

// The first pixel where `image` differs from `letters` (transparent pixels
// compare by alpha alone), or an empty string.
std::string Difference(const wxImage& image, const std::string& letters) {
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            // Letters are laid row by row, so the string must hold width x height letters.
            const char want = letters[static_cast<std::size_t>(y * image.GetWidth() + x)];
            const std::uint32_t c = LetterColour(want);
            const int alpha = image.HasAlpha() ? image.GetAlpha(x, y) : 255;
            // Transparent letters compare alpha alone, leaving a fully transparent pixel's colour
            // unchecked. Any other letter needs alpha 255 and the exact red, green and blue.
            const bool same = (c & 0xff) == 0
                                  ? alpha == 0
                                  : alpha == 255 && image.GetRed(x, y) == (c >> 24) &&
                                        image.GetGreen(x, y) == ((c >> 16) & 0xff) &&
                                        image.GetBlue(x, y) == ((c >> 8) & 0xff);
            // The message names the pixel, the wanted letter and what was found, such as "(1, 2)
            // wants G, is 255 0 0 alpha 255".
            if (!same)
                return wxString::Format("(%d, %d) wants %c, is %d %d %d alpha %d", x, y, want,
                                        image.GetRed(x, y), image.GetGreen(x, y),
                                        image.GetBlue(x, y), alpha)
                    .ToStdString();
        }
    return std::string();
}

// The ASSERTs return from this helper only, so a failed read skips the frame checks without ending
// the caller's loop.
void ExpectFixture(const Decoded& decoded, const Fixture& fixture) {
    ASSERT_TRUE(decoded.problem.empty()) << decoded.problem;
    EXPECT_EQ(decoded.info.width, fixture.width);
    EXPECT_EQ(decoded.info.height, fixture.height);
    EXPECT_EQ(decoded.info.plays, fixture.plays);
    ASSERT_EQ(decoded.frames.size(), fixture.screens.size());
    for (std::size_t i = 0; i < decoded.frames.size(); ++i) {
        EXPECT_EQ(Difference(decoded.frames[i].image, fixture.screens[i]), "") << "frame " << i + 1;
        EXPECT_EQ(decoded.frames[i].delayMs, fixture.delaysMs[i]) << "frame " << i + 1;
    }
}

// Covers the GIF fixture plain, the same frames interlaced with a palette of their own, and the
// WebP fixture; each must composite to the same screens.
TEST(AnimationTest, FramesAreCompositedAsAViewerShowsThem) {
    const struct {
        const char* what;
        Fixture fixture;
    } rows[] = {
        {"GIF", GifFixture()},
        {"GIF interlaced, with a table a frame", GifFixture(true)},
        {"WebP", WebpFixture()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ExpectFixture(ReadAll(row.fixture.bytes), row.fixture);
    }
}

// Drains the reader, rewinds and reads again. The first frame must come back all red although the
// drained canvas ended with blue, white and transparent pixels, so no compositing state may
// survive Rewind.
TEST(AnimationTest, ReadingTwiceGivesTheSameFrames) {
    const Fixture fixture = GifFixture();
    wxString problem;
    auto reader = OpenAnimation(fixture.bytes, {}, false, problem);
    ASSERT_TRUE(reader);
    AnimationFrame frame;
    while (reader->Next(frame)) {
    }
    ASSERT_TRUE(reader->Rewind());
    for (const std::string& screen : fixture.screens) {
        ASSERT_TRUE(reader->Next(frame));
        EXPECT_EQ(Difference(frame.image, screen), "");
    }
}

// A one-frame GIF, a one-frame WebP and a bare PNG signature each give no reader and an empty
// problem, so not being an animation is not an error.
TEST(AnimationTest, StillsAreNoAnimation) {
    const std::string oneFrame = GifAnimationBytes(2, 2, {{0, 0, 2, 2, "RRRR"}}, 0);
    const std::string oneWebpFrame = WebpAnimationBytes(2, 2, {{0, 0, 2, 2, "RRRR"}}, 0);
    for (const std::string& bytes : {oneFrame, oneWebpFrame, std::string("\x89PNG\r\n\x1a\n")}) {
        wxString problem;
        EXPECT_FALSE(OpenAnimation(bytes, {}, false, problem));
        EXPECT_TRUE(problem.empty()) << problem;
    }
}

TEST(AnimationTest, HostileAndDamagedAnimationsFailOrStopWithTheirReason) {
    AnimationLimits limits;
    // A limit of 4 frames makes the 5-frame GIF a hostile input.
    limits.maxFrames = 4;
    for (const HostileAnimation& row : HostileAnimations()) {
        SCOPED_TRACE(row.what);
        const Decoded strict = ReadAll(row.bytes, limits, false);
        EXPECT_NE(strict.problem.Find(row.problem), wxNOT_FOUND) << strict.problem;
        const Decoded lenient = ReadAll(row.bytes, limits, true);
        // A negative framesIfAllowed means allowing damage must not help, and the same reason
        // comes back.
        if (row.framesIfAllowed < 0) {
            EXPECT_NE(lenient.problem.Find(row.problem), wxNOT_FOUND) << lenient.problem;
            continue;
        }
        // Otherwise the lenient read succeeds with the good frames and reports the damage instead
        // of a problem.
        EXPECT_TRUE(lenient.problem.empty()) << lenient.problem;
        EXPECT_EQ(static_cast<long long>(lenient.frames.size()), row.framesIfAllowed);
        EXPECT_NE(lenient.damage.Find(row.damage), wxNOT_FOUND) << lenient.damage;
    }
}

// The fixture's 4 x 4 screen over 4 frames makes 64 pixels in all. A limit of exactly 64 passes,
// while 63 fails with a message naming frames, size and limit.
TEST(AnimationTest, TheTotalPixelBudgetCountsEveryFrame) {
    const Fixture fixture = GifFixture();  // 4 frames of 16 pixels
    AnimationLimits limits;
    limits.maxTotalPixels = 64;
    EXPECT_TRUE(ReadAll(fixture.bytes, limits).problem.empty());
    limits.maxTotalPixels = 63;
    EXPECT_EQ(ReadAll(fixture.bytes, limits).problem,
              "the animation's 4 frames of 4 x 4 pixels exceed the limit of 63 pixels for all "
              "its frames");
}

// ---- writing

std::string Write(bool gif, const AnimationWriteOptions& options,
                  const std::vector<AnimationFrame>& frames) {
    auto writer = gif ? MakeGifAnimationWriter(options) : MakeWebpAnimationWriter(options);
    wxString error;
    for (const AnimationFrame& frame : frames) {
        EXPECT_TRUE(writer->Add(frame.image, frame.delayMs, error)) << error;
    }
    wxMemoryOutputStream out;
    EXPECT_TRUE(writer->Finish(out, error)) << error;
    std::string bytes(out.GetLength(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// The output keeps the decoded source's canvas size and plays, so ExpectFixture can compare it
// against the same fixture.
AnimationWriteOptions OptionsFor(const Decoded& source, bool lossless = true) {
    AnimationWriteOptions options;
    options.width = source.info.width;
    options.height = source.info.height;
    options.plays = source.info.plays;
    options.lossless = lossless;
    return options;
}

TEST(AnimationTest, WrittenAnimationsKeepEveryFrameItsDelayAndThePlays) {
    // A frame that repeats the one before is kept, with its own delay.
    Fixture repeated;
    // Loops -1 writes no loop extension, which reads as 1 play; delays of 10, 0, 3 and 2
    // hundredths become 100, 0, 30 and 20 ms. The third frame's disposal to background clears the
    // canvas, so the fourth frame's transparent pixels stay transparent.
    repeated.bytes = GifAnimationBytes(
        2, 2, {{0, 0, 2, 2, "RGBW", DISPOSE_DO_NOT, 10}, {0, 0, 2, 2, "RGBW", DISPOSE_DO_NOT, 0},
               {0, 0, 2, 2, "RGBW", DISPOSE_BACKGROUND, 3}, {0, 0, 2, 2, "R.B.", DISPOSE_DO_NOT, 2}},
        -1);
    repeated.width = repeated.height = 2;
    repeated.screens = {"RGBW", "RGBW", "RGBW", "R.B."};
    repeated.delaysMs = {100, 0, 30, 20};
    repeated.plays = 1;
    const struct {
        const char* what;
        Fixture fixture;
    } sources[] = {{"the GIF fixture", GifFixture()},
                   {"the WebP fixture", WebpFixture()},
                   {"repeated frames, played once", repeated}};
    for (const auto& source : sources) {
        const Decoded decoded = ReadAll(source.fixture.bytes);
        ASSERT_TRUE(decoded.problem.empty()) << decoded.problem;
        // Every source goes to both formats and must read back as the very fixture it came from.
        for (const bool gif : {true, false}) {
            SCOPED_TRACE(std::string(source.what) + (gif ? " to GIF" : " to WebP"));
            ExpectFixture(ReadAll(Write(gif, OptionsFor(decoded), decoded.frames)), source.fixture);
        }
    }
}

TEST(AnimationTest, PlaysAndDelaysTranslateBetweenTheFormats) {
    const wxImage a = LetterImage(2, 2, "RRRR"), b = LetterImage(2, 2, "GGGG");
    for (const int plays : {0, 1, 2, 7}) {
        for (const bool gif : {true, false}) {
            SCOPED_TRACE(wxString::Format("%d plays to %s", plays, gif ? "GIF" : "WebP"));
            AnimationWriteOptions options;
            options.width = options.height = 2;
            options.plays = plays;
            options.lossless = true;
            // Delays are 0, 4, 33 and 1001 ms. GIF stores hundredths, so 4 rounds to 0 but is kept
            // at 1 (10 ms), 33 becomes 30 and 1001 becomes 1000; WebP keeps the milliseconds.
            const Decoded back = ReadAll(Write(gif, options, {{a, 0}, {b, 4}, {a, 33}, {b, 1001}}));
            EXPECT_EQ(back.info.plays, plays);
            ASSERT_EQ(back.frames.size(), 4u);
            // GIF counts hundredths: rounded, but never a delay to 0.
            const std::vector<int> want = gif ? std::vector<int>{0, 10, 30, 1000}
                                              : std::vector<int>{0, 4, 33, 1001};
            for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(back.frames[i].delayMs, want[i]);
        }
    }
}

// A 48 x 32 picture of many colours: smooth gradients, shifted by `phase`,
// in reds and greens or in blues.
wxImage Gradient(int phase, bool blue) {
    wxImage image(48, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            // a spans 0 to 235 and b 0 to 217, and c reaches 243 at phase 9. All stay within a
            // byte, giving smooth gradients with many distinct colours.
            const int a = x * 5, b = y * 7, c = (x + y) * 3 + phase;
            if (blue)
                image.SetRGB(x, y, b / 4, c / 2, 255 - a / 4);
            else
                image.SetRGB(x, y, a, b, c);
        }
    return image;
}

// Letters on a grid of 4 x 4 blocks, each 12 x 8 pixels.
wxImage Blocks(const std::string& letters) {
    // Each of the 16 letters fills a 12 x 8 block of the 48 x 32 image. Only red, green and blue
    // are copied, so the result has no alpha.
    const wxImage small = LetterImage(4, 4, letters);
    wxImage image(48, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            image.SetRGB(x, y, small.GetRed(x / 12, y / 8), small.GetGreen(x / 12, y / 8),
                         small.GetBlue(x / 12, y / 8));
    return image;
}

// Measures PSNR over the RGB bytes only, so both images must be the same size. Identical images
// return 99, the lossless row's threshold, because the log would be infinite.
double Psnr(const wxImage& a, const wxImage& b) {
    double sum = 0;
    const std::size_t n = static_cast<std::size_t>(a.GetWidth()) * a.GetHeight() * 3;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = a.GetData()[i] - b.GetData()[i];
        sum += d * d;
    }
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (sum / n));
}

TEST(AnimationTest, FramesOfManyColoursStayCloseToTheirSource) {
    std::vector<AnimationFrame> frames = {{Gradient(0, false), 40}, {Gradient(0, false), 40},
                                          {Gradient(9, false), 40}, {Gradient(0, true), 40}};
    // A small change: only a 3 x 2 patch differs from the first frame.
    for (int y = 10; y < 12; ++y)
        for (int x = 20; x < 23; ++x) frames[1].image.SetRGB(x, y, 255, 255, 255);
    const struct {
        const char* what;
        bool gif;
        bool lossless;
        double psnr;
    } rows[] = {
        {"GIF", true, false, 30},
        {"lossless WebP", false, true, 99},
        {"lossy WebP", false, false, 30},
    };
    // The thresholds are 30 dB for GIF's palette and for lossy WebP at quality 90, and 99 (exact)
    // for lossless WebP.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        AnimationWriteOptions options;
        options.width = 48;
        options.height = 32;
        options.lossless = row.lossless;
        options.quality = 90;
        const Decoded back = ReadAll(Write(row.gif, options, frames));
        ASSERT_EQ(back.frames.size(), frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_GE(Psnr(back.frames[i].image, frames[i].image), row.psnr) << "frame " << i + 1;
    }
}

// This giflib input callback copies up to `wanted` bytes from the front of the string and erases
// them. The string is consumed as it is read and gives fewer bytes at its end.
int GifInput(GifFileType* gif, GifByteType* out, int wanted) {
    auto* bytes = static_cast<std::string*>(gif->UserData);
    const int n = std::min<int>(wanted, static_cast<int>(bytes->size()));
    std::memcpy(out, bytes->data(), static_cast<std::size_t>(n));
    bytes->erase(0, static_cast<std::size_t>(n));
    return n;
}

// Blocks 5, 6, 7, 9, 10 and 11 differ between the first two frames: columns 1 to 3 of rows 1 and
// 2. At 12 x 8 pixels per block, that is left 12, top 8, width 36 and height 16.
TEST(AnimationTest, GifFramesAreCutToWhatChangedAndShareAPaletteWhereItServes) {
    // Few colours: one palette serves; a second frame that changes a 3 x 2
    // patch is that patch alone. Then a frame of quite other colours gets
    // its own palette.
    std::vector<AnimationFrame> frames = {{Blocks("RRRRRRRRGGGGGGBW"), 10},
                                          {Blocks("RRRRRBBBGBWBGGBW"), 10},
                                          {Gradient(0, false), 10},
                                          {Gradient(0, true), 10}};
    AnimationWriteOptions options;
    options.width = 48;
    options.height = 32;
    std::string bytes = Write(true, options, frames);
    int error = 0;
    GifFileType* gif = DGifOpen(&bytes, GifInput, &error);
    ASSERT_TRUE(gif);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    ASSERT_EQ(gif->ImageCount, 4);
    const GifImageDesc& second = gif->SavedImages[1].ImageDesc;
    EXPECT_EQ(second.Left, 12);
    EXPECT_EQ(second.Top, 8);
    EXPECT_EQ(second.Width, 36);
    EXPECT_EQ(second.Height, 16);
    // With no table of its own, the second frame uses the global palette, while the blue gradient
    // frame must carry its own.
    EXPECT_EQ(second.ColorMap, nullptr);
    EXPECT_NE(gif->SavedImages[3].ImageDesc.ColorMap, nullptr);
    DGifCloseFile(gif, &error);
}

}  // namespace
}  // namespace mivora

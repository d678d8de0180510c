// A conversion with `animated`: every frame of an animated GIF or WebP
// through the steps with one geometry, written as an animation, read back
// frame by frame and compared with the composited source frames scaled the
// same way.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/mstream.h>

#include "AnimationFixtures.h"
#include "TempDir.h"
#include "formats/Animation.h"
#include "pipeline/Converter.h"
#include "pixels/ImageFilters.h"

namespace mivora {
namespace {

using namespace anim;
using test::TempDir;

// What a converted output decodes to; it stays empty when the bytes open as no animation.
struct Read {
    AnimationInfo info;
    std::vector<AnimationFrame> frames;
};

// Reads back with default limits and damage not allowed. A still, or the empty bytes of a failed
// conversion, gives no reader, zero frames and a default info; the reason OpenAnimation gives is
// dropped.
Read ReadBack(const std::string& bytes) {
    Read read;
    wxString problem;
    auto reader = OpenAnimation(bytes, {}, false, problem);
    if (!reader) return read;
    read.info = reader->Info();
    AnimationFrame frame;
    while (reader->Next(frame)) read.frames.push_back(frame);
    return read;
}

// Renders the plan into memory with default filters. An empty string means RenderToMemory failed,
// which the failure tests check with empty(). `result` is still read for its frames and messages
// in both cases.
std::string Convert(const ConversionPlan& plan, FileResult& result) {
    const ImageFilters filters;
    wxMemoryOutputStream out;
    if (!RenderToMemory(plan, filters, result, out)) return std::string();
    std::string bytes(out.GetLength(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// Ratio 200 doubles each side, so the 4 x 4 fixtures come out 8 x 8 and Difference runs with scale
// 2. Lossless WebP is set so the exact colour comparison can hold for WebP outputs.
ConversionPlan AnimatedPlan(const wxString& source, const wxString& outName) {
    ConversionPlan plan;
    plan.sourcePath = source;
    plan.outName = outName;
    plan.animated = true;
    plan.resize.rule = SizeRule::Ratio;
    plan.resize.ratio = 200;
    plan.encode.encoders.Set("webpLossless", 1);
    return plan;
}

// The first pixel where `image` differs from `screen` (4 x 4 letters)
// scaled by `scale` with nearest sampling.
std::string Difference(const wxImage& image, const std::string& screen, int scale) {
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            // The letter for pixel (x, y) is at (y / scale) * 4 + x / scale. With scale 2, pixel
            // (5, 3) reads row 1, column 2, which is index 6.
            const std::uint32_t c = LetterColour(screen[static_cast<std::size_t>(y / scale * 4 + x / scale)]);
            const int alpha = image.HasAlpha() ? image.GetAlpha(x, y) : 255;
            // LetterColour packs 0xRRGGBBAA. A letter with alpha 0 matches on alpha alone; any
            // other letter needs alpha 255 and equal red, green and blue.
            const bool same = (c & 0xff) == 0 ? alpha == 0
                                              : alpha == 255 && image.GetRed(x, y) == (c >> 24) &&
                                                    image.GetGreen(x, y) == ((c >> 16) & 0xff) &&
                                                    image.GetBlue(x, y) == ((c >> 8) & 0xff);
            if (!same) return wxString::Format("(%d, %d)", x, y).ToStdString();
        }
    return std::string();
}

// Four runs cover each fixture to each output format. result.frames must count every source frame,
// and each read-back frame must match its source screen at scale 2 with its delay unchanged.
TEST(AnimatedConversionTest, EveryFrameIsScaledAndWrittenWithItsDelayAndThePlays) {
    TempDir dir;
    const struct {
        const char* source;
        Fixture fixture;
    } sources[] = {{"in.gif", GifFixture()}, {"in.webp", WebpFixture()}};
    for (const auto& source : sources) {
        const wxString path = dir.WriteFile(source.source, source.fixture.bytes);
        for (const char* out : {"out.gif", "out.webp"}) {
            SCOPED_TRACE(std::string(source.source) + " to " + out);
            FileResult result;
            const Read read = ReadBack(Convert(AnimatedPlan(path, out), result));
            EXPECT_EQ(result.frames, static_cast<long long>(source.fixture.screens.size()));
            EXPECT_EQ(read.info.width, 8);
            // The GIF fixture's 3 loops read as 4 plays and the WebP's loop count of 2 as 2 plays,
            // so the plays must carry over in each format.
            EXPECT_EQ(read.info.plays, source.fixture.plays);
            ASSERT_EQ(read.frames.size(), source.fixture.screens.size());
            for (std::size_t i = 0; i < read.frames.size(); ++i) {
                EXPECT_EQ(Difference(read.frames[i].image, source.fixture.screens[i], 2), "")
                    << "frame " << i + 1;
                EXPECT_EQ(read.frames[i].delayMs, source.fixture.delaysMs[i]);
            }
        }
    }
}

// PNG holds no frames. Output is still produced, the last message warns, and frames stays 0 as for
// any still.
TEST(AnimatedConversionTest, AStillFormatGetsTheFirstFrameWithAWarningAndWithoutTheOptionNothingChanges) {
    TempDir dir;
    const wxString path = dir.WriteFile("in.gif", GifFixture().bytes);
    FileResult still;
    ConversionPlan plan = AnimatedPlan(path, "out.png");
    EXPECT_FALSE(Convert(plan, still).empty());
    ASSERT_FALSE(still.messages.empty());
    EXPECT_EQ(still.messages.Last(), "only the first frame of the animation was written");
    EXPECT_EQ(still.frames, 0);

    // Without the option a GIF is written from its first frame, as it
    // always was, byte for byte.
    for (const char* out : {"out.gif", "out.png"}) {
        plan = AnimatedPlan(path, out);
        // With animated off, neither output warns or counts frames, and each output opens as no
        // animation.
        plan.animated = false;
        FileResult result;
        const std::string bytes = Convert(plan, result);
        EXPECT_TRUE(result.messages.empty());
        EXPECT_EQ(result.frames, 0);
        EXPECT_EQ(ReadBack(bytes).frames.size(), 0u);  // a still
    }
}

TEST(AnimatedConversionTest, OneTrimForEveryFrameFromTheUnionOfTheirContent) {
    // A white screen of 8 x 8: the first frame's mark at the top left, the
    // second's at the bottom right; the trim keeps both in every frame.
    std::vector<GifFrame> frames = {
        {0, 0, 8, 8, std::string(64, 'W')},
        {0, 0, 8, 8, std::string(64, 'W')},
    };
    // The marks sit at (1, 1) and (6, 5), so their union spans x 1 to 6 and y 1 to 5, a box of 6 x
    // 5. At ratio 100 the trimmed frames keep that size, with the red mark at (0, 0) and the blue
    // one at (5, 4).
    frames[0].pixels[1 * 8 + 1] = 'R';
    frames[1].pixels[5 * 8 + 6] = 'B';
    TempDir dir;
    const wxString path = dir.WriteFile("in.gif", GifAnimationBytes(8, 8, frames, 0));
    ConversionPlan plan = AnimatedPlan(path, "out.gif");
    plan.resize.ratio = 100;
    plan.resize.framing.trim = 0;
    FileResult result;
    const Read read = ReadBack(Convert(plan, result));
    ASSERT_EQ(read.frames.size(), 2u);
    EXPECT_EQ(read.info.width, 6);
    EXPECT_EQ(read.info.height, 5);
    EXPECT_EQ(read.frames[0].image.GetRed(0, 0), 255);
    EXPECT_EQ(read.frames[0].image.GetBlue(0, 0), 0);
    EXPECT_EQ(read.frames[1].image.GetBlue(5, 4), 255);
    EXPECT_EQ(read.frames[1].image.GetRed(5, 4), 0);
}

// Strict, the conversion fails and its first message names the frame. With allowDamaged the two
// good frames are written and the first message says how many decoded.
TEST(AnimatedConversionTest, DamagedLaterFramesFailOrAreWrittenUpToTheLastGoodOne) {
    TempDir dir;
    const wxString path = dir.WriteFile("in.gif", GifWithDamagedThirdFrame(false));
    ConversionPlan plan = AnimatedPlan(path, "out.webp");
    FileResult failed;
    EXPECT_TRUE(Convert(plan, failed).empty());
    ASSERT_FALSE(failed.messages.empty());
    // The header walk before any decoder names the frame.
    EXPECT_NE(failed.messages[0].Find("frame 3"), wxNOT_FOUND) << failed.messages[0];

    plan.allowDamaged = true;
    FileResult written;
    const Read read = ReadBack(Convert(plan, written));
    EXPECT_EQ(read.frames.size(), 2u);
    EXPECT_EQ(written.frames, 2);
    ASSERT_FALSE(written.messages.empty());
    EXPECT_NE(written.messages[0].Find("only the first 2 frames of the animation could be decoded"),
              wxNOT_FOUND)
        << written.messages[0];
}

// The budget counts source frames: 2 x 1000 x 1000 = 2,000,000 pixels exceed a limit of 1
// megapixel, though ratio 10 would give 100 x 100 output frames. At 2 megapixels the total equals
// the limit and passes.
TEST(AnimatedConversionTest, AnAnimationBeyondThePixelBudgetFails) {
    // Two frames on a screen of 1000 x 1000: two million pixels.
    TempDir dir;
    const wxString path = dir.WriteFile(
        "in.gif", GifAnimationBytes(1000, 1000, {{0, 0, 1, 1, "R"}, {0, 0, 1, 1, "G"}}, 0));
    ConversionPlan plan = AnimatedPlan(path, "out.gif");
    plan.resize.ratio = 10;
    plan.animationMegapixels = 1;
    FileResult result;
    EXPECT_TRUE(Convert(plan, result).empty());
    ASSERT_FALSE(result.messages.empty());
    EXPECT_EQ(result.messages[0],
              "the animation's 2 frames of 1000 x 1000 pixels exceed the limit of 1000000 pixels "
              "for all its frames");
    plan.animationMegapixels = 2;
    FileResult within;
    EXPECT_EQ(ReadBack(Convert(plan, within)).frames.size(), 2u);
}

}  // namespace
}  // namespace mivora

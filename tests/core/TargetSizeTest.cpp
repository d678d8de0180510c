/*
 * Tests how big an output should be. RatioTargetSize scales both sides by a whole percentage,
 * truncates the product and keeps at least one pixel per side. TargetFor follows a file plan's
 * resize, either to a fixed width and height or by ratio. WithinPixelLimit and TargetSizeProblem
 * enforce and describe the limits: 65535 pixels per side and, judging by the cases, 16384 x 16384
 * = 268435456 in total.
 */
#include <climits>
#include <utility>

#include <gtest/gtest.h>

#include "pipeline/ConversionPlan.h"
#include "pipeline/ConversionSteps.h"
#include "pipeline/TargetSize.h"
#include "settings/FilePlan.h"

namespace mivora {
namespace {

// The expected sides are long long because a result can pass INT_MAX.
struct RatioCase {
    int srcWidth, srcHeight, ratio;
    long long width, height;
};

class RatioTargetSizeTest : public ::testing::TestWithParam<RatioCase> {};

TEST_P(RatioTargetSizeTest, TruncatesTheDoubleProduct) {
    const RatioCase& c = GetParam();
    const TargetSize size = RatioTargetSize(c.srcWidth, c.srcHeight, c.ratio);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
}

// 29 * 0.01 as a double is slightly below 0.29, so 100 becomes 28.99… and truncates to 28, and 200
// truncates to 57. INT_MAX * 100 = 214748364700.
INSTANTIATE_TEST_SUITE_P(
    Cases, RatioTargetSizeTest,
    ::testing::Values(RatioCase{640, 480, 50, 320, 240},   // the defaults
                      RatioCase{101, 75, 50, 50, 37},      // halves truncate
                      // ratio * 0.01 lies just below the decimal value
                      RatioCase{100, 200, 29, 28, 57}, RatioCase{100, 200, 58, 57, 115},
                      RatioCase{100, 200, 116, 115, 231},
                      RatioCase{100, 200, 100, 100, 200},  // identity
                      // a side that truncates to 0 keeps one pixel, the other is unchanged
                      RatioCase{1, 75, 1, 1, 1}, RatioCase{200, 1, 50, 100, 1},
                      RatioCase{3, 1000, 10, 1, 100},
                      // 10000 % of the largest int sides: no overflow
                      RatioCase{INT_MAX, INT_MAX, 10000, 214748364700LL, 214748364700LL}));

// In Exact mode, 640 x 480 and 30 x 900 both become 100 x 100. The same settings in Ratio mode use
// 29 % instead, giving 28 x 57.
TEST(TargetSizeTest, SizeModeIgnoresTheSourceProportions) {
    RunSettings settings;
    settings.ratio = 29;
    settings.width = 100;
    settings.height = 100;
    for (const auto& [w, h] : {std::pair{640, 480}, std::pair{30, 900}}) {
        const TargetSize size =
            TargetFor(PlanForFile(settings, SizeRule::Exact, "a", "b").resize, w, h);
        EXPECT_EQ(size.width, 100);
        EXPECT_EQ(size.height, 100);
    }
    const TargetSize ratio =
        TargetFor(PlanForFile(settings, SizeRule::Ratio, "a", "b").resize, 100, 200);
    EXPECT_EQ(ratio.width, 28);
    EXPECT_EQ(ratio.height, 57);
}

// 65535 x 4096 passes, with one side at the limit and the total under it. 65536 x 1 fails on its
// side alone, 16385 x 16384 fails on the total, and zero or negative sides always fail.
TEST(TargetSizeTest, PixelLimitIsExactAndOverflowSafe) {
    EXPECT_TRUE(WithinPixelLimit(16384, 16384));
    EXPECT_TRUE(WithinPixelLimit(65535, 4096));
    EXPECT_TRUE(WithinPixelLimit(1, 1));
    EXPECT_FALSE(WithinPixelLimit(65536, 1));  // one side too long, however thin
    EXPECT_FALSE(WithinPixelLimit(1, kMaxImagePixels));
    EXPECT_FALSE(WithinPixelLimit(16385, 16384));
    EXPECT_FALSE(WithinPixelLimit(kMaxImagePixels + 1, 1));
    EXPECT_FALSE(WithinPixelLimit(1000000, 1000000));
    EXPECT_FALSE(WithinPixelLimit(LLONG_MAX, LLONG_MAX));  // product would wrap
    EXPECT_FALSE(WithinPixelLimit(0, 37));
    EXPECT_FALSE(WithinPixelLimit(-5, 37));
}

TEST(TargetSizeTest, ProblemsNameTheSize) {
    // An empty string means the size is acceptable.
    EXPECT_EQ(TargetSizeProblem({50, 37}), "");
    EXPECT_TRUE(TargetSizeProblem({0, 37}).StartsWith("target size is 0 x 37"));
    EXPECT_TRUE(TargetSizeProblem({1000000, 1000000}).Contains("1000000 x 1000000"));
    EXPECT_TRUE(TargetSizeProblem({1000000, 1000000}).Contains("268435456"));
    EXPECT_EQ(TargetSizeProblem({1000000, 100}),
              "target size 1000000 x 100 exceeds the limit of 65535 pixels per side");
}

}  // namespace
}  // namespace mivora

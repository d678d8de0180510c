// Resizing beyond the exact ratio and size: boxes that keep the aspect
// ratio, sources that are never enlarged, smooth filters, the encoders'
// settings in the files they write, and JPEGs decoded at a reduced size for
// smooth thumbnails.
#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include "pipeline/ConversionPlan.h"
#include "pipeline/ConversionSteps.h"
#include "pipeline/Converter.h"
#include "HostileMetadata.h"
#include "ImageCompare.h"
#include "pixels/ImageFilters.h"
#include "formats/ImageHeader.h"
#include "settings/FilePlan.h"
#include "TempDir.h"
#include "TestHelpers.h"

namespace mivora {
namespace {

using test::TempDir;

// ---------------------------------------------------------------------------
// Size rules

struct RuleCase {
    const char* title;
    SizeRule kind;
    int ratio, width, height;  // the rule's values
    bool noEnlarge;
    int srcWidth, srcHeight;
    long long expectedWidth, expectedHeight;
};

ResizeRule RuleOf(const RuleCase& c) {
    ResizeRule rule;
    rule.rule = c.kind;
    rule.ratio = c.ratio;
    rule.width = c.width;
    rule.height = c.height;
    rule.noEnlarge = c.noEnlarge;
    return rule;
}

TEST(ResizeRuleTest, EveryRuleGivesItsSize) {
    using K = SizeRule;
    const RuleCase cases[] = {
        // A box: the side that meets its bound is exact, the other rounds
        // half up.
        {"fit, width meets", K::Fit, 0, 300, 300, false, 800, 500, 300, 188},
        {"fit, height meets", K::Fit, 0, 300, 300, false, 500, 800, 188, 300},
        {"fit, same proportions", K::Fit, 0, 400, 250, false, 800, 500, 400, 250},
        {"fit, width only", K::Fit, 0, 800, 0, false, 1000, 333, 800, 266},
        {"fit, height only", K::Fit, 0, 0, 600, false, 1000, 333, 1802, 600},
        {"fit, a half rounds up", K::Fit, 0, 1, 0, false, 2, 1, 1, 1},
        {"fit enlarges", K::Fit, 0, 300, 300, false, 40, 20, 300, 150},
        // Thin sources keep at least one pixel.
        {"fit, 1-pixel result", K::Fit, 0, 10, 10, false, 1000, 1, 10, 1},
        {"fit, 1-pixel box", K::Fit, 0, 1, 1, false, 3, 7000, 1, 1},
        // Never enlarged: a source within the target keeps its size.
        {"no-enlarge, ratio 250", K::Ratio, 250, 0, 0, true, 40, 20, 40, 20},
        {"no-enlarge, ratio 100", K::Ratio, 100, 0, 0, true, 40, 20, 40, 20},
        {"no-enlarge, ratio 50 shrinks", K::Ratio, 50, 0, 0, true, 40, 20, 20, 10},
        {"no-enlarge, size within", K::Exact, 0, 64, 64, true, 40, 20, 40, 20},
        {"no-enlarge, size one side over", K::Exact, 0, 64, 64, true, 80, 20, 64, 64},
        {"no-enlarge, box within", K::Fit, 0, 300, 300, true, 40, 20, 40, 20},
        {"no-enlarge, box exceeded", K::Fit, 0, 300, 300, true, 800, 500, 300, 188},
        {"no-enlarge, width-only box", K::Fit, 0, 800, 0, true, 640, 5000, 640, 5000},
        {"without no-enlarge, ratio 250", K::Ratio, 250, 0, 0, false, 40, 20, 100, 50},
    };
    for (const RuleCase& c : cases) {
        const TargetSize size = TargetFor(RuleOf(c), c.srcWidth, c.srcHeight);
        EXPECT_EQ(size.width, c.expectedWidth) << c.title;
        EXPECT_EQ(size.height, c.expectedHeight) << c.title;
    }
}

TEST(ResizeRuleTest, AQuarterTurnFitsTheTurnedPicture) {
    ConversionPlan plan;
    plan.colorIndex = 6;
    plan.resize.rule = SizeRule::Fit;
    plan.resize.width = 300;
    plan.resize.height = 0;
    const TargetSize size = PlanTarget(plan, 800, 500);  // turned: 500 x 800
    EXPECT_EQ(size.width, 300);
    EXPECT_EQ(size.height, 480);
}

TEST(ResizeRuleTest, TheWindowsSizeModeWithAspectKeptIsABox) {
    RunSettings settings;
    settings.width = 300;
    settings.height = 300;
    settings.noEnlarge = true;
    settings.filter = ResizeFilter::High;
    const ConversionPlan plan = PlanForFile(settings, SizeRule::Fit, "a.png", "s_a.png");
    EXPECT_EQ(plan.resize.rule, SizeRule::Fit);
    EXPECT_TRUE(plan.resize.noEnlarge);
    EXPECT_EQ(plan.resize.filter, ResizeFilter::High);
    EXPECT_EQ(PlanForFile(settings, SizeRule::Ratio, "a", "b").resize.rule,
              SizeRule::Ratio);
}

// ---------------------------------------------------------------------------
// Filters

wxImage Checkerboard(int size) {
    wxImage image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const unsigned char v = (x + y) % 2 ? 255 : 0;
            image.SetRGB(x, y, v, v, v);
        }
    return image;
}

// The smallest and largest value of the red channel.
std::pair<int, int> Range(const wxImage& image) {
    int low = 255, high = 0;
    const unsigned char* p = image.GetData();
    for (long i = 0; i < static_cast<long>(image.GetWidth()) * image.GetHeight(); ++i) {
        low = std::min<int>(low, p[3 * i]);
        high = std::max<int>(high, p[3 * i]);
    }
    return {low, high};
}

TEST(ResizeFilterTest, SmoothFiltersAverageWhatNearestSamplingPicks) {
    const wxImage board = Checkerboard(100);
    const TargetSize third{30, 30};
    struct Case {
        ResizeFilter filter;
        bool even;  // every pixel a grey near the middle
    } const cases[] = {{ResizeFilter::Nearest, false},
                       {ResizeFilter::Box, true},
                       {ResizeFilter::High, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.filter));
        wxImage image = board.Copy();
        FileResult result;
        ASSERT_TRUE(ResizeStep(image, third, c.filter, result));
        ASSERT_EQ(image.GetSize(), wxSize(30, 30));
        const auto [low, high] = Range(image);
        if (c.even) {
            EXPECT_GE(low, 100);
            EXPECT_LE(high, 155);
        } else {
            // Only black and white survive nearest sampling.
            for (long i = 0; i < 30 * 30; ++i) {
                const int v = image.GetData()[3 * i];
                EXPECT_TRUE(v == 0 || v == 255) << v;
            }
        }
    }
    // At exactly 50 % the toolkit's nearest sampling averages 2 x 2 blocks.
    wxImage half = board.Copy();
    FileResult result;
    ASSERT_TRUE(ResizeStep(half, {50, 50}, ResizeFilter::Nearest, result));
    EXPECT_EQ(Range(half), std::make_pair(127, 127));
}

TEST(ResizeFilterTest, AMaskBecomesAlphaSoThatItsEdgesBlend) {
    wxImage masked = Checkerboard(40);
    masked.SetMaskColour(0, 0, 0);
    FileResult result;
    ASSERT_TRUE(ResizeStep(masked, {13, 13}, ResizeFilter::Box, result));
    EXPECT_FALSE(masked.HasMask());
    ASSERT_TRUE(masked.HasAlpha());
    // Half of every box is transparent; the colour is the opaque white.
    EXPECT_EQ(test::PixelAt(masked, 6, 6), (test::Rgb{255, 255, 255}));
    EXPECT_NEAR(masked.GetAlpha(6, 6), 127, 20);
}

// ---------------------------------------------------------------------------
// Encoder settings, as they show in the files

std::string Encoded(const wxImage& source, const char* outName, const EncodeOptions& options) {
    ConversionPlan plan;
    plan.resize.rule = SizeRule::Ratio;
    plan.resize.ratio = 100;
    plan.outName = outName;
    plan.encode = options;
    const ImageFilters filters;
    FileResult result;
    wxMemoryOutputStream out;
    EXPECT_TRUE(RenderImageToMemory(source, plan, filters, result, out)) << test::Joined(result);
    std::string bytes(static_cast<std::size_t>(out.GetLength()), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// The first quantisation table of a JPEG (64 values in zigzag order).
std::vector<int> FirstQuantisationTable(const std::string& jpeg) {
    const std::size_t at = jpeg.find("\xFF\xDB");
    if (at == std::string::npos || at + 5 + 64 > jpeg.size()) return {};
    std::vector<int> table;
    for (int i = 0; i < 64; ++i) table.push_back(static_cast<unsigned char>(jpeg[at + 5 + i]));
    return table;
}

// The encode options of a JPEG quality and a PNG level (0 and -1: unset).
EncodeOptions QualityAndLevel(int jpegQuality, int pngLevel) {
    EncodeOptions options;
    options.encoders.Set("jpegQuality", jpegQuality);
    options.encoders.Set("pngLevel", pngLevel);
    return options;
}

TEST(EncoderSettingsTest, JpegQualityChangesTheQuantisationTables) {
    const wxImage source = test::MakePatternImage(64, 48);
    const std::string unset = Encoded(source, "a.jpg", {});
    // Unset is the encoder's default, quality 75, byte for byte.
    EXPECT_EQ(unset, Encoded(source, "a.jpg", QualityAndLevel(75, -1)));
    // libjpeg's luminance table starts 16, 11, 12 at quality 50; at 100
    // every entry is 1.
    EXPECT_EQ(FirstQuantisationTable(Encoded(source, "a.jpg", QualityAndLevel(50, -1)))[0], 16);
    EXPECT_EQ(FirstQuantisationTable(Encoded(source, "a.jpg", QualityAndLevel(100, -1))),
              std::vector<int>(64, 1));
    EXPECT_EQ(FirstQuantisationTable(unset)[0], 8);
    EXPECT_GT(Encoded(source, "a.jpg", QualityAndLevel(100, -1)).size(), unset.size());
}

// The zlib header of a PNG's first IDAT chunk: its second byte's top two
// bits are the compression level class (0 fastest ... 3 best).
int ZlibLevelClass(const std::string& png) {
    const std::size_t at = png.find("IDAT");
    if (at == std::string::npos || at + 6 > png.size()) return -1;
    return static_cast<unsigned char>(png[at + 5]) >> 6;
}

TEST(EncoderSettingsTest, PngLevelIsTheZlibLevel) {
    const wxImage source = test::MakePatternImage(64, 48);
    const std::string unset = Encoded(source, "a.png", {});
    EXPECT_EQ(ZlibLevelClass(Encoded(source, "a.png", QualityAndLevel(0, 0))), 0);
    EXPECT_EQ(ZlibLevelClass(Encoded(source, "a.png", QualityAndLevel(0, 9))), 3);
    // Level 0 stores: the file holds every byte of the picture.
    EXPECT_GT(Encoded(source, "a.png", QualityAndLevel(0, 0)).size(), 64u * 48u * 3u);
    // A JPEG setting leaves a PNG as the default writes it.
    EXPECT_EQ(Encoded(source, "a.png", QualityAndLevel(90, -1)), unset);
}

// ---------------------------------------------------------------------------
// JPEGs decoded at a reduced size

TEST(JpegReductionTest, TheLeastScaleThatStillCoversTheTarget) {
    struct Case {
        long long width, height, leastWidth, leastHeight;
        int scale;
    } const cases[] = {
        {5120, 2880, 320, 180, 8},   // a thumbnail: 640 x 360 decoded
        {5120, 2880, 640, 360, 8},   // exactly an eighth
        {5120, 2880, 641, 360, 4},   // a pixel more
        {5120, 2880, 2560, 1440, 2},  // 50 %
        {5120, 2880, 2561, 1440, 1},  // more than half
        {4001, 3001, 500, 375, 8},   // 500 x 375 floors, 501 x 376 decoded
        {100, 16, 10, 1, 8},         // sides of at least 2
        {100, 15, 10, 1, 4},
        {5120, 2880, 0, 0, 1},       // no target: whole
    };
    for (const Case& c : cases)
        EXPECT_EQ(JpegReduction(c.width, c.height, c.leastWidth, c.leastHeight), c.scale)
            << c.width << "x" << c.height << " for " << c.leastWidth << "x" << c.leastHeight;
}

// A picture with large smooth areas and a few edges, like a photograph.
wxImage Photo(int width, int height) {
    wxImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.SetRGB(x, y, static_cast<unsigned char>(x * 255 / width),
                         static_cast<unsigned char>(y * 255 / height),
                         ((x / 97 + y / 89) % 2) ? 220 : 40);
    return image;
}

std::string JpegBytes(const wxImage& image) {
    wxMemoryOutputStream out;
    const_cast<wxImage&>(image).SaveFile(out, wxBITMAP_TYPE_JPEG);
    std::string bytes(static_cast<std::size_t>(out.GetLength()), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

TEST(JpegReductionTest, TheLoaderDecodesTheReducedSizeAndSaysTheStoredOne) {
    const std::string jpeg = JpegBytes(Photo(1601, 1203));
    struct Case {
        long long leastWidth, leastHeight;
        wxSize decoded;
    } const cases[] = {{200, 150, {201, 151}}, {400, 300, {401, 301}}, {0, 0, {1601, 1203}}};
    for (const Case& c : cases) {
        wxMemoryInputStream in(jpeg.data(), jpeg.size());
        wxImage image;
        wxArrayString reasons;
        ASSERT_TRUE(LoadImageChecked(in, "a.jpg", image, reasons, nullptr, kMaxImagePixels,
                                     [&](long long, long long) {
                                         return TargetSize{c.leastWidth, c.leastHeight};
                                     }));
        EXPECT_EQ(image.GetSize(), c.decoded);
        FileResult result;
        ASSERT_TRUE(SourceSizeStep(image, result));
        EXPECT_EQ(result.srcWidth, 1601);
        EXPECT_EQ(result.srcHeight, 1203);
    }
    // Another format is decoded whole whatever is asked.
    wxMemoryOutputStream png;
    Photo(64, 64).SaveFile(png, wxBITMAP_TYPE_PNG);
    wxMemoryInputStream in(png);
    wxImage image;
    wxArrayString reasons;
    ASSERT_TRUE(LoadImageChecked(in, "a.png", image, reasons, nullptr, kMaxImagePixels,
                                 [](long long, long long) { return TargetSize{4, 4}; }));
    EXPECT_EQ(image.GetSize(), wxSize(64, 64));
}

// The mean difference of two images of the same size, per channel value.
double MeanDifference(const wxImage& a, const wxImage& b) {
    const long long n = 3LL * a.GetWidth() * a.GetHeight();
    long long sum = 0;
    for (long long i = 0; i < n; ++i) sum += std::abs(a.GetData()[i] - b.GetData()[i]);
    return static_cast<double>(sum) / static_cast<double>(n);
}

TEST(JpegReductionTest, ASmoothThumbnailOfAReducedDecodeLooksLikeOneOfTheWholePicture) {
    TempDir dir;
    const wxImage upright = Photo(1600, 1000);
    // Stored turned, with orientation 6: the reduction must follow the turn.
    const std::string plain = JpegBytes(upright.Rotate90(false));
    const wxString source =
        dir.WriteFile("photo.jpg", hostile::JpegWith(plain, hostile::ExifSegment(
                                                                hostile::ExifOrientation(6))));
    wxImage whole;
    ASSERT_TRUE(whole.LoadFile(source));
    whole = whole.Rotate90(true);

    for (const ResizeFilter filter : {ResizeFilter::High, ResizeFilter::Bilinear}) {
        SCOPED_TRACE(static_cast<int>(filter));
        ConversionPlan plan;
        plan.sourcePath = source;
        plan.resize.rule = SizeRule::Fit;
        plan.resize.width = 200;
        plan.resize.height = 200;
        plan.resize.filter = filter;
        plan.output = ConversionPlan::Output::Pixels;
        const ImageFilters filters;
        FileResult result;
        wxImage pixels;
        ASSERT_TRUE(RenderPixels(plan, filters, result, pixels)) << test::Joined(result);
        EXPECT_EQ(result.srcWidth, 1600);
        EXPECT_EQ(result.srcHeight, 1000);
        ASSERT_EQ(pixels.GetSize(), wxSize(200, 125));
        // Decoded at an eighth, the picture already averages each 8 x 8
        // block, as the box average of the whole picture does.
        const wxImage expected = whole.Scale(200, 125, wxIMAGE_QUALITY_BOX_AVERAGE);
        EXPECT_LT(MeanDifference(pixels, expected), 3.0);
    }
}

}  // namespace
}  // namespace mivora

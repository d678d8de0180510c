// The plan of a file and the steps it runs through: what a front end's
// settings become, where the temporary file goes, the order of the steps,
// and previews with exactly the pixels of the toolkit's own load and scale.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include "pipeline/ConversionPlan.h"
#include "pipeline/ConversionSteps.h"
#include "pipeline/StepList.h"
#include "settings/FilePlan.h"
#include "settings/Options.h"
#include "pipeline/Converter.h"
#include "support/FileNames.h"
#include "ImageCompare.h"
#include "pixels/ImageFilters.h"
#include "TempDir.h"
#include "TestHelpers.h"

namespace mivora {
namespace {

using test::MakePatternImage;
using test::TempDir;

TEST(FolderOfTest, TheFolderAFileIsRenamedWithin) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.png", "."},           {"/a.png", "/"},           {"/out/a.png", "/out"},
        {"/out//a.png", "/out/"}, {"out/small/a.png", "out/small"}, {"//a.png", "/"},
    };
    for (const auto& [path, folder] : cases) EXPECT_EQ(FolderOf(path), folder) << path;
}

TEST(ConversionPlanTest, AFileOfABatchGetsItsSettingsAndScaleMode) {
    RunSettings settings;
    settings.outFolder = "/out/";
    settings.colorIndex = 6;
    settings.ratio = 29;
    settings.width = 320;
    settings.height = 240;
    const ConversionPlan ratio = PlanForFile(settings, SizeRule::Ratio, "/in/a.png", "s_a.png");
    EXPECT_EQ(ratio.sourcePath, "/in/a.png");
    EXPECT_EQ(ratio.outName, "s_a.png");
    EXPECT_EQ(ratio.colorIndex, 6);
    EXPECT_EQ(ratio.resize.rule, SizeRule::Ratio);
    EXPECT_EQ(ratio.output, ConversionPlan::Output::File);
    // The temporary file goes where the output's rename will find it, also
    // when the name itself holds a folder.
    EXPECT_EQ(ratio.tempFolder, "/out/");
    EXPECT_EQ(PlanForFile(settings, SizeRule::Ratio, "a", "small/s_a.png").tempFolder, "/out//small");

    const ConversionPlan size = PlanForFile(settings, SizeRule::Exact, "/in/a.png", "s_a.png");
    EXPECT_EQ(size.resize.rule, SizeRule::Exact);
    EXPECT_EQ(TargetFor(size.resize, 4000, 3000).width, 320);
    EXPECT_EQ(TargetFor(size.resize, 4000, 3000).height, 240);
    EXPECT_EQ(TargetFor(ratio.resize, 100, 200).width, 28) << "29 % truncates, as the ratio rule says";
}

// The step list replayed one step at a time gives the bytes of the whole
// conversion, and each step leaves what it should: a ratio sees the picture
// as the quarter turn leaves it, and a format without alpha gets none.
TEST(ConversionStepsTest, TheStepsInOrderAreTheConversion) {
    const ImageFilters filters;
    const wxImage source = MakePatternImage(400, 200, true);
    ConversionPlan plan;
    plan.colorIndex = ColorQuarterTurn;
    plan.resize.ratio = 50;
    plan.outName = "s_a.jpg";  // no alpha: flattened

    FileResult result;
    const SourceMetadata metadata;
    wxMemoryOutputStream byHand;
    StepState state(source.Copy(), plan, metadata, filters, result, byHand);
    std::vector<std::string> ran;
    for (const ConversionStep& step : StepsAfterLoad()) {
        if (!Takes(plan, step)) continue;
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(step.run(state)) << test::Joined(result);
        ran.push_back(step.name);
        const std::string name = step.name;
        if (name == "encoder") {
            EXPECT_NE(state.encoder, nullptr);
        } else if (name == "colour") {
            EXPECT_EQ(state.image.GetSize(), wxSize(200, 400));
        } else if (name == "resize") {
            EXPECT_EQ(state.image.GetSize(), wxSize(100, 200));
        } else if (name == "flatten") {
            EXPECT_FALSE(state.image.HasAlpha());
        }
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"size", "orient", "crop", "target", "encoder",
                                             "colour", "aspect", "part", "resize", "canvas", "sharpen",
                                             "sRGB", "flatten", "embed", "encode", "metadata"}));

    FileResult whole;
    wxMemoryOutputStream converted;
    ASSERT_TRUE(RenderImageToMemory(source, plan, filters, whole, converted));
    EXPECT_EQ(whole.dstWidth, 100);
    EXPECT_EQ(whole.dstHeight, 200);
    ASSERT_EQ(byHand.GetLength(), converted.GetLength());
    std::string a(byHand.GetLength(), '\0'), b(converted.GetLength(), '\0');
    byHand.CopyTo(a.data(), a.size());
    converted.CopyTo(b.data(), b.size());
    EXPECT_EQ(a, b);

    // A preview takes the steps that shape the picture and no more.
    ConversionPlan preview = plan;
    preview.output = ConversionPlan::Output::Pixels;
    std::vector<std::string> previewSteps;
    for (const ConversionStep& step : StepsAfterLoad())
        if (Takes(preview, step)) previewSteps.push_back(step.name);
    EXPECT_EQ(previewSteps, (std::vector<std::string>{"size", "orient", "crop", "target", "colour",
                                                      "aspect", "part", "resize", "canvas", "sharpen"}));
    // A preview of the result takes every step of the file.
    const ConversionPlan resultPreview = PlanForResultPreview(plan, 64, 64);
    std::vector<std::string> resultSteps;
    for (const ConversionStep& step : StepsAfterLoad())
        if (Takes(resultPreview, step)) resultSteps.push_back(step.name);
    EXPECT_EQ(resultSteps, ran);

    FileResult unknown;
    EXPECT_EQ(EncoderStep("s_a.webq", unknown), nullptr);
    ASSERT_FALSE(unknown.messages.empty());
    EXPECT_NE(unknown.messages[0].find("'webq'"), wxString::npos);
}

// A preview shows what loading the file with the toolkit and scaling it to
// 200 x 100 with nearest sampling shows: the same RGB, alpha and mask.
TEST(ConversionStepsTest, APreviewHasThePixelsOfTheToolkitsLoadAndScale) {
    TempDir dir;
    const ImageFilters filters;
    // Four colours, one of them transparent (an XPM keeps it as a mask).
    wxImage masked(37, 61);
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 37; ++x) {
            const unsigned char v = static_cast<unsigned char>(((x / 5 + y / 7) % 4) * 80);
            masked.SetRGB(x, y, v, static_cast<unsigned char>(255 - v), 7);
        }
    masked.SetMaskColour(0, 255, 7);
    const std::vector<wxString> files = {
        dir.WriteImage("rgb.png", MakePatternImage(640, 480)),
        dir.WriteImage("alpha.png", MakePatternImage(123, 45, true)),
        dir.WriteImage("photo.jpg", MakePatternImage(401, 399)),
        dir.WriteImage("exact.bmp", MakePatternImage(400, 200)),
        dir.WriteImage("masked.xpm", masked),
        dir.WriteImage("scan.tif", MakePatternImage(17, 9)),
        dir.WriteImage("icon.ico", MakePatternImage(32, 32, true)),
    };
    for (const wxString& file : files) {
        SCOPED_TRACE(file.utf8_string());
        wxImage expected;
        ASSERT_TRUE(expected.LoadFile(file, wxBITMAP_TYPE_ANY, -1));
        expected = expected.Scale(200, 100, wxIMAGE_QUALITY_NEAREST);

        FileResult result;
        wxImage pixels;
        ASSERT_TRUE(RenderPixels(PlanForPreview(file, 200, 100), filters, result, pixels));
        EXPECT_TRUE(test::SameImage(pixels, expected));
        ASSERT_EQ(pixels.HasMask(), expected.HasMask());
        if (expected.HasMask()) {
            EXPECT_EQ(pixels.GetMaskRed(), expected.GetMaskRed());
            EXPECT_EQ(pixels.GetMaskGreen(), expected.GetMaskGreen());
            EXPECT_EQ(pixels.GetMaskBlue(), expected.GetMaskBlue());
        }
    }
}

// A preview of the result is the file a batch writes, measured: its length,
// the quality and shrinking a size limit chose, and its size as decoding
// those bytes gives it; its picture is those bytes decoded, fitted into the
// box asked for and never enlarged.
TEST(ConversionStepsTest, APreviewOfTheResultIsTheFileMeasuredAndDecodedAgain) {
    TempDir dir;
    const ImageFilters filters;
    const wxString photo = dir.WriteImage("photo.png", MakePatternImage(400, 200));
    const wxString alpha = dir.WriteImage("alpha.png", MakePatternImage(90, 60, true));
    // The pattern's JPEG at the default quality, for limits below it.
    ConversionPlan probe;
    probe.sourcePath = photo;
    probe.resize.ratio = 100;
    probe.outName = "a.jpg";
    FileResult unlimited;
    wxMemoryOutputStream atDefault;
    ASSERT_TRUE(RenderToMemory(probe, filters, unlimited, atDefault));
    const long long jpegBytes = static_cast<long long>(atDefault.GetLength());

    struct Row {
        const char* what;
        wxString source;
        const char* outName;
        int ratio;
        long long maxBytes;
        wxSize box;
        wxSize picture;  // of the preview; -1 x -1: the output's, made smaller
    } const rows[] = {
        {"PNG at half size, fitted", photo, "a.png", 50, 0, wxSize(64, 64), wxSize(64, 32)},
        {"PNG with alpha, smaller than the box", alpha, "a.png", 100, 0, wxSize(400, 400),
         wxSize(90, 60)},
        {"JPEG at a quality the limit chose", photo, "a.jpg", 100, jpegBytes * 6 / 10,
         wxSize(1000, 50), wxSize(100, 50)},
        {"JPEG made smaller for the limit", photo, "a.jpg", 100, 2000, wxSize(0, 0),
         wxSize(-1, -1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ConversionPlan file = probe;
        file.sourcePath = row.source;
        file.outName = row.outName;
        file.resize.ratio = row.ratio;
        file.encode.maxBytes = row.maxBytes;
        file.encode.minQuality = 10;  // below the default floor, for the first limit
        FileResult written;
        wxMemoryOutputStream bytes;
        ASSERT_TRUE(RenderToMemory(file, filters, written, bytes)) << test::Joined(written);
        wxImage decoded;
        wxMemoryInputStream in(bytes);
        ASSERT_TRUE(decoded.LoadFile(in));

        FileResult result;
        wxMemoryOutputStream encoded;
        wxImage picture;
        ASSERT_TRUE(Render(PlanForResultPreview(file, row.box.x, row.box.y), filters, result,
                           encoded, picture))
            << test::Joined(result);
        EXPECT_EQ(result.encodedBytes, static_cast<long long>(bytes.GetLength()));
        EXPECT_EQ(result.quality, written.quality);
        EXPECT_EQ(result.shrunk, written.shrunk);
        EXPECT_EQ(wxSize(result.encodedWidth, result.encodedHeight), decoded.GetSize());
        ASSERT_TRUE(picture.IsOk());
        EXPECT_EQ(picture.GetSize(), row.picture.x < 0 ? decoded.GetSize() : row.picture);
        EXPECT_EQ(picture.HasAlpha(), decoded.HasAlpha());
        // Within the limit, by a lower quality and then a smaller picture.
        if (row.maxBytes > 0) {
            EXPECT_LE(result.encodedBytes, row.maxBytes);
            EXPECT_LT(result.quality, 75);
            EXPECT_EQ(result.shrunk, row.picture.x < 0);
        }
    }
}

// Each EXIF orientation, by its definition: the stored pixel a viewer shows
// at upright position (x, y), for a stored picture of sw x sh.
TEST(ConversionStepsTest, EveryOrientationComesOutUpright) {
    struct Case {
        int orientation;
        bool swaps;  // the upright picture is sh x sw
        wxPoint (*stored)(int x, int y, int sw, int sh);
    };
    const Case cases[] = {
        {1, false, [](int x, int y, int, int) { return wxPoint(x, y); }},
        {2, false, [](int x, int y, int sw, int) { return wxPoint(sw - 1 - x, y); }},
        {3, false, [](int x, int y, int sw, int sh) { return wxPoint(sw - 1 - x, sh - 1 - y); }},
        {4, false, [](int x, int y, int, int sh) { return wxPoint(x, sh - 1 - y); }},
        {5, true, [](int x, int y, int, int) { return wxPoint(y, x); }},
        {6, true, [](int x, int y, int, int sh) { return wxPoint(y, sh - 1 - x); }},
        {7, true, [](int x, int y, int sw, int sh) { return wxPoint(sw - 1 - y, sh - 1 - x); }},
        {8, true, [](int x, int y, int sw, int) { return wxPoint(sw - 1 - y, x); }},
    };
    const wxImage stored = MakePatternImage(5, 3, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation);
        const wxImage upright = Upright(stored, c.orientation);
        ASSERT_EQ(upright.GetSize(), c.swaps ? wxSize(3, 5) : wxSize(5, 3));
        for (int y = 0; y < upright.GetHeight(); ++y)
            for (int x = 0; x < upright.GetWidth(); ++x) {
                const wxPoint from = c.stored(x, y, 5, 3);
                ASSERT_EQ(test::PixelAt(upright, x, y), test::PixelAt(stored, from.x, from.y))
                    << "at " << x << "," << y;
                ASSERT_EQ(upright.GetAlpha(x, y), stored.GetAlpha(from.x, from.y));
            }
    }
    EXPECT_TRUE(test::SameImage(Upright(stored, 0), stored)) << "not an orientation";
    EXPECT_TRUE(test::SameImage(Upright(stored, 9), stored)) << "not an orientation";
}

}  // namespace
}  // namespace mivora

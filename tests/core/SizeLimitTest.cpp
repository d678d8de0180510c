// The size limit: real photographs at the highest quality that fits, a
// picture made smaller when even the lowest quality does not fit, PNG's
// levels and palette, and a file that cannot fit at all.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/image.h>

#include "TempDir.h"
#include "TestHelpers.h"
#include "batch/FileCommit.h"
#include "pipeline/Converter.h"
#include "pipeline/SizeLimit.h"
#include "pixels/ImageFilters.h"

namespace mivora {
namespace {

using test::ReadFileBytes;
using test::TempDir;

// A few of the system's wallpapers, JPEG photographs of 2560 x 1600 (their
// 1920x1080.jpg is a link to that), when plasma-workspace-wallpapers is
// installed (scripts/install-deps installs it).
std::vector<wxString> Photographs() {
    std::vector<wxString> found;
    for (const char* name : {"Autumn", "BytheWater", "ColdRipple"}) {
        const wxString path =
            wxString::Format("/usr/share/wallpapers/%s/contents/images/1920x1080.jpg", name);
        if (wxFileName::FileExists(path)) found.push_back(path);
    }
    return found;
}

constexpr const char* kNoPhotographs =
    "no photographs in /usr/share/wallpapers: the Debian package plasma-workspace-wallpapers "
    "(scripts/install-deps installs it) is missing";

FileResult Convert(const wxString& source, const RunSettings& base, const wxString& name,
                   const TempDir& dir) {
    RunSettings settings = base;
    settings.outFolder = dir.MakeDir("out");
    ImageFilters filters;
    return ConvertFile(source, name, settings, settings.sizeRule, filters, {});
}

long long FileSize(const wxString& path) { return static_cast<long long>(ReadFileBytes(path).size()); }

RunSettings LongEdge(int edge) {
    RunSettings settings;
    settings.sizeRule = SizeRule::Fit;
    settings.width = settings.height = edge;
    settings.filter = ResizeFilter::High;
    return settings;
}

// Within the limit at the quality reported, and that is the highest: one
// step up is over it (or it is the quality set).
TEST(SizeLimitTest, PhotographsGetTheHighestQualityThatFits) {
    const std::vector<wxString> photos = Photographs();
    if (photos.empty()) GTEST_SKIP() << kNoPhotographs;
    const struct {
        const char* what;
        int format;
        const char* name;
        long long limit;
    } cases[] = {
        {"JPEG in 120K", 1, "o.jpg", 120 * 1024},
        {"JPEG in 40KB", 1, "o.jpg", 40000},
        {"WebP in 30K", 4, "o.webp", 30 * 1024},
    };
    for (const auto& c : cases)
        for (const wxString& photo : photos) {
            SCOPED_TRACE(wxString(c.what) + " " + photo);
            TempDir dir;
            RunSettings settings = LongEdge(1200);
            settings.formatIndex = c.format;
            settings.encoders.Set("jpegQuality", 95);
            settings.maxBytes = c.limit;
            settings.minQuality = 10;  // the search itself, not its floor
            const FileResult result = Convert(photo, settings, c.name, dir);
            ASSERT_EQ(result.status, FileResult::Status::Written) << test::Joined(result);
            EXPECT_LE(FileSize(result.outputPath), c.limit);
            EXPECT_FALSE(result.shrunk);
            ASSERT_GE(result.quality, settings.minQuality);
            const int set = c.format == 1 ? 95 : 75;
            ASSERT_LE(result.quality, set);
            if (result.quality == set) continue;
            TempDir above;
            settings.maxBytes = 0;
            settings.encoders.Set(c.format == 1 ? "jpegQuality" : "webpQuality", result.quality + 1);
            const FileResult next = Convert(photo, settings, c.name, above);
            ASSERT_EQ(next.status, FileResult::Status::Written);
            EXPECT_GT(FileSize(next.outputPath), c.limit) << "quality " << result.quality + 1;
        }
}

// The floor: a limit that the search would meet at a blocky quality is met
// by a smaller picture at the floor or above, and the result says which
// quality and size were chosen.
TEST(SizeLimitTest, TheSearchStopsAtTheFloorAndMakesThePictureSmaller) {
    const std::vector<wxString> photos = Photographs();
    if (photos.empty()) GTEST_SKIP() << "no wallpapers installed";
    for (const int floor : {50, 70}) {
        SCOPED_TRACE(floor);
        TempDir dir;
        RunSettings settings = LongEdge(1600);
        settings.formatIndex = 1;
        settings.encoders.Set("jpegQuality", 95);
        settings.maxBytes = 60000;
        settings.minQuality = floor;
        const FileResult result = Convert(photos[0], settings, "o.jpg", dir);
        ASSERT_EQ(result.status, FileResult::Status::Written) << test::Joined(result);
        EXPECT_LE(FileSize(result.outputPath), 60000);
        EXPECT_GE(result.quality, floor);
        EXPECT_TRUE(result.shrunk);
        wxImage out;
        ASSERT_TRUE(out.LoadFile(result.outputPath));
        EXPECT_EQ(out.GetWidth(), result.dstWidth);
        EXPECT_EQ(out.GetHeight(), result.dstHeight);
        EXPECT_LT(out.GetWidth(), 1600);
    }
}

TEST(SizeLimitTest, APictureTooLargeAtTheLowestQualityIsMadeSmaller) {
    const std::vector<wxString> photos = Photographs();
    if (photos.empty()) GTEST_SKIP() << kNoPhotographs;
    TempDir dir;
    RunSettings settings = LongEdge(1600);
    settings.formatIndex = 1;
    settings.maxBytes = 12000;
    const FileResult result = Convert(photos[0], settings, "o.jpg", dir);
    ASSERT_EQ(result.status, FileResult::Status::Written) << test::Joined(result);
    EXPECT_TRUE(result.shrunk);
    EXPECT_LE(FileSize(result.outputPath), 12000);
    wxImage out, source;
    ASSERT_TRUE(out.LoadFile(result.outputPath));
    ASSERT_TRUE(source.LoadFile(photos[0]));
    EXPECT_LT(out.GetWidth(), 1600);
    // Still its proportions.
    EXPECT_NEAR(out.GetWidth() * static_cast<double>(source.GetHeight()) / source.GetWidth(),
                out.GetHeight(), 2.0);
}

// PNG: the level first, then a palette, then a smaller picture; a format
// without a quality (BMP) goes to a smaller picture at once.
TEST(SizeLimitTest, FormatsWithoutAQualityTryTheirVariantsThenShrink) {
    TempDir dir;
    // Pixels drawn at random from 200 colours: far smaller in a palette.
    wxImage gradient(300, 200);
    unsigned seed = 12345;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            seed = seed * 1103515245u + 12345u;
            const unsigned k = (seed >> 16) % 200;
            gradient.SetRGB(x, y, k, 255 - k, (k * 37) & 255);
        }
    const wxString source = dir.WriteImage("g.png", gradient);
    RunSettings settings;
    settings.ratio = 100;
    const long long fullSize = FileSize(Convert(source, settings, "full.png", dir).outputPath);
    settings.encoders.Set("pngColors", 256);
    const long long paletteSize = FileSize(Convert(source, settings, "palette.png", dir).outputPath);
    settings.encoders.Set("pngColors", 0);
    ASSERT_LT(paletteSize, fullSize / 2);

    const struct {
        const char* what;
        int format;
        const char* name;
        long long limit;
        bool shrunk;
    } cases[] = {
        {"PNG as it is", 0, "a.png", fullSize, false},
        {"PNG in a palette", 0, "b.png", paletteSize, false},
        {"PNG smaller", 0, "c.png", paletteSize / 3, true},
        {"BMP smaller", 2, "d.bmp", 60000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir out;
        settings.formatIndex = c.format;
        settings.maxBytes = c.limit;
        const FileResult result = Convert(source, settings, c.name, out);
        ASSERT_EQ(result.status, FileResult::Status::Written) << test::Joined(result);
        EXPECT_LE(FileSize(result.outputPath), c.limit);
        EXPECT_EQ(result.shrunk, c.shrunk);
        EXPECT_EQ(result.quality, 0);
    }
}

TEST(SizeLimitTest, AFileThatCannotFitFailsNamingTheSmallestSizeReached) {
    TempDir dir;
    const wxString source = dir.WriteImage("p.png", wxImage(64, 64));
    for (const char* name : {"o.jpg", "o.png"}) {
        SCOPED_TRACE(name);
        RunSettings settings;
        settings.formatIndex = wxString(name).EndsWith("jpg") ? 1 : 0;
        settings.maxBytes = 40;  // less than any file's headers
        const FileResult result = Convert(source, settings, name, dir);
        ASSERT_EQ(result.status, FileResult::Status::Failed);
        EXPECT_TRUE(test::Joined(result).Contains("cannot be made 40 bytes or smaller: the "
                                                  "smallest reached is"))
            << test::Joined(result);
        EXPECT_TRUE(test::Joined(result).Contains("at 1 x 1 pixels")) << test::Joined(result);
        EXPECT_FALSE(wxFileName::FileExists(result.outputPath));
    }
}

}  // namespace
}  // namespace mivora

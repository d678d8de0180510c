// Transparent sources into formats without transparency: composited onto
// white, never showing what the transparent pixels held; formats with
// transparency keep it untouched.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include "batch/FileCommit.h"
#include "pipeline/Converter.h"
#include "ImageCompare.h"
#include "pixels/Flatten.h"
#include "pixels/ImageFilters.h"
#include "TempDir.h"
#include "TestHelpers.h"

namespace mivora {
namespace {

using test::MakeImage;
using test::PixelAt;
using test::ReadFileBytes;
using test::Rgb;
using test::TempDir;

using test::Joined;

// 16 x 8 black pixels: the left half fully transparent, the right half at
// alpha 128 (blocks large enough that JPEG's 8 x 8 blocks do not mix them).
wxImage HalfAndHalf() {
    wxImage image(16, 8);
    image.SetAlpha();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            image.SetRGB(x, y, 0, 0, 0);
            image.SetAlpha(x, y, x < 8 ? 0 : 128);
        }
    return image;
}

// Converts with ratio 100, so each written pixel corresponds to one source pixel and the two
// halves are not resampled together.
class TransparencyTest : public ::testing::Test {
protected:
    FileResult Convert(const wxString& source, const wxString& name) {
        return ConvertFile(source, name, settings, SizeRule::Ratio, filters, ProtectedPaths());
    }
    void SetUp() override {
        settings.outFolder = dir.MakeDir("out");
        settings.ratio = 100;
        source = dir.WriteImage("half.png", HalfAndHalf());
    }
    TempDir dir;
    ImageFilters filters;
    RunSettings settings;
    wxString source;
};

// white * (255 - a) + black * a, over 255: 255 for a = 0, 127 for a = 128.
TEST_F(TransparencyTest, JpegAndBmpAreCompositedOntoWhite) {
    for (const char* name : {"half.bmp", "half.jpg"}) {
        SCOPED_TRACE(name);
        const FileResult result = Convert(source, name);
        ASSERT_EQ(result.status, FileResult::Status::Written) << Joined(result);
        wxImage written;
        ASSERT_TRUE(written.LoadFile(result.outputPath));
        EXPECT_FALSE(written.HasAlpha());
        // JPEG is lossy, so it gets a tolerance of 6, and BMP must match exactly. x = 3 lies in
        // the transparent half, x = 12 in the half at alpha 128, and y = 4 is the middle row.
        const int tolerance = std::string(name).find(".jpg") != std::string::npos ? 6 : 0;
        for (const auto& [x, expected] : {std::pair{3, 255}, std::pair{12, 127}}) {
            const Rgb pixel = PixelAt(written, x, 4);
            EXPECT_NEAR(pixel.r, expected, tolerance) << "x " << x;
            EXPECT_NEAR(pixel.g, expected, tolerance) << "x " << x;
            EXPECT_NEAR(pixel.b, expected, tolerance) << "x " << x;
        }
    }
}

// TIFF is the toolkit's saver's, byte for byte; PNG is our own writer's,
// which gives the toolkit's pixels and alpha in no more bytes.
TEST_F(TransparencyTest, PngAndTiffKeepTheirAlphaExactlyAsTheToolkitWritesIt) {
    const wxImage image = HalfAndHalf();
    for (const char* name : {"half.png", "half.tif"}) {
        SCOPED_TRACE(name);
        const FileResult result = Convert(source, name);
        ASSERT_EQ(result.status, FileResult::Status::Written) << Joined(result);
        // The same source image written through the test helper; the TIFF output must equal it
        // byte for byte.
        const wxString reference = dir.WriteImage(wxString("reference-") + name, image);
        const std::string written = ReadFileBytes(result.outputPath);
        const std::string expected = ReadFileBytes(reference);
        if (wxString(name) == "half.tif") {
            EXPECT_TRUE(written == expected);
            continue;
        }
        // The PNG may be smaller, but once decoded its RGB bytes (3 per pixel) and alpha bytes (1
        // per pixel) must equal the reference's.
        EXPECT_LE(written.size(), expected.size());
        wxImage ours, toolkits;
        ASSERT_TRUE(ours.LoadFile(result.outputPath, wxBITMAP_TYPE_PNG));
        ASSERT_TRUE(toolkits.LoadFile(reference, wxBITMAP_TYPE_PNG));
        ASSERT_TRUE(ours.HasAlpha() && toolkits.HasAlpha());
        const std::size_t pixels = static_cast<std::size_t>(ours.GetWidth()) * ours.GetHeight();
        ASSERT_EQ(ours.GetSize(), toolkits.GetSize());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ours.GetData()), pixels * 3),
                  std::string(reinterpret_cast<const char*>(toolkits.GetData()), pixels * 3));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ours.GetAlpha()), pixels),
                  std::string(reinterpret_cast<const char*>(toolkits.GetAlpha()), pixels));
    }
}

TEST(FlattenOntoWhiteTest, BlendsAlphaAndWhitensTheMaskColour) {
    wxImage alpha = MakeImage(3, 1, {{10, 20, 30}, {200, 100, 0}, {0, 0, 0}}, {255, 51, 0});
    FlattenOntoWhite(alpha);
    EXPECT_FALSE(alpha.HasAlpha());
    EXPECT_EQ(PixelAt(alpha, 0, 0), (Rgb{10, 20, 30}));  // opaque: unchanged
    // (200 * 51 + 255 * 204 + 127) / 255 = 244, (100 * 51 + ...) = 224, 204.
    EXPECT_EQ(PixelAt(alpha, 1, 0), (Rgb{244, 224, 204}));
    // Alpha 0 keeps none of the black, so the pixel is pure white.
    EXPECT_EQ(PixelAt(alpha, 2, 0), (Rgb{255, 255, 255}));

    // The first pixel matches the mask colour, so it turns white and the mask is dropped; the
    // other pixel is left as it is.
    wxImage masked = MakeImage(2, 1, {{255, 0, 255}, {1, 2, 3}});
    masked.SetMaskColour(255, 0, 255);
    FlattenOntoWhite(masked);
    EXPECT_FALSE(masked.HasMask());
    EXPECT_EQ(PixelAt(masked, 0, 0), (Rgb{255, 255, 255}));
    EXPECT_EQ(PixelAt(masked, 1, 0), (Rgb{1, 2, 3}));

    // JPEG and BMP are flattened onto white, while PNG and TIFF keep their transparency.
    EXPECT_TRUE(FlattensTransparency(wxBITMAP_TYPE_JPEG));
    EXPECT_TRUE(FlattensTransparency(wxBITMAP_TYPE_BMP));
    EXPECT_FALSE(FlattensTransparency(wxBITMAP_TYPE_PNG));
    EXPECT_FALSE(FlattensTransparency(wxBITMAP_TYPE_TIFF));
}

}  // namespace
}  // namespace mivora

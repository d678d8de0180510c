// WebP, HEIC and AVIF: what the program writes reads back in the libraries'
// own tools and in the program; what phones and the web produce (alpha, a
// portrait HEIC turned by its own boxes, 10-bit HEIC, animated WebP, colour
// profiles and EXIF) comes out as it looks.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/translation.h>

#include "batch/FileCommit.h"
#include "pipeline/Converter.h"
#include "HostileMetadata.h"
#include "ImageCompare.h"
#include "pixels/ImageFilters.h"
#include "formats/ImageHeader.h"
#include "ModernFixtures.h"
#include "formats/ModernFormats.h"
#include "metadata/PhotoMetadata.h"
#include "TempDir.h"
#include "TestHelpers.h"
#include "support/Translations.h"

namespace mivora {
namespace {

using namespace hostile;
using namespace modern;
using test::ReadFileBytes;
using test::TempDir;

// The program's own reading of `bytes`: header checks, then the decoder.
wxImage Load(const std::string& bytes, wxString* why = nullptr) {
    wxMemoryInputStream in(bytes.data(), bytes.size());
    wxImage image;
    wxArrayString reasons;
    wxLogNull quiet;
    const bool ok = LoadImageChecked(in, "x", image, reasons);
    if (why) *why = ok ? wxString() : reasons[0];
    return ok ? image : wxImage();
}

// The mean absolute difference of two images' colours (and alpha, where
// both have it), or 255 when their sizes differ.
double MeanDifference(const wxImage& a, const wxImage& b) {
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize()) return 255;
    const long long n = static_cast<long long>(a.GetWidth()) * a.GetHeight();
    double sum = 0;
    for (long long i = 0; i < 3 * n; ++i) sum += std::abs(a.GetData()[i] - b.GetData()[i]);
    if (a.HasAlpha() && b.HasAlpha())
        for (long long i = 0; i < n; ++i) sum += std::abs(a.GetAlpha()[i] - b.GetAlpha()[i]);
    return sum / (3.0 * n + (a.HasAlpha() && b.HasAlpha() ? n : 0));
}

// A smooth picture (lossy codecs keep it close), with an alpha ramp.
wxImage Smooth(int width, int height, bool alpha) {
    wxImage image(width, height);
    if (alpha) image.SetAlpha();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            image.SetRGB(x, y, static_cast<unsigned char>(x * 255 / width),
                         static_cast<unsigned char>(y * 255 / height), 128);
            if (alpha) image.SetAlpha(x, y, static_cast<unsigned char>(64 + x * 191 / width));
        }
    return image;
}

int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

struct WriteCase {
    const char* what;
    int formatIndex;  // 4 WebP, 5 AVIF
    bool lossless;
    bool alpha;
    double tolerance;  // mean difference from the scaled source
    const char* tool;  // the library's own decoder: %s in, %s out (PNG)
};

// Every new output format: the program's file, read by the library's own
// tool and by the program, is the scaled picture (exactly when lossless),
// alpha included.
TEST(ModernFormatsTest, WrittenFilesReadBackEverywhere) {
    const WriteCase cases[] = {
        {"WebP lossless", 4, true, false, 0, "dwebp '%s' -o '%s'"},
        {"WebP lossless with alpha", 4, true, true, 0, "dwebp '%s' -o '%s'"},
        {"WebP lossy", 4, false, false, 6, "dwebp '%s' -o '%s'"},
        {"AVIF", 5, false, false, 6, "heif-convert '%s' '%s'"},
        {"AVIF with alpha", 5, false, true, 6, "heif-convert '%s' '%s'"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const wxImage source = Smooth(64, 48, c.alpha);
        const wxString path = dir.WriteImage("in.png", source);
        RunSettings settings;
        settings.outFolder = dir.MakeDir("out");
        settings.formatIndex = c.formatIndex;
        settings.encoders.Set("webpLossless", c.lossless);
        ImageFilters filters;
        const FileResult result =
            ConvertFile(path, c.formatIndex == 4 ? "out.webp" : "out.avif", settings,
                        SizeRule::Ratio, filters, {});
        ASSERT_EQ(result.status, FileResult::Status::Written) << test::Joined(result);
        const wxImage expected = source.Scale(32, 24, wxIMAGE_QUALITY_NEAREST);

        const wxImage ours = Load(ReadFileBytes(result.outputPath));
        ASSERT_TRUE(ours.IsOk());
        EXPECT_EQ(ours.HasAlpha(), c.alpha);
        EXPECT_LE(MeanDifference(ours, expected), c.tolerance);

        const wxString back = dir.File("back.png");
        ASSERT_EQ(Shell(wxString::Format(c.tool, result.outputPath, back).ToStdString()), 0);
        wxImage theirs;
        ASSERT_TRUE(theirs.LoadFile(back, wxBITMAP_TYPE_PNG));
        EXPECT_EQ(theirs.HasAlpha(), c.alpha);
        EXPECT_LE(MeanDifference(theirs, expected), c.tolerance + 1);
    }
}

// Quality settings reach the encoders; unset gives the library's default.
TEST(ModernFormatsTest, QualityChangesTheFile) {
    const wxImage source = Smooth(96, 64, false);
    const auto size = [&source](wxBitmapType type, const char* option, int value) {
        wxImage copy = source.Copy();
        if (option) copy.SetOption(option, value);
        wxMemoryOutputStream out;
        wxArrayString log;
        EXPECT_TRUE(SaveWithMetadata(copy, type, out, {}, log));
        return out.GetLength();
    };
    EXPECT_LT(size(kBitmapTypeWebp, kOptionWebpQuality, 10), size(kBitmapTypeWebp, nullptr, 0));
    EXPECT_EQ(size(kBitmapTypeWebp, kOptionWebpQuality, 75), size(kBitmapTypeWebp, nullptr, 0));
    EXPECT_LT(size(kBitmapTypeAvif, kOptionAvifQuality, 10), size(kBitmapTypeAvif, nullptr, 0));
    EXPECT_GT(size(kBitmapTypeAvif, kOptionAvifQuality, 95), size(kBitmapTypeAvif, nullptr, 0));
}

// What phones and web pages hold: each read as a viewer shows it.
TEST(ModernFormatsTest, ReadsWhatPhonesAndTheWebWrite) {
    // Left half red, right half blue: a quarter turn clockwise puts red on
    // top.
    wxImage halves(40, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) halves.SetRGB(x, y, x < 20 ? 255 : 0, 0, x < 20 ? 0 : 255);

    HeifOptions portrait;
    portrait.orientation = heif_orientation_rotate_90_cw;
    const wxImage turned = Load(HeifBytes(halves, portrait));
    ASSERT_TRUE(turned.IsOk());
    EXPECT_EQ(turned.GetSize(), wxSize(20, 40));
    EXPECT_GT(turned.GetRed(10, 5), 200);
    EXPECT_GT(turned.GetBlue(10, 35), 200);

    const wxImage smooth = Smooth(48, 32, true);
    HeifOptions deep;
    deep.bitDepth = 10;
    const wxImage opaque = Smooth(48, 32, false);
    const wxImage tenBit = Load(HeifBytes(opaque, deep));
    ASSERT_TRUE(tenBit.IsOk());
    EXPECT_FALSE(tenBit.HasAlpha());
    EXPECT_LE(MeanDifference(tenBit, opaque), 4);

    HeifOptions av1;
    av1.codec = heif_compression_AV1;
    const wxImage avifAlpha = Load(HeifBytes(smooth, av1));
    ASSERT_TRUE(avifAlpha.IsOk());
    EXPECT_TRUE(avifAlpha.HasAlpha());
    EXPECT_LE(MeanDifference(avifAlpha, smooth), 4);

    const wxImage heicAlpha = Load(HeifBytes(smooth));
    ASSERT_TRUE(heicAlpha.IsOk());
    EXPECT_TRUE(heicAlpha.HasAlpha());
    EXPECT_LE(MeanDifference(heicAlpha, smooth), 4);

    // An animation: its first frame, on its canvas.
    const std::string still = WebpBytes(Smooth(1, 1, true));
    const wxImage first = Load(WebpAnimation(still, 3, 2, 5000));
    ASSERT_TRUE(first.IsOk());
    EXPECT_EQ(first.GetSize(), wxSize(3, 2));
    EXPECT_EQ(first.GetAlpha(2, 1), 0);  // outside the 1 x 1 frame
}

// Profiles and EXIF of the new containers go through the photographs'
// steps: carried from them, into them, and a WebP's EXIF orientation
// turns it (a HEIF's own boxes do, not its EXIF).
TEST(ModernFormatsTest, ProfilesAndExifTravel) {
    const std::string profile = RgbProfile(WidePrimaries(), 2.2);
    const wxImage picture = Smooth(40, 20, false);
    TempDir dir;
    ImageFilters filters;
    RunSettings settings;
    settings.outFolder = dir.MakeDir("out");
    settings.ratio = 100;
    const auto convert = [&](const wxString& name, const std::string& bytes, int format,
                             const wxString& outName) {
        settings.formatIndex = format;
        const FileResult result =
            ConvertFile(dir.WriteFile(name, bytes), outName, settings, SizeRule::Ratio, filters, {});
        EXPECT_EQ(result.status, FileResult::Status::Written) << test::Joined(result);
        wxArrayString warnings;
        const std::string out = ReadFileBytes(result.outputPath);
        return std::make_pair(ReadSourceMetadata(out.data(), out.size(), true, warnings),
                              Load(out));
    };

    HeifOptions withProfile;
    withProfile.icc = profile;
    withProfile.exif = ExifOrientation(6);
    const auto fromHeic = convert("p.heic", HeifBytes(picture, withProfile), 0, "p.png");
    EXPECT_EQ(fromHeic.first.iccProfile, profile);
    EXPECT_EQ(fromHeic.second.GetSize(), wxSize(40, 20));  // its EXIF does not turn it

    const std::string png =
        Encode(picture, wxBITMAP_TYPE_PNG);
    const std::string pngWithProfile = PngWith(png, PngChunk("iCCP", Iccp(ZlibStored(profile))));
    EXPECT_EQ(convert("q.png", pngWithProfile, 4, "q.webp").first.iccProfile, profile);
    EXPECT_EQ(convert("r.png", pngWithProfile, 5, "r.avif").first.iccProfile, profile);

    EmbeddedMetadata exif;
    exif.exif = ExifOrientation(6);
    settings.keepMetadata = true;
    const auto upright = convert("s.webp", WebpBytes(picture, true, exif), 4, "s.webp");
    EXPECT_EQ(upright.second.GetSize(), wxSize(20, 40));
    EXPECT_EQ(upright.first.orientation, 1);  // kept, and now says upright
    EXPECT_FALSE(upright.first.exif.empty());
    const auto keptInAvif = convert("t.webp", WebpBytes(picture, true, exif), 5, "t.avif");
    EXPECT_FALSE(keptInAvif.first.exif.empty());
    EXPECT_EQ(keptInAvif.second.GetSize(), wxSize(20, 40));
}

// A grid claiming more than the limits is refused with its size in the
// reason, in Japanese as well (the translated sentence is not cut apart).
TEST(ModernFormatsTest, AnOversizedGridIsNamedWithItsSizeInEitherLanguage) {
    const std::string grid =
        HeifGridClaiming(HeifBytes(SmallImage(41, 31)), 41, 31, 1, 1, 65535, 65535);
    ASSERT_FALSE(grid.empty());
    const auto reason = [&grid] {
        wxString why;
        EXPECT_FALSE(Load(grid, &why).IsOk());
        return why;
    };
    EXPECT_NE(reason().Find("its grid item 2 is 65535 x 65535, which exceeds"), wxNOT_FOUND);
    UseTranslations("ja");
    const wxString japanese = reason();
    wxTranslations::Set(nullptr);
    EXPECT_NE(japanese.Find(wxString::FromUTF8("グリッド項目 2 は 65535 x 65535 で、")), wxNOT_FOUND)
        << japanese;
}

}  // namespace
}  // namespace mivora

// Photographs through the whole conversion: every EXIF orientation comes out
// as the upright picture would, with every turn and mirror and both size
// rules; colour profiles are carried beside unchanged pixels or converted to
// sRGB; metadata is kept only when asked for.
#include <string>
#include <vector>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include "batch/FileCommit.h"
#include "pipeline/Converter.h"
#include "HostileMetadata.h"
#include "ImageCompare.h"
#include "pixels/ImageFilters.h"
#include "metadata/PhotoMetadata.h"
#include "TempDir.h"
#include "TestHelpers.h"

namespace mivora {
namespace {

using namespace hostile;
using test::MakePatternImage;
using test::ReadFileBytes;
using test::TempDir;

wxImage Decoded(const std::string& bytes) {
    wxMemoryInputStream in(bytes.data(), bytes.size());
    wxImage image;
    wxLogNull quiet;
    image.LoadFile(in, wxBITMAP_TYPE_ANY);
    return image;
}

SourceMetadata MetadataOf(const std::string& bytes) {
    wxArrayString warnings;
    return ReadSourceMetadata(bytes.data(), bytes.size(), true, warnings);
}

class PhotographsTest : public ::testing::Test {
protected:
    void SetUp() override { settings.outFolder = dir.MakeDir("out"); }
    // The bytes written for `bytes` stored as `name`.
    std::string Convert(const wxString& name, const std::string& bytes,
                        SizeRule mode = SizeRule::Ratio) {
        const wxString source = dir.WriteFile(name, bytes);
        const wxString outName = "out-" + name.BeforeLast('.') + "." +
                                 wxString(settings.formatIndex == 1   ? "jpg"
                                          : settings.formatIndex == 2 ? "bmp"
                                          : settings.formatIndex == 3 ? "tif"
                                                                      : "png");
        const FileResult result = ConvertFile(source, outName, settings, mode, filters, {});
        EXPECT_EQ(result.status, FileResult::Status::Written) << test::Joined(result);
        return ReadFileBytes(result.outputPath);
    }

    TempDir dir;
    RunSettings settings;
    ImageFilters filters;
};

// The stored picture of an upright one for each orientation: the stored
// pixel a viewer shows at upright position (x, y), as the EXIF values define.
wxImage Stored(const wxImage& upright, int orientation) {
    const int w = upright.GetWidth(), h = upright.GetHeight();
    const bool swaps = orientation >= 5;
    const int sw = swaps ? h : w, sh = swaps ? w : h;
    wxImage stored(sw, sh);
    stored.SetAlpha();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int fx = x, fy = y;
            switch (orientation) {
                case 2: fx = sw - 1 - x; break;
                case 3: fx = sw - 1 - x, fy = sh - 1 - y; break;
                case 4: fy = sh - 1 - y; break;
                case 5: fx = y, fy = x; break;
                case 6: fx = y, fy = sh - 1 - x; break;
                case 7: fx = sw - 1 - y, fy = sh - 1 - x; break;
                case 8: fx = sw - 1 - y, fy = x; break;
            }
            stored.SetRGB(fx, fy, upright.GetRed(x, y), upright.GetGreen(x, y),
                          upright.GetBlue(x, y));
            stored.SetAlpha(fx, fy, upright.GetAlpha(x, y));
        }
    return stored;
}

TEST_F(PhotographsTest, EveryOrientationConvertsAsTheUprightPictureDoes) {
    const wxImage upright = MakePatternImage(8, 6, true);
    const std::string uprightPng = Encode(upright, wxBITMAP_TYPE_PNG);
    struct Size {
        SizeRule mode;
        int ratio;
    };
    settings.width = 3;
    settings.height = 5;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const wxImage stored = Stored(upright, orientation);
        const std::string storedPng = Encode(stored, wxBITMAP_TYPE_PNG);
        const std::string exif = ExifOrientation(static_cast<unsigned>(orientation));
        const std::string tagged = PngWith(storedPng, PngChunk("eXIf", exif));
        // Some writers start the chunk with a JPEG's "Exif\0\0".
        const std::string prefixed =
            PngWith(storedPng, PngChunk("eXIf", std::string("Exif\0\0", 6) + exif));
        for (const int option : {0, 4, 5, 6}) {
            for (const Size size : {Size{SizeRule::Ratio, 50}, Size{SizeRule::Ratio, 100},
                                    Size{SizeRule::Exact, 0}}) {
                SCOPED_TRACE(testing::Message() << "orientation " << orientation << ", option "
                                                << option << ", ratio " << size.ratio);
                settings.colorIndex = option;
                settings.ratio = size.ratio ? size.ratio : 50;
                settings.autoOrient = true;
                const std::string expected = Convert("upright.png", uprightPng, size.mode);
                EXPECT_EQ(Convert("tagged.png", tagged, size.mode), expected);
                EXPECT_EQ(Convert("prefixed.png", prefixed, size.mode), expected);
                // Without the step the picture is converted as stored.
                settings.autoOrient = false;
                EXPECT_EQ(Convert("tagged.png", tagged, size.mode),
                          Convert("stored.png", storedPng, size.mode));
            }
        }
    }
}

// A profile goes into every output format that holds one, beside the pixels
// the conversion gives without it; --srgb (and BMP, which holds none)
// converts the pixels with LittleCMS instead and writes no profile.
TEST_F(PhotographsTest, ProfilesAreCarriedOrTheColoursConvertedToSrgb) {
    const wxImage picture = MakePatternImage(40, 30);
    const std::string profile = RgbProfile(WidePrimaries(), 2.2);
    const std::string jpeg = Encode(picture, wxBITMAP_TYPE_JPEG);
    const std::string png = Encode(picture, wxBITMAP_TYPE_PNG);
    struct Source {
        const char* name;
        std::string plain, withProfile;
    };
    const Source sources[] = {
        {"photo.jpg", jpeg, JpegWith(jpeg, Concat(IccChain(profile, 1000)))},
        {"photo.png", png, PngWith(png, PngChunk("iCCP", Iccp(ZlibStored(profile))))},
        {"photo.tif", TiffFile(picture), TiffFile(picture, {Undefined(34675, profile)})},
    };
    // sRGB by LittleCMS itself, perceptual with black-point compensation.
    const auto srgb = [&](wxImage image) {
        cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
        cmsHPROFILE out = cmsCreate_sRGBProfile();
        cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL,
                                             cmsFLAGS_BLACKPOINTCOMPENSATION);
        cmsDoTransform(t, image.GetData(), image.GetData(),
                       static_cast<cmsUInt32Number>(image.GetWidth() * image.GetHeight()));
        cmsDeleteTransform(t);
        cmsCloseProfile(in);
        cmsCloseProfile(out);
        return image;
    };
    for (const Source& source : sources) {
        for (const int format : {0, 1, 3, 2}) {  // PNG, JPEG, TIFF, BMP
            SCOPED_TRACE(testing::Message() << source.name << " to format " << format);
            settings.formatIndex = format;
            settings.srgb = false;
            const std::string plain = Convert(wxString("plain-") + source.name, source.plain);
            const std::string carried = Convert(wxString("icc-") + source.name, source.withProfile);
            if (format == 2) {
                EXPECT_TRUE(test::SameRgb(Decoded(carried), srgb(Decoded(plain))))
                    << "a BMP holds no profile: its colours are converted";
                continue;
            }
            EXPECT_EQ(MetadataOf(carried).iccProfile, profile);
            EXPECT_TRUE(test::SameImage(Decoded(carried), Decoded(plain)));

            settings.srgb = true;
            const std::string converted = Convert(wxString("srgb-") + source.name, source.withProfile);
            EXPECT_TRUE(MetadataOf(converted).iccProfile.empty());
            if (format != 1) {  // JPEG is lossy again after the conversion
                EXPECT_TRUE(test::SameRgb(Decoded(converted), srgb(Decoded(plain))));
            }
        }
    }
}

// EXIF with a date, a GPS position and orientation 6: by default none of it
// reaches the output; kept, the date does, the orientation says 1 (the
// picture was turned) and the pixel dimensions are the output's.
TEST_F(PhotographsTest, MetadataIsKeptOnlyWhenAskedWithTheOrientationMended) {
    TiffIfd ifd0{{Short(274, 6), Pointer(0x8769, 1), Pointer(0x8825, 2)}};
    TiffIfd exifIfd{{Ascii(0x9003, "2026:12:16 12:34:56")}};
    TiffIfd gpsIfd{{Ascii(1, "N")}};
    const std::string source = JpegWith(Encode(MakePatternImage(40, 20), wxBITMAP_TYPE_JPEG),
                                        ExifSegment(Tiff({ifd0, exifIfd, gpsIfd})));
    settings.formatIndex = 1;
    const std::string plain = Convert("default.jpg", source);
    EXPECT_TRUE(MetadataOf(plain).exif.empty()) << "no EXIF, so no GPS position, by default";
    EXPECT_EQ(Decoded(plain).GetSize(), wxSize(10, 20)) << "turned upright, then 50 %";

    settings.keepMetadata = true;
    const std::string kept = Convert("kept.jpg", source);
    const SourceMetadata metadata = MetadataOf(kept);
    EXPECT_EQ(metadata.orientation, 1);
    Exiv2::ExifData exif;
    ASSERT_FALSE(metadata.exif.empty());
    Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(metadata.exif.data()),
                              static_cast<std::uint32_t>(metadata.exif.size()));
    const auto date = exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
    ASSERT_NE(date, exif.end());
    EXPECT_EQ(date->toString(), "2026:12:16 12:34:56");
    const auto width = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension"));
    ASSERT_NE(width, exif.end());
    EXPECT_EQ(width->toLong(), 10);
}

}  // namespace
}  // namespace mivora

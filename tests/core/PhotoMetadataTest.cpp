// Photographs as they look: the orientation read from each format turns the
// toolkit's decoded pixels upright, the colour profile is carried beside
// pixels that stay exactly as they were (or converted to sRGB as LittleCMS
// converts them), the kept EXIF, XMP and IPTC describe the output, and every
// hostile class of metadata is dropped with a warning while the file itself
// still decodes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <lcms2.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

// exiv2 0.27 hands out its images and streams as std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include "pipeline/ConversionSteps.h"
#include "HostileMetadata.h"
#include "ImageCompare.h"
#include "metadata/PhotoMetadata.h"
#include "batch/ParallelBatch.h"
#include "batch/SourceList.h"
#include "TempDir.h"

namespace mivora {
namespace {

using namespace hostile;
using test::SameAlpha;
using test::SameImage;
using test::SameRgb;

constexpr wxBitmapType kJpeg = wxBITMAP_TYPE_JPEG, kPng = wxBITMAP_TYPE_PNG,
                       kTiff = wxBITMAP_TYPE_TIFF;

// Silences the toolkit's log for the call, so a source the decoder rejects comes back as an image
// whose IsOk() is false instead of logging an error.
wxImage Decode(const std::string& bytes, wxBitmapType type) {
    wxLogNull quiet;
    wxMemoryInputStream in(bytes.data(), bytes.size());
    wxImage image;
    image.LoadFile(in, type);
    return image;
}

// Appends any warnings to the caller's list rather than clearing it, so one list can collect the
// warnings of several reads and attaches, as the profile test does.
SourceMetadata Read(const std::string& bytes, bool withBlocks, wxArrayString& warnings) {
    return ReadSourceMetadata(bytes.data(), bytes.size(), withBlocks, warnings);
}

// Joins messages one per line; the tests use it both as failure text and as one string to search
// with Contains.
wxString All(const wxArrayString& messages) {
    wxString all;
    for (const wxString& message : messages) all += message + "\n";
    return all;
}

// exiv2's reading of a copy of `bytes`.
Exiv2::Image::AutoPtr Exiv2Open(const std::string& bytes) {
    // Writing into a MemIo hands exiv2 its own copy of the bytes, so the caller's string is left
    // as it was; metadata is read before returning so the EXIF, XMP, IPTC and profile accessors
    // are filled.
    Exiv2::BasicIo::AutoPtr io(new Exiv2::MemIo);
    io->write(reinterpret_cast<const Exiv2::byte*>(bytes.data()), static_cast<long>(bytes.size()));
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
    image->readMetadata();
    return image;
}

std::string Exiv2Profile(const std::string& bytes) {
    Exiv2::Image::AutoPtr image = Exiv2Open(bytes);
    const Exiv2::DataBuf* profile = image->iccProfile();
    // The size is clamped at zero before the cast so a negative DataBuf size cannot become a huge
    // std::size_t.
    return std::string(reinterpret_cast<const char*>(profile->pData_),
                       static_cast<std::size_t>(std::max(0L, profile->size_)));
}

// The value of `key` as text; "(none)" when absent.
template <typename Data, typename Key>
std::string ValueOf(const Data& data, const char* key) {
    // Builds the typed key from its text and looks it up, so one template serves EXIF, XMP and
    // IPTC data alike.
    const auto it = data.findKey(Key(key));
    return it == data.end() ? "(none)" : it->toString();
}
std::string Exif(const Exiv2::ExifData& d, const char* key) {
    return ValueOf<Exiv2::ExifData, Exiv2::ExifKey>(d, key);
}
std::string Xmp(const Exiv2::XmpData& d, const char* key) {
    return ValueOf<Exiv2::XmpData, Exiv2::XmpKey>(d, key);
}
std::string Iptc(const Exiv2::IptcData& d, const char* key) {
    return ValueOf<Exiv2::IptcData, Exiv2::IptcKey>(d, key);
}

// The largest difference of any channel of any pixel; 1000 when the sizes differ.
int MaxDifference(const wxImage& a, const wxImage& b) {
    // Only the packed RGB bytes are compared; alpha is ignored. For a 48 x 32 image that is 4608
    // bytes. 1000 is more than any single channel can differ, so a size mismatch fails every
    // tolerance used below.
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize()) return 1000;
    int most = 0;
    const std::size_t n = static_cast<std::size_t>(a.GetWidth()) * a.GetHeight() * 3;
    for (std::size_t i = 0; i < n; ++i)
        most = std::max(most, std::abs(a.GetData()[i] - b.GetData()[i]));
    return most;
}

// 3 x 2 flat blocks of 16 x 16 pixels in six distinct greys: every turn of
// it differs from every other, and JPEG, with no colour to subsample, keeps
// it nearly exact.
wxImage Blocks() {
    // The grey is (row * 3 + column) * 50 for block row 0..1 and column 0..2, giving 0, 50, 100 on
    // top and 150, 200, 250 below, all within a byte.
    wxImage image(48, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            const unsigned char grey = static_cast<unsigned char>((y / 16 * 3 + x / 16) * 50);
            image.SetRGB(x, y, grey, grey, grey);
        }
    return image;
}

// The orientation whose turn undoes that of `orientation`.
int Inverse(int orientation) {
    // Index 0 is a filler. Orientations 1 to 5 and 7 undo themselves, while 6 and 8 are quarter
    // turns in opposite directions and undo each other, so Inverse(6) is 8. Anything outside 1..8
    // maps to 1, no turn.
    static const int inverse[] = {1, 1, 2, 3, 4, 5, 8, 7, 6};
    return orientation >= 1 && orientation <= 8 ? inverse[orientation] : 1;
}

TEST(PhotoMetadataTest, OrientationTurnsEachFormatsDecodedPixelsUpright) {
    const wxImage upright = Blocks();
    // Each row stores the pixels turned by the inverse of its tag, so applying the tag's turn must
    // give Blocks() back. Tags 0 and 9 are out of range and must read as 1.
    const struct {
        wxBitmapType format;
        int tag;   // -1: no EXIF at all
        int left;  // the turn the decoded pixels still need
    } rows[] = {
        {kJpeg, 3, 3}, {kJpeg, 5, 5}, {kJpeg, 6, 6}, {kJpeg, 8, 8},
        {kJpeg, -1, 1}, {kJpeg, 0, 1}, {kJpeg, 9, 1},
        {kPng, 2, 2}, {kPng, 6, 6}, {kPng, 7, 7},
        // The toolkit's TIFF decoder flips by the tag itself, and for 5 to 8
        // only flips.
        {kTiff, 1, 1}, {kTiff, 2, 1}, {kTiff, 3, 1}, {kTiff, 4, 1},
        {kTiff, 5, 5}, {kTiff, 6, 7}, {kTiff, 7, 5}, {kTiff, 8, 7},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "format " << row.format << ", orientation " << row.tag);
        // A tag of -1, 0 or 9 has Inverse 1, so those files store the upright pixels unchanged.
        const wxImage stored = Upright(upright, Inverse(row.tag));
        // Without a tag the EXIF is empty, and the JPEG gets no EXIF segment at all.
        const std::string exif =
            row.tag >= 0 ? ExifOrientation(static_cast<unsigned>(row.tag)) : "";
        std::string file;
        // Tag 274 is the TIFF Orientation tag, written straight into the TIFF's own directory
        // rather than as a separate EXIF block.
        if (row.format == kJpeg)
            file = JpegWith(Encode(stored, kJpeg), exif.empty() ? "" : ExifSegment(exif));
        else if (row.format == kPng)
            file = PngWith(Encode(stored, kPng), PngChunk("eXIf", exif));
        else
            file = TiffFile(stored, {Short(274, static_cast<unsigned>(row.tag))});
        wxArrayString warnings;
        const SourceMetadata meta = Read(file, false, warnings);
        EXPECT_EQ(meta.orientation, row.left);
        EXPECT_TRUE(warnings.empty()) << All(warnings);
        // JPEG is lossy, so up to 8 per channel is allowed; PNG and TIFF must match exactly after
        // the turn that remains.
        EXPECT_LE(MaxDifference(Upright(Decode(file, row.format), meta.orientation), upright),
                  row.format == kJpeg ? 8 : 0);
    }
}

TEST(PhotoMetadataTest, ProfileIsReadAndCarriedBesideUnchangedPixels) {
    const std::string wide = RgbProfile(WidePrimaries(), 2.2);
    const std::string large = LargeProfile(24576);
    // Each JPEG APP2 segment carries at most 65519 bytes of profile after its length and ICC
    // header, so more than twice that needs three segments.
    ASSERT_GT(large.size(), 2 * 65519u);  // three APP2 segments in a JPEG
    const wxImage picture = SmallImage(7, 5);
    const std::string jpeg = Encode(picture, kJpeg), png = Encode(picture, kPng);
    // A chain of 200 segments stored last to first: their numbers, not
    // their places, give the order.
    std::vector<std::string> backwards = IccChainOf(wide, 200);
    // Reversing the list puts the last numbered segment first in the file, so a reader that joins
    // segments in file order instead of by sequence number yields the wrong profile.
    std::reverse(backwards.begin(), backwards.end());
    const struct {
        const char* what;
        wxBitmapType from;
        std::string source;
        wxBitmapType to;
        // Held by reference; `wide` and `large` outlive the rows.
        const std::string& profile;
    } rows[] = {
        {"JPEG to JPEG", kJpeg, JpegWith(jpeg, Concat(IccChain(wide, 65519))), kJpeg, wide},
        {"JPEG of 200 segments stored backwards to PNG", kJpeg, JpegWith(jpeg, Concat(backwards)),
         kPng, wide},
        {"PNG to JPEG of three segments", kPng,
         PngWith(png, PngChunk("iCCP", Iccp(ZlibStored(large)))), kJpeg, large},
        {"TIFF to PNG", kTiff, TiffFile(picture, {Undefined(34675, wide)}), kPng, wide},
        {"PNG to TIFF", kPng, PngWith(png, PngChunk("iCCP", Iccp(ZlibStored(wide)))), kTiff, wide},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        wxArrayString warnings;
        const SourceMetadata meta = Read(row.source, false, warnings);
        EXPECT_TRUE(meta.iccProfile == row.profile) << meta.iccProfile.size() << " bytes read";
        // The output is re-encoded from decoded pixels, so it starts with no profile, and `before`
        // fixes its pixels so that attaching can be shown not to alter them.
        std::string out = Encode(Decode(row.source, row.from), row.to);
        const wxImage before = Decode(out, row.to);
        ASSERT_TRUE(before.IsOk());
        EXPECT_TRUE(AttachMetadata(out, row.to, meta, AttachOptions(), warnings));
        EXPECT_TRUE(SameRgb(Decode(out, row.to), before));
        // The profile is checked twice: once as exiv2 reads the output and once as this program's
        // own reader reads it back.
        EXPECT_TRUE(Exiv2Profile(out) == row.profile);
        EXPECT_TRUE(Read(out, false, warnings).iccProfile == row.profile);
        // Warnings accumulate over the read, the attach and the re-read, so this checks that none
        // of the three warned.
        EXPECT_TRUE(warnings.empty()) << All(warnings);
    }
}

// Checks ConvertToSrgb against a transform built directly with LittleCMS, perceptual intent with
// black point compensation, on the same image.
TEST(PhotoMetadataTest, ConvertToSrgbIsLittleCmsTransformAndLeavesAlpha) {
    const std::string wide = RgbProfile(WidePrimaries(), 2.2);
    const wxImage original = test::MakePatternImage(64, 48, true);
    wxImage converted = original.Copy();
    wxArrayString warnings;
    ASSERT_TRUE(ConvertToSrgb(converted, wide, warnings));
    EXPECT_TRUE(warnings.empty()) << All(warnings);

    cmsHPROFILE from =
        cmsOpenProfileFromMem(wide.data(), static_cast<cmsUInt32Number>(wide.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // TYPE_RGB_8 matches the toolkit's packed RGB buffer; alpha lives in a separate buffer, which
    // is why the transform cannot touch it.
    cmsHTRANSFORM transform = cmsCreateTransform(
        from, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, cmsFLAGS_BLACKPOINTCOMPENSATION);
    ASSERT_TRUE(transform);
    wxImage expected = original.Copy();
    // 64 * 48 is the pixel count, not the byte count; LittleCMS steps three bytes per pixel
    // itself.
    cmsDoTransform(transform, original.GetData(), expected.GetData(), 64 * 48);
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(from);
    EXPECT_TRUE(SameRgb(converted, expected));
    // Guards against a wide profile that happens to change nothing, which would make the equality
    // above prove little.
    EXPECT_FALSE(SameRgb(converted, original));
    EXPECT_TRUE(SameAlpha(converted, original));

    // From linear light: a middle grey of 128 is 188 in sRGB.
    wxImage grey(2, 1);
    grey.SetRGB(wxRect(0, 0, 2, 1), 128, 128, 128);
    // With gamma 1.0, 128 / 255 is about 0.502 linear light; the sRGB curve gives 1.055 *
    // 0.502^(1/2.4) - 0.055, about 0.737, which is 188 out of 255.
    ASSERT_TRUE(ConvertToSrgb(grey, RgbProfile(SrgbPrimaries(), 1.0), warnings));
    for (unsigned char c : {grey.GetRed(1, 0), grey.GetGreen(1, 0), grey.GetBlue(1, 0)})
        EXPECT_NEAR(c, 188, 1);

    // Each kind of unusable profile must make ConvertToSrgb return false with exactly one warning
    // and leave every pixel and alpha value as it was.
    for (const std::string& unusable :
         {GreyProfile(), ProfileWithBrokenTagTable(wide), ProfileClaiming(wide, 1u << 30),
          std::string("not a profile")}) {
        wxImage image = original.Copy();
        wxArrayString said;
        EXPECT_FALSE(ConvertToSrgb(image, unusable, said));
        EXPECT_EQ(said.size(), 1u) << All(said);
        EXPECT_TRUE(SameImage(image, original));
    }
}

// A sideways photograph (orientation 6) as a camera writes it: EXIF with a
// make, the date, a position, its dimensions and a thumbnail, XMP with its
// own orientation, dimensions and a title, IPTC with a caption.
std::string CameraJpeg(const wxImage& stored) {
    const std::string bytes = Encode(stored, kJpeg);
    Exiv2::Image::AutoPtr image = Exiv2Open(bytes);
    // The dimensions recorded are those of the stored pixels, not of the upright picture.
    const long w = stored.GetWidth(), h = stored.GetHeight();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Make"] = "Mivora Test";
    exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(6);
    exif["Exif.Image.ImageWidth"] = static_cast<std::uint32_t>(w);
    exif["Exif.Image.ImageLength"] = static_cast<std::uint32_t>(h);
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:06 07:08:09";
    exif["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(w);
    exif["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(h);
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    exif["Exif.GPSInfo.GPSLatitude"] = "35/1 41/1 0/1";
    const std::string thumbnail = Encode(SmallImage(4, 3), kJpeg);
    Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumbnail.data()),
                                            static_cast<long>(thumbnail.size()));
    Exiv2::XmpData& xmp = image->xmpData();
    // The lang qualifier is given in exiv2's text form; exiv2 reads it back quoted, as the later
    // check on the title shows.
    xmp["Xmp.dc.title"] = "lang=x-default A test";
    xmp["Xmp.tiff.Orientation"] = "6";
    xmp["Xmp.exif.PixelXDimension"] = std::to_string(w);
    image->iptcData()["Iptc.Application2.Caption"] = "A caption";
    // writeMetadata rewrites the memory IO, so it must come before the seek and the read that take
    // the whole file back out.
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf all = io.read(io.size());
    return std::string(reinterpret_cast<const char*>(all.pData_),
                       static_cast<std::size_t>(all.size_));
}

TEST(PhotoMetadataTest, KeptBlocksDescribeTheOutput) {
    // Blocks are stored turned by Inverse(6), so that tag 6 from CameraJpeg makes them upright
    // again.
    const std::string source = CameraJpeg(Upright(Blocks(), Inverse(6)));
    wxArrayString warnings;
    const SourceMetadata meta = Read(source, true, warnings);
    EXPECT_TRUE(warnings.empty()) << All(warnings);
    ASSERT_EQ(meta.orientation, 6);
    ASSERT_FALSE(meta.exif.empty());
    ASSERT_FALSE(meta.xmp.empty());
    ASSERT_FALSE(meta.iptc.empty());
    const wxImage decoded = Decode(source, kJpeg);

    const struct {
        wxBitmapType format;
        bool turned;
    } rows[] = {{kJpeg, true}, {kPng, true}, {kTiff, true}, {kJpeg, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "format " << row.format << (row.turned ? ", turned" : ""));
        std::string out =
            Encode(row.turned ? Upright(decoded, meta.orientation) : decoded, row.format);
        const wxImage before = Decode(out, row.format);
        AttachOptions options;
        options.blocks = true;
        options.turned = row.turned;
        ASSERT_TRUE(AttachMetadata(out, row.format, meta, options, warnings));
        EXPECT_TRUE(warnings.empty()) << All(warnings);
        // Attaching metadata must not change the decoded pixels of the written output.
        EXPECT_TRUE(SameRgb(Decode(out, row.format), before));

        Exiv2::Image::AutoPtr image = Exiv2Open(out);
        const Exiv2::ExifData& exif = image->exifData();
        const std::string width = std::to_string(before.GetWidth());
        const std::string height = std::to_string(before.GetHeight());
        // Both the EXIF and the XMP orientation must agree with the pixels actually written.
        const std::string orientation = row.turned ? "1" : "6";
        EXPECT_EQ(Exif(exif, "Exif.Image.Make"), "Mivora Test");
        EXPECT_EQ(Exif(exif, "Exif.Photo.DateTimeOriginal"), "2024:05:06 07:08:09");
        EXPECT_EQ(Exif(exif, "Exif.GPSInfo.GPSLatitude"), "35/1 41/1 0/1");
        EXPECT_EQ(Exif(exif, "Exif.Image.Orientation"), orientation);
        EXPECT_EQ(Exif(exif, "Exif.Photo.PixelXDimension"), width);
        EXPECT_EQ(Exif(exif, "Exif.Photo.PixelYDimension"), height);
        EXPECT_EQ(Exif(exif, "Exif.Image.ImageWidth"), width);
        EXPECT_EQ(Exif(exif, "Exif.Image.ImageLength"), height);
        // An empty copy means the source's thumbnail was not kept; it would show the old pixels.
        EXPECT_EQ(Exiv2::ExifThumbC(exif).copy().size_, 0);
        const Exiv2::XmpData& xmp = image->xmpData();
        EXPECT_EQ(Xmp(xmp, "Xmp.dc.title"), "lang=\"x-default\" A test");
        EXPECT_EQ(Xmp(xmp, "Xmp.tiff.Orientation"), orientation);
        EXPECT_EQ(Xmp(xmp, "Xmp.exif.PixelXDimension"), width);
        EXPECT_EQ(Iptc(image->iptcData(), "Iptc.Application2.Caption"), "A caption");
    }

    // Not asked to keep them: the file as the saver wrote it, no position in it.
    std::string plain = Encode(decoded, kJpeg);
    const std::string saved = plain;
    // With default options blocks are off, and this source has no profile, so nothing is added and
    // the bytes stay exactly as encoded.
    EXPECT_TRUE(AttachMetadata(plain, kJpeg, meta, AttachOptions(), warnings));
    EXPECT_TRUE(plain == saved);
    // The GPS position must not slip into an output that did not ask to keep its metadata.
    EXPECT_EQ(Exif(Exiv2Open(plain)->exifData(), "Exif.GPSInfo.GPSLatitude"), "(none)");

    // A TIFF's EXIF is its own directory: the tags of its strips and its
    // profile stay behind, the profile going to the output's own place.
    const std::string wide = RgbProfile(WidePrimaries(), 2.2);
    // Tag 0x010F is the TIFF Make tag and 34675 holds the embedded ICC profile.
    const std::string tiff =
        TiffFile(Blocks(), {Ascii(0x010F, "Mivora Test"), Undefined(34675, wide)});
    const SourceMetadata fromTiff = Read(tiff, true, warnings);
    std::string out = Encode(Decode(tiff, kTiff), kJpeg);
    AttachOptions both;
    both.blocks = true;
    ASSERT_TRUE(AttachMetadata(out, kJpeg, fromTiff, both, warnings));
    EXPECT_TRUE(warnings.empty()) << All(warnings);
    const Exiv2::Image::AutoPtr image = Exiv2Open(out);
    const Exiv2::ExifData& exif = image->exifData();
    EXPECT_EQ(Exif(exif, "Exif.Image.Make"), "Mivora Test");
    // The TIFF directory that serves as its EXIF also holds the layout tags of its own pixels and
    // its profile; none of these may be copied into the JPEG's EXIF.
    for (const char* gone : {"Exif.Image.StripOffsets", "Exif.Image.BitsPerSample",
                             "Exif.Image.InterColorProfile", "Exif.Image.PlanarConfiguration"})
        EXPECT_EQ(Exif(exif, gone), "(none)") << gone;
    // The profile is written to the JPEG's own profile segments instead, where exiv2 finds it.
    EXPECT_TRUE(Exiv2Profile(out) == wide);
}

// A name template's {date} is the date the photograph was taken, which only
// its worker reads, and {w} x {h} the output's upright size; a dry run names
// it the same from the header.
TEST(PhotoMetadataTest, TheDateTakenAndTheOutputSizeNameTheOutput) {
    // The same sideways camera JPEG is used here, so its DateTimeOriginal is the only source of
    // the date.
    const std::string bytes = CameraJpeg(Upright(Blocks(), Inverse(6)));
    wxArrayString warnings;
    EXPECT_EQ(Read(bytes, true, warnings).dateTaken, "2024:05:06 07:08:09");
    mivora::test::TempDir dir;
    wxArrayString sources;
    sources.Add(dir.WriteFile("photo.jpg", bytes));
    mivora::RunSettings settings;
    settings.outFolder = dir.MakeDir("out");
    // The format part turns the EXIF date 2024:05:06 into 20240506 in the name.
    settings.nameTemplate = "{date:%Y%m%d}_{w}x{h}";
    for (const bool dry : {true, false}) {
        mivora::ParallelOptions options;
        options.jobs = 1;
        options.dryRun = dry;
        const mivora::BatchSummary summary =
            mivora::RunParallelBatch(sources, settings, mivora::BatchHooks(), options);
        ASSERT_EQ(summary.results.size(), 1u);
        EXPECT_EQ(summary.results[0].outName, "20240506_24x16.png") << (dry ? "dry" : "real");
        // A dry run must report the same name but write nothing.
        EXPECT_EQ(mivora::test::FileExists(dir.File("out/20240506_24x16.png")), !dry);
    }
    // Outputs that share one decode read the date as well: each is named by
    // it, and the one that keeps it as its time gets the time a run of its
    // own gives.
    mivora::RunSettings kept = settings;
    kept.keepDates = 2;  // the date taken
    kept.outFolder = dir.MakeDir("alone");
    mivora::ParallelOptions options;
    options.jobs = 1;
    // A run of this output alone gives the reference modification time for an output dated by its
    // date taken.
    mivora::RunParallelBatch(sources, kept, mivora::BatchHooks(), options);
    kept.outFolder = dir.MakeDir("kept");
    const std::vector<mivora::RunSettings> outputs = {settings, kept};
    // Both outputs come from one decode of the source, and the shared reading must give both of
    // them the date.
    const mivora::BatchSummary both = mivora::RunParallelBatch(
        mivora::SourceList(sources), outputs, mivora::BatchHooks(), options);
    EXPECT_EQ(both.written, 2u);
    const auto modified = [&dir](const char* name) {
        struct stat info {};
        return stat(dir.File(name).utf8_str(), &info) == 0 ? info.st_mtime : -1;
    };
    EXPECT_TRUE(mivora::test::FileExists(dir.File("out/20240506_24x16.png")));
    // The kept output's time must equal that of the solo run, and the plain one's must differ,
    // since it is not dated.
    EXPECT_EQ(modified("kept/20240506_24x16.png"), modified("alone/20240506_24x16.png"));
    EXPECT_NE(modified("kept/20240506_24x16.png"), modified("out/20240506_24x16.png"));
}

// Metadata read only to name or date an output is not written, so its
// damage is not the output's: a damaged XMP block warns where the metadata
// is kept, and nowhere else, in a run of one output or of several.
TEST(PhotoMetadataTest, DamagedBlocksWarnOnlyWhereTheyAreWritten) {
    std::string file;
    // Finds the hostile file whose XMP fails to parse, so its damage can be traced to the outputs
    // that write it.
    for (const HostileMetadataClass& row : HostileMetadataClasses())
        if (std::string(row.what) == "XMP that does not parse") file = row.file;
    ASSERT_FALSE(file.empty());
    mivora::test::TempDir dir;
    wxArrayString sources;
    sources.Add(dir.WriteFile("photo.jpg", file));
    struct Case {
        const char* title;
        const char* name;
        bool keepMetadata;
        int keepDates;
        bool warns;
    };
    const Case cases[] = {
        {"named by its date", "{date}_{name}", false, 0, false},
        {"dated by its date taken", "{name}", false, 2, false},
        {"named by its date, metadata kept", "{date}_{name}", true, 0, true},
        {"metadata kept", "{name}", true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        mivora::RunSettings settings;
        settings.outFolder = dir.MakeDir(c.title);
        settings.nameTemplate = c.name;
        settings.keepMetadata = c.keepMetadata;
        settings.keepDates = c.keepDates;
        // Every case, dry or real, must count one written output, and only the cases that keep
        // metadata may mention XMP.
        for (const bool dry : {false, true}) {
            mivora::ParallelOptions options;
            options.jobs = 1;
            options.dryRun = dry;
            const mivora::BatchSummary summary =
                mivora::RunParallelBatch(sources, settings, mivora::BatchHooks(), options);
            ASSERT_EQ(summary.results.size(), 1u);
            EXPECT_EQ(summary.written, 1u);
            EXPECT_EQ(All(summary.results[0].messages).Contains("XMP"), c.warns)
                << All(summary.results[0].messages);
        }
    }
    // Two outputs of one decode: only the one that keeps the blocks warns.
    mivora::RunSettings named;
    named.outFolder = dir.MakeDir("named");
    named.nameTemplate = "{date}_{name}";
    mivora::RunSettings kept = named;
    kept.outFolder = dir.MakeDir("kept");
    kept.keepMetadata = true;
    mivora::ParallelOptions options;
    options.jobs = 1;
    const mivora::BatchSummary both = mivora::RunParallelBatch(
        mivora::SourceList(sources), std::vector<mivora::RunSettings>{named, kept},
        mivora::BatchHooks(), options);
    ASSERT_EQ(both.results.size(), 2u);
    // Results follow the order of the outputs vector: index 0 is `named`, index 1 is `kept`.
    EXPECT_FALSE(All(both.results[0].messages).Contains("XMP")) << All(both.results[0].messages);
    EXPECT_TRUE(All(both.results[1].messages).Contains("XMP")) << All(both.results[1].messages);
}

TEST(PhotoMetadataTest, AttachLeavesTheFileAloneWithNothingToAddOrWhenItCannot) {
    SourceMetadata meta;
    meta.iccProfile = RgbProfile(WidePrimaries(), 2.2);
    meta.exif = ExifOrientation(6);
    AttachOptions none;
    // `none` turns the profile off and leaves blocks at their default, which the other options set
    // explicitly, so nothing is asked for.
    none.profile = false;
    AttachOptions all;
    all.blocks = true;
    const std::string jpeg = Encode(SmallImage(7, 5), kJpeg);
    const struct {
        const char* what;
        std::string file;
        wxBitmapType format;
        const SourceMetadata& meta;
        const AttachOptions& options;
        bool done;
    } rows[] = {
        {"BMP holds no metadata", Encode(SmallImage(7, 5), wxBITMAP_TYPE_BMP), wxBITMAP_TYPE_BMP,
         meta, all, true},
        {"nothing asked for", jpeg, kJpeg, meta, none, true},
        {"nothing to add", jpeg, kJpeg, SourceMetadata(), all, true},
        {"not a JPEG", "not a JPEG at all", kJpeg, meta, all, false},
        {"a PNG cut short", Encode(SmallImage(7, 5), kPng).substr(0, 20), kPng, meta, all, false},
        {"not a TIFF", std::string("II*\0not a TIFF at all", 21), kTiff, meta, all, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string file = row.file;
        wxArrayString warnings;
        EXPECT_EQ(AttachMetadata(file, row.format, row.meta, row.options, warnings), row.done);
        EXPECT_TRUE(file == row.file);
        EXPECT_EQ(warnings.size(), row.done ? 0u : 1u) << All(warnings);
    }
}

// What is written to standard error while it is alive.
class StderrCapture {
public:
    // The stderr descriptor is duplicated so it can be restored later. stdio's buffer is flushed
    // before descriptor 2 is pointed at the temporary file, so earlier output does not land in the
    // capture.
    StderrCapture() : m_file(std::tmpfile()), m_saved(dup(2)) {
        std::fflush(stderr);
        dup2(fileno(m_file), 2);
    }
    // Restores stderr first, so nothing is written to descriptor 2 while the temporary file is
    // being closed.
    ~StderrCapture() {
        Restore();
        std::fclose(m_file);
    }
    // Restores stderr before reading, so everything buffered has reached the file and any test
    // output that follows goes to the real stderr. The text is read through the FILE, from its
    // start.
    std::string Text() {
        Restore();
        std::string text;
        std::rewind(m_file);
        for (int c; (c = std::fgetc(m_file)) != EOF;) text += static_cast<char>(c);
        return text;
    }

private:
    // Safe to call twice: after the first call, m_saved is -1 and the call returns at once.
    void Restore() {
        if (m_saved < 0) return;
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
    }
    std::FILE* m_file;
    int m_saved;
};

TEST(PhotoMetadataTest, HostileMetadataIsDroppedWithAWarningAndTheFileStillDecodes) {
    for (const HostileMetadataClass& row : HostileMetadataClasses()) {
        SCOPED_TRACE(row.what);
        for (bool withBlocks : {true, false}) {
            wxArrayString warnings;
            StderrCapture stderrText;
            const SourceMetadata meta = Read(row.file, withBlocks, warnings);
            // Nothing may be printed to stderr, for example by exiv2, while a hostile file is
            // read.
            EXPECT_EQ(stderrText.Text(), "");
            // Every class must leave the metadata at its defaults: orientation 1, no profile, and
            // no blocks.
            EXPECT_EQ(meta.orientation, 1);
            EXPECT_TRUE(meta.iccProfile.empty());
            EXPECT_TRUE(meta.exif.empty() && meta.xmp.empty() && meta.iptc.empty());
            // XMP and IPTC are not even looked at without blocks.
            const std::string warning = row.warning;
            if (!withBlocks && (warning == "XMP" || warning == "IPTC")) {
                EXPECT_TRUE(warnings.empty()) << All(warnings);
                continue;
            }
            // Otherwise there is exactly one warning, and it names the class of metadata that was
            // dropped.
            ASSERT_EQ(warnings.size(), 1u) << All(warnings);
            EXPECT_TRUE(warnings[0].Contains(row.warning)) << warnings[0];
        }
        // Dropping the metadata must not stop the toolkit from decoding the pixels.
        EXPECT_TRUE(Decode(row.file, row.format).IsOk());
    }
}

}  // namespace
}  // namespace mivora

#pragma GCC diagnostic pop

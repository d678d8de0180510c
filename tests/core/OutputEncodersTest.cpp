// Our own encoders, read back by their formats' own tools: JPEG with its
// settings shown by the markers, palette PNG and GIF with their palettes,
// JPEG XL (and a JPEG recompressed into it, recovered byte for byte), the
// resolution fields and the outputs' dates.
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <exiv2/exiv2.hpp>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "HostileFiles.h"
#include "ImageCompare.h"
#include "TempDir.h"
#include "TestHelpers.h"
#include "batch/FileCommit.h"
#include "batch/ParallelBatch.h"
#include "formats/ImageHeader.h"
#include "formats/JpegWriter.h"
#include "formats/JxlFormat.h"
#include "pipeline/Converter.h"
#include "pixels/ImageFilters.h"
#include "pixels/Quantise.h"
#include "settings/Units.h"

namespace mivora {
namespace {

using test::ReadFileBytes;
using test::TempDir;

// The shell's output is discarded, and std::system's status is returned; the tests treat only 0 as
// success.
int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A picture of smooth gradients and some detail, as a photograph has.
wxImage Photo(int width, int height, bool alpha = false) {
    wxImage image(width, height);
    if (alpha) image.SetAlpha();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The ripple swings up to ±40 and adds detail on top of the gradients. The clamps keep
            // red and blue within 0..255; at x=0, y=0 the ripple is 0, so the pixel is (0, 0,
            // 128).
            const int ripple = static_cast<int>(40 * std::sin(x * 0.21) * std::cos(y * 0.17));
            image.SetRGB(x, y, static_cast<unsigned char>(std::clamp(x * 255 / width + ripple, 0, 255)),
                         static_cast<unsigned char>(y * 255 / height),
                         static_cast<unsigned char>(std::clamp(128 - ripple, 0, 255)));
            // The columns x < width/3 are fully transparent and the rest are opaque. For a width
            // of 80 that is x < 26, the same split the GIF test checks index by index.
            if (alpha) image.SetAlpha(x, y, static_cast<unsigned char>(x < width / 3 ? 0 : 255));
        }
    return image;
}

// Only colour counts here; alpha is ignored. Images that are invalid or differ in size score 255,
// so they fail any tolerance below it.
double MeanDifference(const wxImage& a, const wxImage& b) {
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize()) return 255;
    const long long n = 3LL * a.GetWidth() * a.GetHeight();
    double sum = 0;
    for (long long i = 0; i < n; ++i) sum += std::abs(a.GetData()[i] - b.GetData()[i]);
    return sum / n;
}

// Comparison is byte for byte: RGB first, then whether both have alpha, then the alpha planes. n/3
// is the number of pixels.
bool SamePixels(const wxImage& a, const wxImage& b) {
    if (a.GetSize() != b.GetSize()) return false;
    const std::size_t n = 3u * a.GetWidth() * a.GetHeight();
    if (std::memcmp(a.GetData(), b.GetData(), n) != 0) return false;
    if (a.HasAlpha() != b.HasAlpha()) return false;
    return !a.HasAlpha() || std::memcmp(a.GetAlpha(), b.GetAlpha(), n / 3) == 0;
}

// The bytes go through the program's checked loader with logging silenced. A refused file yields
// an invalid wxImage rather than an error.
wxImage Decode(const std::string& bytes) {
    wxMemoryInputStream in(bytes.data(), bytes.size());
    wxImage image;
    wxArrayString reasons;
    wxLogNull quiet;
    return LoadImageChecked(in, "x", image, reasons) ? image : wxImage();
}

// Converts `source` (a file) with `settings` into `name` in a new folder.
FileResult Convert(const wxString& source, RunSettings settings, const wxString& name,
                   const TempDir& dir) {
    // `settings` is taken by value, so setting outFolder to a new "out" folder in `dir` never
    // leaks into the caller's settings.
    settings.outFolder = dir.MakeDir("out");
    ImageFilters filters;
    return ConvertFile(source, name, settings, settings.sizeRule, filters, {});
}

// ---- JPEG: the segments before the first scan, and the scans.

// A scan header: its components' indices in the frame, the band Ss ... Se,
// and the successive approximation bits Ah, Al.
struct JpegScan {
    // Components hold 0-based indices. ss and se are the first and last coefficient of the band.
    // ah and al are the bit positions before and after this scan.
    std::vector<int> components;
    int ss, se, ah, al;
    bool operator==(const JpegScan& o) const {
        return components == o.components && ss == o.ss && se == o.se && ah == o.ah && al == o.al;
    }
};

std::ostream& operator<<(std::ostream& out, const JpegScan& scan) {
    for (int c : scan.components) out << c << ' ';
    return out << scan.ss << '-' << scan.se << ' ' << scan.ah << ' ' << scan.al;
}

struct JpegLayout {
    // The frame markers are recorded in file order, so a writer that emitted two frames would show
    // both here.
    std::vector<unsigned> frames;  // SOF markers (0xC0 baseline, 0xC2 progressive)
    unsigned lumaSampling = 0;     // the first component's factors, 0xHV
    // Every 0xFF 0xDA pair in the file is counted, including headers too short to parse.
    int scans = 0;
    std::vector<JpegScan> scanHeaders;
    bool standardTables = false;   // the DHT holds the standard luminance DC table
    int densityUnit = -1, xDensity = -1, yDensity = -1;  // JFIF APP0
};

// The parse runs in two passes. The first walks the marker segments from offset 2, just past SOI.
// Each length counts its own two bytes but not the marker, so the next segment starts at at + 2 +
// length; this pass stops at the first SOS. The second pass finds every scan header by its marker
// alone.
JpegLayout Layout(const std::string& jpeg) {
    JpegLayout layout;
    static const unsigned char kStandardDcBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(jpeg[i]); };
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && byte(at) == 0xFF) {
        const unsigned marker = byte(at + 1);
        const std::size_t length = byte(at + 2) << 8 | byte(at + 3);
        const std::size_t body = at + 4;
        if (marker == 0xDA) break;
        if (marker == 0xC0 || marker == 0xC2) {
            layout.frames.push_back(marker);
            // In SOF the bytes are precision, height (2), width (2), component count, then the
            // first component's id; body + 7 is that component's sampling byte. So 0x22 means H=2,
            // V=2 (4:2:0), 0x21 means 4:2:2 and 0x11 means 4:4:4.
            layout.lumaSampling = byte(body + 7);
        }
        if (marker == 0xC4 && byte(body) == 0x00)  // class 0 (DC), table 0
            layout.standardTables = std::memcmp(jpeg.data() + body + 1, kStandardDcBits, 16) == 0;
        if (marker == 0xE0 && jpeg.compare(body, 5, std::string("JFIF\0", 5)) == 0) {
            // In the JFIF body the 5-byte identifier and 2-byte version come first, then the unit
            // byte at 7 and two big-endian densities at 8 and 10.
            layout.densityUnit = byte(body + 7);
            layout.xDensity = byte(body + 8) << 8 | byte(body + 9);
            layout.yDensity = byte(body + 10) << 8 | byte(body + 11);
        }
        at += 2 + length;
    }
    // Entropy-coded data stuffs every 0xFF, so a 0xFFDA is a scan header.
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (byte(i) != 0xFF || byte(i + 1) != 0xDA) continue;
        ++layout.scans;
        if (i + 5 >= jpeg.size()) continue;
        // Byte i+4 is the component count, because the segment length sits at i+2..i+3. Each
        // component takes two bytes (id, tables), and Ss, Se and the Ah/Al byte follow. For
        // example, `01 01 00 00 3F 00` is one component with id 1 and band 0..63.
        const std::size_t n = byte(i + 4), tail = i + 5 + 2 * n;
        if (tail + 2 >= jpeg.size()) continue;
        JpegScan scan{{}, byte(tail), byte(tail + 1), byte(tail + 2) >> 4, byte(tail + 2) & 15};
        // Component ids less one, so ids 1, 2, 3 become indices 0, 1, 2.
        for (std::size_t k = 0; k < n; ++k) scan.components.push_back(byte(i + 5 + 2 * k) - 1);
        layout.scanHeaders.push_back(scan);
    }
    return layout;
}

std::string WriteJpegBytes(const wxImage& image, const JpegWriteOptions& options) {
    wxMemoryOutputStream out;
    wxString error;
    // A failed write is reported here, and the bytes written so far, possibly none, are still
    // returned.
    EXPECT_TRUE(WriteJpeg(image, options, out, error)) << error;
    std::string bytes(static_cast<std::size_t>(out.GetLength()), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

TEST(JpegWriterTest, WithTheToolkitsSettingsItWritesTheToolkitsBytes) {
    const wxImage image = Photo(97, 61);
    // Quality 0 leaves the toolkit's option unset and sets no quality in the options either. So
    // every case, default quality included, must produce identical bytes from our writer and
    // wxImage's JPEG handler.
    for (int quality : {0, 40, 92}) {
        wxImage copy = image.Copy();
        if (quality > 0) copy.SetOption(wxIMAGE_OPTION_QUALITY, quality);
        JpegWriteOptions options;
        options.quality = quality;
        EXPECT_EQ(WriteJpegBytes(image, options), hostile::Encode(copy, wxBITMAP_TYPE_JPEG))
            << "quality " << quality;
    }
}

TEST(JpegWriterTest, TheMarkersShowEachSetting) {
    const wxImage image = Photo(160, 120);
    const std::string baseline = WriteJpegBytes(image, {});
    const struct {
        const char* what;
        JpegWriteOptions options;
        unsigned frame, sampling;
        bool progressive, standardTables;
    } cases[] = {
        {"defaults", {}, 0xC0, 0x22, false, true},
        {"optimised tables", {0, false, true}, 0xC0, 0x22, false, false},
        {"progressive", {0, true, false}, 0xC2, 0x22, true, false},
        {"4:4:4", {0, false, false, JpegSubsampling::S444}, 0xC0, 0x11, false, true},
        {"4:2:2", {0, false, false, JpegSubsampling::S422}, 0xC0, 0x21, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = WriteJpegBytes(image, c.options);
        const JpegLayout layout = Layout(bytes);
        EXPECT_EQ(layout.frames, std::vector<unsigned>{c.frame});
        EXPECT_EQ(layout.lumaSampling, c.sampling);
        EXPECT_EQ(layout.scans > 1, c.progressive) << layout.scans << " scans";
        EXPECT_EQ(layout.standardTables, c.standardTables);
        EXPECT_EQ(layout.densityUnit, 0);  // no resolution asked for: an aspect ratio
        // The tables and the scans change the coding only, not the pixels.
        if (c.options.subsampling == JpegSubsampling::Default) {
            EXPECT_TRUE(SamePixels(Decode(bytes), Decode(baseline)));
            if (!c.standardTables) {
                EXPECT_LT(bytes.size(), baseline.size());
            }
        }
    }
}

// The progressive scans as the writer's script lays them out, at a
// quality where the luminance leaves out one bit and one where it leaves
// out two; the coefficients are those of the toolkit's baseline file, so
// libjpeg and ImageMagick decode both to the same pixels.
TEST(JpegWriterTest, TheProgressiveScansFollowTheScriptAndDecodeAsTheBaseline) {
    TempDir dir;
    const wxImage image = Photo(160, 120);
    for (int quality : {75, 90}) {
        SCOPED_TRACE(quality);
        // At quality 75 the luminance AC bands hold back one low bit (al 1); at 90 they hold back
        // two (al 2).
        const int al = quality >= 90 ? 2 : 1;
        // Both DC scans are sent in full: luminance alone, then the two chroma components
        // together. Each component then gets coefficients 1 and 2 as scans of their own. Luminance
        // sends bands 3, 4-8, 9-20 and 21-63 without the low bits, chroma sends 3-8 and 9-63 in
        // full, and refinement scans over 3-63 finally add the held-back bits one at a time. For
        // al=2 those are Ah2 Al1, then Ah1 Al0.
        std::vector<JpegScan> expected = {{{0}, 0, 0, 0, 0}, {{1, 2}, 0, 0, 0, 0}};
        for (int c : {0, 1, 2}) {
            expected.push_back({{c}, 1, 1, 0, 0});
            expected.push_back({{c}, 2, 2, 0, 0});
        }
        for (const auto& band : {std::pair<int, int>{3, 3}, {4, 8}, {9, 20}, {21, 63}})
            expected.push_back({{0}, band.first, band.second, 0, al});
        for (int c : {1, 2}) {
            expected.push_back({{c}, 3, 8, 0, 0});
            expected.push_back({{c}, 9, 63, 0, 0});
        }
        for (int bit = al; bit > 0; --bit) expected.push_back({{0}, 3, 63, bit, bit - 1});

        JpegWriteOptions options;
        options.quality = quality;
        options.progressive = true;
        const std::string bytes = WriteJpegBytes(image, options);
        // Writing twice must give the same bytes, so the script and tables cannot depend on
        // anything that varies between runs.
        EXPECT_EQ(bytes, WriteJpegBytes(image, options)) << "the same bytes every time";
        const JpegLayout layout = Layout(bytes);
        EXPECT_EQ(layout.frames, std::vector<unsigned>{0xC2});
        EXPECT_EQ(layout.scanHeaders, expected);
        // Every bit of every coefficient of every component is sent.
        int bits[3][64];
        for (auto& component : bits)
            for (int& b : component) b = -1;
        for (const JpegScan& scan : layout.scanHeaders)
            for (int c : scan.components)
                for (int k = scan.ss; k <= scan.se; ++k) bits[c][k] = scan.al;
        for (const auto& component : bits)
            for (int b : component) EXPECT_EQ(b, 0);

        wxImage copy = image.Copy();
        copy.SetOption(wxIMAGE_OPTION_QUALITY, quality);
        // The baseline is written by the toolkit at the same quality. The progressive file must be
        // smaller than it yet decode to identical pixels, both here and in ImageMagick.
        const std::string baseline = hostile::Encode(copy, wxBITMAP_TYPE_JPEG);
        EXPECT_LT(bytes.size(), baseline.size());
        EXPECT_TRUE(SamePixels(Decode(bytes), Decode(baseline)));
        const std::string ours = dir.WriteFile("progressive.jpg", bytes).ToStdString();
        const std::string theirs = dir.WriteFile("baseline.jpg", baseline).ToStdString();
        // identify prints the interlace mode and the size, and the shell's test succeeds only if
        // they read "JPEG 160x120".
        EXPECT_EQ(Shell("test \"$(identify -format '%[interlace] %wx%h' '" + ours +
                        "')\" = 'JPEG 160x120'"),
                  0)
            << "ImageMagick reads a progressive JPEG of 160 x 120";
        EXPECT_EQ(Shell("compare -metric AE '" + ours + "' '" + theirs + "' null:"), 0)
            << "ImageMagick finds a differing pixel";
    }
}

// ---- palettes

// A palette PNG's PLTE entry count and whether it has tRNS.
int PaletteEntries(const std::string& png, bool* transparency = nullptr) {
    // The search takes the first "PLTE" in the file. The four bytes before a chunk type are its
    // big-endian data length, and each palette entry takes three bytes, so a length of 12 means 4
    // entries.
    const std::size_t plte = png.find("PLTE");
    if (transparency) *transparency = png.find("tRNS") != std::string::npos;
    if (plte == std::string::npos || plte < 4) return 0;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(png[i]); };
    return static_cast<int>((b(plte - 4) << 24 | b(plte - 3) << 16 | b(plte - 2) << 8 | b(plte - 1)) / 3);
}

TEST(PalettePngTest, FewColoursLoseNothingAndManyAreReduced) {
    TempDir dir;
    // Four colours, one of them half transparent.
    wxImage few(30, 20);
    few.SetAlpha();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            // The picture cycles through four colours in tiles 8 pixels wide and 5 high. Only k=2
            // has blue, and only k=3 has an alpha of 128, so the palette needs partial
            // transparency.
            const int k = (x / 8 + y / 5) % 4;
            few.SetRGB(x, y, k * 60, 255 - k * 60, k == 2 ? 255 : 0);
            few.SetAlpha(x, y, k == 3 ? 128 : 255);
        }
    RunSettings settings;
    settings.ratio = 100;
    // A limit of 16 with only four colours present must give a 4-entry palette, a tRNS chunk and
    // the exact source pixels back.
    settings.encoders.Set("pngColors", 16);
    FileResult result = Convert(dir.WriteImage("few.png", few), settings, "few.png", dir);
    ASSERT_EQ(result.status, FileResult::Status::Written) << test::Joined(result);
    const std::string bytes = ReadFileBytes(result.outputPath);
    bool transparency = false;
    EXPECT_EQ(PaletteEntries(bytes, &transparency), 4);
    EXPECT_TRUE(transparency);
    EXPECT_TRUE(SamePixels(Decode(bytes), few));

    // A photograph in at most 32 colours, dithered or not: close to it, and
    // dithering changes the pixels.
    const wxString photo = dir.WriteImage("photo.png", Photo(120, 90));
    settings.encoders.Set("pngColors", 32);
    std::string dithered[2];
    for (int i = 0; i < 2; ++i) {
        // Dithering is 0 on the first pass and 100 on the second. Each pass writes into its own
        // TempDir, so the second output never lands beside the first.
        settings.encoders.Set("ditherPercent", 100 * i);
        TempDir out;
        result = Convert(photo, settings, "p.png", out);
        ASSERT_EQ(result.status, FileResult::Status::Written) << test::Joined(result);
        dithered[i] = ReadFileBytes(result.outputPath);
        const int entries = PaletteEntries(dithered[i]);
        EXPECT_GE(entries, 2);
        EXPECT_LE(entries, 32);
        EXPECT_LT(MeanDifference(Decode(dithered[i]), Photo(120, 90)), 16);
    }
    EXPECT_FALSE(SamePixels(Decode(dithered[0]), Decode(dithered[1])));
}

TEST(GifWriterTest, GiflibReadsThePaletteAndTheTransparentColour) {
    TempDir dir;
    const wxImage source = Photo(80, 50, true);  // its left third transparent
    RunSettings settings;
    settings.ratio = 100;
    // Format 6 writes GIF, which is why the output is named out.gif.
    settings.formatIndex = 6;
    const FileResult result = Convert(dir.WriteImage("in.png", source), settings, "out.gif", dir);
    ASSERT_EQ(result.status, FileResult::Status::Written) << test::Joined(result);

    int error = 0;
    GifFileType* gif = DGifOpenFileName(result.outputPath.fn_str(), &error);
    ASSERT_NE(gif, nullptr) << GifErrorString(error);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    EXPECT_EQ(gif->SWidth, 80);
    EXPECT_EQ(gif->SHeight, 50);
    ASSERT_EQ(gif->ImageCount, 1);
    ASSERT_NE(gif->SColorMap, nullptr);
    EXPECT_LE(gif->SColorMap->ColorCount, 256);
    GraphicsControlBlock gcb;
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, 0, &gcb), GIF_OK);
    // A transparent index must be declared in the graphics control block.
    ASSERT_GE(gcb.TransparentColor, 0);
    const GifByteType* raster = gif->SavedImages[0].RasterBits;
    int wrong = 0;
    std::set<int> used;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 80; ++x) {
            const int index = raster[y * 80 + x];
            used.insert(index);
            // Every pixel in the left third (x < 26) must use the transparent index, and no other
            // pixel may. More than 16 distinct indices shows the photograph kept a real palette.
            if ((index == gcb.TransparentColor) != (x < 80 / 3)) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(used.size(), 16u);
    DGifCloseFile(gif, &error);

    // The program reads it back: the opaque part close to the source.
    wxImage back = Decode(ReadFileBytes(result.outputPath));
    ASSERT_TRUE(back.IsOk());
    // The compared area starts one column past the transparent third: x from 27, 53 columns wide,
    // up to x = 79.
    const wxRect opaque(80 / 3 + 1, 0, 80 - 80 / 3 - 1, 50);
    EXPECT_LT(MeanDifference(back.GetSubImage(opaque), source.GetSubImage(opaque)), 10);
}

// ---- JPEG XL

struct JxlCase {
    const char* what;
    bool lossless, alpha;
    int quality;
    // The tolerance is a mean colour difference; lossless cases ignore it and require exact pixels
    // instead.
    double tolerance;
};

TEST(JxlFormatTest, WrittenFilesReadBackInDjxlAndHere) {
    const JxlCase cases[] = {
        {"lossless", true, false, 0, 0},
        {"lossless with alpha", true, true, 0, 0},
        {"default quality", false, false, 0, 4},
        {"quality 40", false, false, 40, 10},
    };
    for (const JxlCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const wxImage source = Photo(64, 48, c.alpha);
        RunSettings settings;
        settings.ratio = 100;
        // Format 7 writes JPEG XL. A jxlQuality of 0 is the "default quality" case.
        settings.formatIndex = 7;
        settings.encoders.Set("jxlLossless", c.lossless);
        settings.encoders.Set("jxlQuality", c.quality);
        const FileResult result = Convert(dir.WriteImage("in.png", source), settings, "o.jxl", dir);
        ASSERT_EQ(result.status, FileResult::Status::Written) << test::Joined(result);
        const wxImage ours = Decode(ReadFileBytes(result.outputPath));
        ASSERT_TRUE(ours.IsOk());
        EXPECT_EQ(ours.HasAlpha(), c.alpha);
        const wxString back = dir.File("back.png");
        ASSERT_EQ(Shell(("djxl '" + result.outputPath + "' '" + back + "'").ToStdString()), 0);
        wxImage theirs;
        ASSERT_TRUE(theirs.LoadFile(back, wxBITMAP_TYPE_PNG));
        if (c.lossless) {
            EXPECT_TRUE(SamePixels(ours, source));
            EXPECT_TRUE(SamePixels(theirs, source));
        } else {
            EXPECT_LE(MeanDifference(ours, source), c.tolerance);
            EXPECT_LE(MeanDifference(theirs, source), c.tolerance);
        }
    }
}

TEST(JxlFormatTest, CjxlFilesAreRead) {
    TempDir dir;
    const wxImage source = Photo(50, 40);
    const wxString png = dir.WriteImage("in.png", source);
    const wxString jxl = dir.File("in.jxl");
    // cjxl's distance 0 is lossless, so the program's PNG output must match the source exactly.
    ASSERT_EQ(Shell(("cjxl -d 0 '" + png + "' '" + jxl + "'").ToStdString()), 0);
    RunSettings settings;
    settings.ratio = 100;
    const FileResult result = Convert(jxl, settings, "out.png", dir);
    ASSERT_EQ(result.status, FileResult::Status::Written) << test::Joined(result);
    EXPECT_TRUE(SamePixels(Decode(ReadFileBytes(result.outputPath)), source));
}

std::string WithDateTaken(const std::string& jpeg, const char* taken, const char* offset) {
    // The JPEG is opened from memory through Exiv2, and DateTimeOriginal is set, plus
    // OffsetTimeOriginal when `offset` is given. The whole rewritten file is then read back from
    // the start of the same I/O.
    Exiv2::BasicIo::AutoPtr io(new Exiv2::MemIo);
    io->write(reinterpret_cast<const Exiv2::byte*>(jpeg.data()), static_cast<long>(jpeg.size()));
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
    image->readMetadata();
    image->exifData()["Exif.Photo.DateTimeOriginal"] = taken;
    if (offset) image->exifData()["Exif.Photo.OffsetTimeOriginal"] = offset;
    image->writeMetadata();
    Exiv2::BasicIo& out = image->io();
    out.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf all = out.read(out.size());
    return std::string(reinterpret_cast<const char*>(all.pData_), static_cast<std::size_t>(all.size_));
}

// A JPEG with nothing changed is stored as libjxl's recompression (djxl
// gives the very file back); a change, or metadata that would be left out,
// encodes the pixels instead.
TEST(JxlFormatTest, AJpegWithNothingChangedIsRecoverableByteForByte) {
    const std::string plain = hostile::Encode(Photo(64, 48), wxBITMAP_TYPE_JPEG);
    const std::string withExif = WithDateTaken(plain, "2021:01:02 03:04:05", nullptr);
    const struct {
        const char* what;
        // The references point at `plain` and `withExif`, which outlive the loop.
        const std::string& jpeg;
        int ratio;
        bool keepMetadata, recompressed;
    } cases[] = {
        {"nothing changed", plain, 100, false, true},
        {"scaled", plain, 50, false, false},
        {"EXIF that is not kept", withExif, 100, false, false},
        {"EXIF kept", withExif, 100, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        RunSettings settings;
        settings.ratio = c.ratio;
        settings.formatIndex = 7;
        settings.encoders.Set("jxlLossless", true);
        settings.keepMetadata = c.keepMetadata;
        const FileResult result = Convert(dir.WriteFile("in.jpg", c.jpeg), settings, "o.jxl", dir);
        ASSERT_EQ(result.status, FileResult::Status::Written) << test::Joined(result);
        const wxString back = dir.File("back.jpg");
        const bool rebuilt =
            Shell(("djxl '" + result.outputPath + "' '" + back + "'").ToStdString()) == 0 &&
            ReadFileBytes(back) == c.jpeg;
        EXPECT_EQ(rebuilt, c.recompressed);
        // Whichever path the writer took, the program must still decode the result.
        EXPECT_TRUE(Decode(ReadFileBytes(result.outputPath)).IsOk());
    }
}

// ---- resolution

// The resolution each format's own reader sees in an output written at 300 dpi.
TEST(ResolutionTest, EveryFormatWithAPlaceHoldsTheDpi) {
    const struct {
        const char* what;
        int format;
        bool progressive;
        int pngColors;
        const char* name;
    } cases[] = {
        {"JPEG", 1, false, 0, "o.jpg"},
        {"progressive JPEG", 1, true, 0, "o.jpg"},
        {"PNG", 0, false, 0, "o.png"},
        {"palette PNG", 0, false, 16, "o.png"},
        {"TIFF", 3, false, 0, "o.tif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        RunSettings settings;
        settings.ratio = 100;
        settings.formatIndex = c.format;
        settings.encoders.Set("jpegProgressive", c.progressive);
        settings.encoders.Set("pngColors", c.pngColors);
        settings.dpi = 300;
        const FileResult result =
            Convert(dir.WriteImage("in.png", Photo(40, 30)), settings, c.name, dir);
        ASSERT_EQ(result.status, FileResult::Status::Written) << test::Joined(result);
        const std::string bytes = ReadFileBytes(result.outputPath);
        if (c.format == 1) {
            const JpegLayout layout = Layout(bytes);
            // Unit 1 in JFIF is dots per inch.
            EXPECT_EQ(layout.densityUnit, 1);
            EXPECT_EQ(layout.xDensity, 300);
            EXPECT_EQ(layout.yDensity, 300);
            continue;
        }
        if (c.format == 0) {
            // pHYs: 11811 pixels a metre both ways, unit 1 (the metre).
            const std::size_t at = bytes.find("pHYs");
            ASSERT_NE(at, std::string::npos);
            // The 9 bytes after "pHYs" are X and Y as big-endian 32-bit counts, then the unit
            // byte. 300 dpi divided by 0.0254 m is 11811.02, stored as 11811.
            EXPECT_EQ(bytes.substr(at + 4, 9), std::string("\0\0\x2e\x23\0\0\x2e\x23\x01", 9));
            continue;
        }
        wxImage back;
        // TIFF is checked through the toolkit's own reader, with the unit in inches.
        ASSERT_TRUE(back.LoadFile(result.outputPath, wxBITMAP_TYPE_TIFF));
        EXPECT_EQ(back.GetOptionInt(wxIMAGE_OPTION_RESOLUTIONX), 300);
        EXPECT_EQ(back.GetOptionInt(wxIMAGE_OPTION_RESOLUTIONY), 300);
        EXPECT_EQ(back.GetOptionInt(wxIMAGE_OPTION_RESOLUTIONUNIT), wxIMAGE_RESOLUTION_INCHES);
    }
}

// ---- dates

long long ModifiedSeconds(const wxString& path) {
    struct stat info;
    // -1 when stat fails, so a missing output fails every comparison with a real time.
    return stat(path.fn_str(), &info) == 0 ? static_cast<long long>(info.st_mtim.tv_sec) : -1;
}

void SetModified(const wxString& path, long long seconds) {
    // UTIME_OMIT leaves the access time alone, and only the modification time is set.
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.fn_str(), times, 0), 0);
}

// The source's modification time, or its date taken, in this process and
// in a worker process.
TEST(KeepDatesTest, OutputsGetTheSourcesTimeOrTheDateTaken) {
    TempDir dir;
    const std::string jpeg = hostile::Encode(Photo(40, 30), wxBITMAP_TYPE_JPEG);
    const wxString plain = dir.WriteFile("plain.jpg", jpeg);
    const wxString tokyo = dir.WriteFile("tokyo.jpg", WithDateTaken(jpeg, "2020:05:17 10:20:30", "+09:00"));
    const long long fixed = 1500000000;  // 2017-07-14
    SetModified(plain, fixed);
    SetModified(tokyo, fixed);
    std::tm taken{};
    // 2020-05-17 10:20:30 at +09:00 is 01:20:30 UTC. tm_year counts from 1900 and tm_mon from 0,
    // and timegm reads the fields as UTC.
    taken.tm_year = 120, taken.tm_mon = 4, taken.tm_mday = 17, taken.tm_hour = 1, taken.tm_min = 20,
    taken.tm_sec = 30;
    const long long tokyoTaken = static_cast<long long>(timegm(&taken));

    for (bool inWorkers : {false, true}) {
        SCOPED_TRACE(inWorkers ? "in workers" : "in this process");
        for (int keep : {0, 1, 2}) {
            SCOPED_TRACE(keep);
            TempDir out;
            RunSettings settings;
            settings.outFolder = out.Path();
            // keepDates 0 stamps outputs with the current time. 1 copies the source's modification
            // time. 2 uses the date taken, with its offset applied, and falls back to the source's
            // time when there is none.
            settings.keepDates = keep;
            wxArrayString sources;
            sources.Add(plain);
            sources.Add(tokyo);
            const BatchSummary summary = test::RunHereOrInWorkers(inWorkers, sources, settings);
            ASSERT_EQ(summary.written, 2u);
            // With default settings the outputs are named "s_" plus the source's stem plus ".png".
            const long long plainTime = ModifiedSeconds(out.File("s_plain.png"));
            const long long tokyoTime = ModifiedSeconds(out.File("s_tokyo.png"));
            if (keep == 0) {
                // "Written now" means more than 100000 seconds after the fixed source time.
                EXPECT_GT(plainTime, fixed + 100000);  // written now
                continue;
            }
            EXPECT_EQ(plainTime, fixed);  // no date taken: the source's time
            EXPECT_EQ(tokyoTime, keep == 2 ? tokyoTaken : fixed);
        }
    }
}

// ---- sizes as written

TEST(UnitsTest, ByteSizesAndPrintLengths) {
    const struct {
        const char* text;
        long long bytes;  // 0: refused
    } sizes[] = {
        // K and M are the decimal ones, as a form that says 500 KB means.
        {"500K", 500000},   {"500k", 500000},     {"2M", 2000000}, {"800KB", 800000},
        {"500Ki", 512000},  {"500KiB", 512000},   {"2Mi", 2097152}, {"2mib", 2097152},
        {"1.5MB", 1500000}, {"150000", 150000},   {"10B", 10},     {"2 KiB", 2048},
        {"1Gi", 1073741824}, {"1024Gi", 1LL << 40},
        {"0", 0},           {"-5K", 0},           {"K", 0},        {"5X", 0},
        {"1.2.3M", 0},      {"", 0},              {"2000G", 0},    {"5i", 0},
    };
    for (const auto& c : sizes) {
        long long bytes = 0;
        // Success must match whether a size is expected: every entry of 0 has to be refused, and
        // every accepted one must give exactly its byte count.
        EXPECT_EQ(ParseByteSize(c.text, bytes), c.bytes > 0) << c.text;
        if (c.bytes > 0) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
    // The length is converted to inches at the given dpi and rounded. 10 cm is 10 / 2.54 × 300 =
    // 1181.1, so 1181, and 100 mm is the same length. 15 cm is 1771.65, so 1772. 4 in is exactly
    // 1200. Unparseable text gives 0.
    EXPECT_EQ(PrintLengthPixels("10", PrintUnit::Centimetre, 300), 1181);
    EXPECT_EQ(PrintLengthPixels("15", PrintUnit::Centimetre, 300), 1772);
    EXPECT_EQ(PrintLengthPixels("100", PrintUnit::Millimetre, 300), 1181);
    EXPECT_EQ(PrintLengthPixels("4", PrintUnit::Inch, 300), 1200);
    EXPECT_EQ(PrintLengthPixels("0.5", PrintUnit::Inch, 3), 2);  // 1.5 rounds up
    EXPECT_EQ(PrintLengthPixels("x", PrintUnit::Inch, 300), 0);
    // Whatever text FormatByteSize produces must parse back to the same count, for binary, decimal
    // and small sizes alike.
    for (long long bytes : {512000LL, 2097152LL, 800000LL, 2000000LL, 123LL}) {
        long long back = 0;
        EXPECT_TRUE(ParseByteSize(FormatByteSize(bytes), back));
        EXPECT_EQ(back, bytes);
    }
}

}  // namespace
}  // namespace mivora

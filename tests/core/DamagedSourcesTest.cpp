// Sources a decoder cannot read whole, written when the run allows damage;
// the pixels of what the decoders leave undefined (a GIF's missing colour
// table, the part of a frame never decoded) are defined, so a file converts
// to the same bytes every time; and pictures the toolkit loads with a mask
// and alpha together go through every smooth filter.
#include <string>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "HostileFiles.h"
#include "LookAlikeFiles.h"
#include "RepeatedStripsTiff.h"
#include "TempDir.h"
#include "TestHelpers.h"
#include "batch/Batch.h"
#include "batch/FileCommit.h"
#include "formats/DecodeDamage.h"
#include "pipeline/Converter.h"
#include "pixels/ImageFilters.h"
#include "support/Repeats.h"

namespace mivora {
namespace {

using namespace hostile;
using test::Joined;
using test::ReadFileBytes;
using test::TempDir;

// Gif(60, 40) of white pixels (colour 1) cut inside its second data
// sub-block, after 255 bytes of codes: 680 of its 2400 pixels decode.
std::string WhiteGifCutShort() {
    std::vector<int> codes;
    for (int i = 0; i < 60 * 40; ++i) codes.insert(codes.end(), {4, 1});
    codes.push_back(5);
    const std::string gif = Gif(60, 40, 2, codes);
    return gif.substr(0, 30 + 1 + 255 + 1 + 100);
}

// An 8-bit RGB TIFF of 5 x 3 pixels, one row a strip, whose first strip
// is not in the file.
std::string TiffWithoutItsFirstStrip() {
    lookalike::TiffVariant v;
    v.sample = [](int x, int y, int k) { return static_cast<double>(40 + x * 30 + y * 50 + k); };
    v.dropFirstStrip = true;
    return lookalike::TiffOf(5, 3, v);
}

// A Deflate TIFF of 5 x 3 pixels, one row a strip, none of whose strips
// decompresses: 8-bit RGB (read by the toolkit's decoder) or 16-bit RGB in
// planes (ours).
std::string TiffWhoseStripsDoNotDecode(bool planes) {
    lookalike::TiffVariant v;
    v.sample = [](int x, int y, int k) { return static_cast<double>(40 + x * 30 + y * 50 + k); };
    v.compression = COMPRESSION_ADOBE_DEFLATE;
    v.corruptBlocks = true;
    if (planes) {
        v.bits = 16;
        v.separate = true;
    }
    return lookalike::TiffOf(5, 3, v);
}

wxImage LoadPng(const std::string& bytes) {
    wxLogNull quiet;
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxImage image;
    image.LoadFile(stream, wxBITMAP_TYPE_PNG);
    return image;
}

class DamagedSourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.outFolder = dir.MakeDir("out");
        settings.ratio = 100;
    }
    // The source converted to a PNG; its bytes in `bytes` when written.
    FileResult Convert(const wxString& source, std::string* bytes = nullptr) {
        FileResult result = ConvertFile(source, "out.png", settings, SizeRule::Ratio, filters,
                                        ProtectedPaths());
        if (bytes && result.status == FileResult::Status::Written)
            *bytes = ReadFileBytes(result.outputPath);
        return result;
    }

    TempDir dir;
    ImageFilters filters;
    RunSettings settings;
};

// The files of our own decoders' formats, cut short below.
std::string Cut(const std::string& bytes) { return bytes.substr(0, bytes.size() * 6 / 10); }

// A 20 x 30 PCX of 1 bit in 4 planes, pixel (x, y) of colour index
// (x + y) % 16, whose palette is a grey ramp from black.
std::string GreyRampPcx() {
    std::string palette;
    for (int i = 0; i < 16; ++i) palette.append(3, static_cast<char>(i * 17));
    return lookalike::PcxOf(20, 30, 1, 4, [](int x, int y) { return (x + y) % 16; }, palette);
}

// A 4 x 13068 PCX of 1 bit in 4 planes whose scan lines are 65535 bytes
// each, which its data (two scan lines of a few bytes) is far from filling.
std::string PcxOfLinesFarWiderThanItsPicture() {
    std::string pcx = GreyRampPcx().substr(0, 128 + 20);
    pcx[8] = 3;  // 4 pixels wide
    pcx[9] = 0;
    pcx[10] = static_cast<char>(13067 & 0xFF);
    pcx[11] = static_cast<char>(13067 >> 8);
    pcx[66] = pcx[67] = '\xFF';
    return pcx;
}

std::string RleTga(const wxImage& picture) {
    lookalike::TgaVariant rle;
    rle.imageType = 10;
    return lookalike::TgaOf(picture, rle);
}

// Each fails by default with its reason and, where damage is allowed, is
// written at its own size with that reason as its first warning.
TEST_F(DamagedSourcesTest, DamageFailsByDefaultAndIsWrittenWithItsReasonWhereAllowed) {
    const std::string jpeg = Encode(SmallImage(64, 48), wxBITMAP_TYPE_JPEG);
    const std::string png = Encode(SmallImage(40, 30), wxBITMAP_TYPE_PNG);
    const std::string interlaced = GreyPng(13, 11, true);
    const wxImage picture = SmallImage(20, 30);
    const struct {
        const char* what;
        const char* name;
        std::string bytes;
        wxString reason;
        wxSize size;
    } rows[] = {
        {"JPEG cut short", "cut.jpg", jpeg.substr(0, jpeg.size() * 6 / 10), CutShortReason(),
         {64, 48}},
        {"GIF cut inside a data sub-block", "inside.gif", WhiteGifCutShort(), CutShortReason(),
         {60, 40}},
        {"GIF data ending before its picture", "early.gif", Gif(3, 2, 2, {4, 0, 5}),
         CorruptDataReason(), {3, 2}},
        {"PNG cut inside its picture data", "cut.png", png.substr(0, png.size() - 24),
         CutShortReason(), {40, 30}},
        {"interlaced PNG cut short", "cut-interlaced.png",
         interlaced.substr(0, interlaced.size() / 2), CutShortReason(), {13, 11}},
        {"TIFF with a strip missing", "strip.tif", TiffWithoutItsFirstStrip(), CutShortReason(),
         {5, 3}},
        {"TIFF none of whose strips decodes", "undecoded.tif", TiffWhoseStripsDoNotDecode(false),
         CorruptDataReason(), {5, 3}},
        {"TIFF in planes none of whose strips decodes", "undecoded-planes.tif",
         TiffWhoseStripsDoNotDecode(true), CorruptDataReason(), {5, 3}},
        {"BMP of 24 bits cut short", "cut24.bmp", Cut(Encode(picture, wxBITMAP_TYPE_BMP)),
         CutShortReason(), {20, 30}},
        {"BMP with colour masks cut short", "cut-masks.bmp",
         Cut(lookalike::BmpOf(picture, lookalike::BmpVariant())), CutShortReason(), {20, 30}},
        {"TGA cut short", "cut.tga", Cut(lookalike::TgaOf(picture, lookalike::TgaVariant())),
         CutShortReason(), {20, 30}},
        {"TGA run-length data cut short", "cut-rle.tga", Cut(RleTga(picture)), CutShortReason(),
         {20, 30}},
        {"PCX of 4 planes cut short", "cut.pcx", Cut(GreyRampPcx()), CutShortReason(), {20, 30}},
        // The rest of the picture costs its pixels, not its scan lines.
        {"PCX whose scan lines are far wider than its picture", "wide.pcx",
         PcxOfLinesFarWiderThanItsPicture(), CutShortReason(), {4, 13068}},
        {"PPM of 8 bits cut short", "cut.ppm", Cut(Encode(picture, wxBITMAP_TYPE_PNM)),
         CutShortReason(), {20, 30}},
        {"PGM of 16 bits cut short", "cut16.pgm", Cut(lookalike::Pnm16Of(picture, '5', 65535)),
         CutShortReason(), {20, 30}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const wxString source = dir.WriteFile(row.name, row.bytes);
        settings.allowDamaged = false;
        const FileResult refused = Convert(source);
        ASSERT_EQ(refused.status, FileResult::Status::Failed) << Joined(refused);
        EXPECT_EQ(refused.messages[0], row.reason);
        for (std::size_t i = 1; i < refused.messages.size(); ++i) {
            EXPECT_FALSE(refused.messages[i].Contains(row.reason)) << "said twice: " << Joined(refused);
            // A library's message once, however often it repeats it (for
            // each strip or row, with its number).
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_NE(WithoutNumbers(refused.messages[i]), WithoutNumbers(refused.messages[j]))
                    << "said twice: " << Joined(refused);
        }

        settings.allowDamaged = true;
        std::string first, second;
        const FileResult result = Convert(source, &first);
        ASSERT_EQ(result.status, FileResult::Status::Written) << Joined(result);
        ASSERT_FALSE(result.messages.empty());
        EXPECT_EQ(result.messages[0], row.reason);
        EXPECT_EQ(LoadPng(first).GetSize(), row.size);
        // Whatever the decoder did not write is defined: the same bytes again.
        Convert(source, &second);
        EXPECT_TRUE(first == second) << "two conversions differ";
    }
}

// A PNG whose picture data is all there but whose end chunk is not is
// written by default, with a warning, as the whole file would be; one cut
// inside its picture data still fails (above).
TEST_F(DamagedSourcesTest, APngMissingOnlyItsEndChunkIsWrittenWithAWarning) {
    const std::string png = Encode(SmallImage(40, 30, true), wxBITMAP_TYPE_PNG);
    ASSERT_EQ(png.compare(png.size() - 8, 4, "IEND"), 0);
    std::string whole, noEnd;
    ASSERT_EQ(Convert(dir.WriteFile("whole.png", png), &whole).status, FileResult::Status::Written);
    const FileResult result = Convert(dir.WriteFile("noend.png", png.substr(0, png.size() - 12)), &noEnd);
    ASSERT_EQ(result.status, FileResult::Status::Written) << Joined(result);
    ASSERT_EQ(result.messages.size(), 1u) << Joined(result);
    EXPECT_TRUE(result.messages[0].Contains("without the chunk that ends it")) << Joined(result);
    EXPECT_TRUE(noEnd == whole) << "differs from the whole file's output";
}

// A file that ends before any of its picture (inside its header, its colour
// map or palette) fails as cut short even where damage is allowed.
TEST_F(DamagedSourcesTest, AFileCutBeforeItsPictureFailsEvenWhereDamageIsAllowed) {
    const wxImage picture = lookalike::LookAlikePicture();
    lookalike::BmpVariant palette;
    palette.bpp = 8;
    palette.compression = 0;
    lookalike::TgaVariant mapped;
    mapped.imageType = 1;
    mapped.bpp = 8;
    const std::string ppm = Encode(picture, wxBITMAP_TYPE_PNM);
    const struct {
        const char* what;
        const char* name;
        std::string bytes;
    } rows[] = {
        {"BMP cut inside its palette", "palette.bmp",
         lookalike::BmpOf(picture, palette).substr(0, 14 + 40 + 20)},
        {"TGA cut inside its colour map", "map.tga",
         lookalike::TgaOf(picture, mapped).substr(0, 18 + 20)},
        {"PCX of its header alone", "header.pcx", GreyRampPcx().substr(0, 128)},
        {"PPM of its header alone", "header.ppm", ppm.substr(0, ppm.size() - 5 * 3 * 3)},
    };
    settings.allowDamaged = true;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const FileResult result = Convert(dir.WriteFile(row.name, row.bytes));
        ASSERT_EQ(result.status, FileResult::Status::Failed) << Joined(result);
        EXPECT_EQ(result.messages[0], CutShortReason());
    }
}

// Every one of libjpeg's warnings is the file's, not only the first it
// prints; a JPEG cut short says so although its first warning did not.
TEST_F(DamagedSourcesTest, EveryJpegWarningIsKept) {
    settings.allowDamaged = true;
    const std::string jpeg = Encode(SmallImage(64, 48), wxBITMAP_TYPE_JPEG);
    std::string strayThenCut = JpegCorruptAfterAHarmlessWarning(jpeg);
    strayThenCut.resize(strayThenCut.size() * 7 / 10);
    const struct {
        const char* what;
        std::string bytes;
        wxString reason;
        std::vector<const char*> warnings;
    } rows[] = {
        {"corrupt data after stray bytes", JpegCorruptAfterAHarmlessWarning(jpeg),
         CorruptDataReason(),
         {"3 extraneous bytes before marker 0xdb", "premature end of data segment"}},
        {"cut short after stray bytes", strayThenCut, CutShortReason(),
         {"3 extraneous bytes before marker 0xdb", "premature end of data segment"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const FileResult result = Convert(dir.WriteFile("warned.jpg", row.bytes));
        ASSERT_EQ(result.status, FileResult::Status::Written) << Joined(result);
        ASSERT_FALSE(result.messages.empty());
        EXPECT_EQ(result.messages[0], row.reason);
        for (const char* warning : row.warnings)
            EXPECT_NE(Joined(result).Find(warning), wxNOT_FOUND) << warning << ": " << Joined(result);
    }
}

// A library's message repeated for every strip is said once, in the
// reason of a file that fails (our TIFF decoder, for its alpha) and in the
// warnings of one that is written (the toolkit's).
TEST_F(DamagedSourcesTest, ALibraryMessageRepeatedForEveryStripIsSaidOnce) {
    for (const bool alpha : {true, false}) {
        SCOPED_TRACE(alpha ? "alpha: our decoder" : "RGB: the toolkit's decoder");
        const FileResult result =
            Convert(dir.WriteFile("strips.tif", test::TiffOfOneBadStripRepeated(alpha)));
        // A strip that does not decode is damage, whichever decoder met it.
        EXPECT_EQ(FileResult::Status::Failed, result.status);
        int said = 0;
        for (const wxString& message : result.messages)
            said += message.Contains("Using code not yet in table") ? 1 : 0;
        EXPECT_EQ(1, said) << Joined(result).Left(600);
    }
}

// The conversion drops a message's exact repeats; a library's messages also
// drop those that differ only in their numbers. The first of each stays, in
// order.
TEST(MessageRepeatsTest, ExactRepeatsOrRepeatsButForTheirNumbers) {
    wxArrayString said;
    for (const char* line : {"row 12: bad code", "frame 1 is damaged", "row 130: bad code",
                             "frame 1 is damaged", "frame 2 is damaged"})
        said.Add(line);
    wxArrayString exact = said;
    DropRepeatedMessages(exact);
    EXPECT_EQ(wxJoin(exact, '|'),
              "row 12: bad code|frame 1 is damaged|row 130: bad code|frame 2 is damaged");
    wxArrayString library = said;
    DropRepeatedMessages(library, Repeat::AllButNumbers);
    EXPECT_EQ(wxJoin(library, '|'), "row 12: bad code|frame 1 is damaged");
}

// The part of a frame that was never decoded is black (there is no mask),
// beside the decoded white.
TEST_F(DamagedSourcesTest, AGifCutShortIsBlackWhereItWasNotDecoded) {
    settings.allowDamaged = true;
    std::string bytes;
    const FileResult result = Convert(dir.WriteFile("cut.gif", WhiteGifCutShort()), &bytes);
    ASSERT_EQ(result.status, FileResult::Status::Written) << Joined(result);
    const wxImage out = LoadPng(bytes);
    ASSERT_TRUE(out.IsOk());
    // 255 bytes of 6-bit pairs of codes: 340 pixels, and 100 more bytes are
    // not read (their sub-block is cut short).
    const int decoded = 255 * 8 / 6;
    for (const int at : {0, decoded - 1})
        EXPECT_EQ(out.GetRed(at % 60, at / 60), 255) << "pixel " << at;
    for (const int at : {decoded, 60 * 40 - 1}) {
        EXPECT_EQ(out.GetRed(at % 60, at / 60), 0) << "pixel " << at;
        EXPECT_EQ(out.GetBlue(at % 60, at / 60), 0) << "pixel " << at;
    }
}

// What was decoded is kept exactly; the rest is black: the rows of a PNG
// after the end of its data, a TIFF's missing strip, the rows a file of our
// own decoders' formats lacks (samples of 0; the PCX's colour 0 is black).
TEST_F(DamagedSourcesTest, WhatWasDecodedIsKeptAndTheRestIsBlack) {
    settings.allowDamaged = true;
    const std::string png = GreyPng(20, 30, false);
    struct Row {
        const char* name;
        std::string bytes;
        wxImage reference;
        int blackRow, wholeRow;
    };
    wxImage grey(20, 30), tiff(5, 3);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x) {
            const auto v = static_cast<unsigned char>((x * 16 + y * 40) % 256);
            grey.SetRGB(x, y, v, v, v);
        }
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const int v = 40 + x * 30 + y * 50;
            tiff.SetRGB(x, y, v, v + 1, v + 2);
        }
    // Our decoders': files stored bottom up lose their top rows.
    const wxImage picture = SmallImage(20, 30);
    wxImage greyOfRed(20, 30), ramp(20, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x) {
            const unsigned char red = picture.GetRed(x, y);
            greyOfRed.SetRGB(x, y, red, red, red);
            const auto v = static_cast<unsigned char>((x + y) % 16 * 17);
            ramp.SetRGB(x, y, v, v, v);
        }
    const Row rows[] = {
        {"cut.png", png.substr(0, png.size() * 6 / 10), grey, 29, 0},
        {"strip.tif", TiffWithoutItsFirstStrip(), tiff, 0, 2},
        {"cut24.bmp", Cut(Encode(picture, wxBITMAP_TYPE_BMP)), picture, 0, 29},
        {"cut-masks.bmp", Cut(lookalike::BmpOf(picture, lookalike::BmpVariant())), picture, 0, 29},
        {"cut.tga", Cut(lookalike::TgaOf(picture, lookalike::TgaVariant())), picture, 0, 29},
        {"cut-rle.tga", Cut(RleTga(picture)), picture, 0, 29},
        {"cut.pcx", Cut(GreyRampPcx()), ramp, 29, 0},
        {"cut.ppm", Cut(Encode(picture, wxBITMAP_TYPE_PNM)), picture, 29, 0},
        {"cut16.pgm", Cut(lookalike::Pnm16Of(picture, '5', 65535)), greyOfRed, 29, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string bytes;
        const FileResult result = Convert(dir.WriteFile(row.name, row.bytes), &bytes);
        ASSERT_EQ(result.status, FileResult::Status::Written) << Joined(result);
        const wxImage out = LoadPng(bytes);
        ASSERT_TRUE(out.IsOk());
        ASSERT_EQ(out.GetSize(), row.reference.GetSize());
        for (int x = 0; x < out.GetWidth(); ++x) {
            EXPECT_EQ(out.GetRed(x, row.blackRow) + out.GetGreen(x, row.blackRow) +
                          out.GetBlue(x, row.blackRow),
                      0)
                << "column " << x;
            EXPECT_EQ(out.GetRed(x, row.wholeRow), row.reference.GetRed(x, row.wholeRow));
            EXPECT_EQ(out.GetBlue(x, row.wholeRow), row.reference.GetBlue(x, row.wholeRow));
        }
    }
}

// A GIF without any colour table reads as a grey ramp over its code range:
// 2-bit codes give black, 85, 170 and white; the same bytes every time,
// whatever size the screen's flags give the table that is not there.
TEST_F(DamagedSourcesTest, AGifWithoutAColourTableIsReadInShadesOfGrey) {
    for (const unsigned char flags : {0x00, 0x07, 0x7a}) {
        SCOPED_TRACE(testing::Message() << "screen flags " << int(flags));
        const wxString source = dir.WriteFile("nopalette.gif", GifWithoutColourTable(flags));
        std::string first, second;
        const FileResult result = Convert(source, &first);
        ASSERT_EQ(result.status, FileResult::Status::Written) << Joined(result);
        Convert(source, &second);
        EXPECT_TRUE(first == second) << "two conversions differ";
        const wxImage out = LoadPng(first);
        ASSERT_TRUE(out.IsOk());
        const int expected[6] = {0, 85, 170, 255, 85, 170};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(out.GetRed(i % 3, i / 3), expected[i]) << "pixel " << i;
            EXPECT_EQ(out.GetGreen(i % 3, i / 3), expected[i]) << "pixel " << i;
        }
    }
}

// A later frame the decoder fails on leaves the first frame, whole.
TEST_F(DamagedSourcesTest, AGifWithABadSecondFrameIsWrittenFromItsFirst) {
    const FileResult result = Convert(dir.WriteFile("two.gif", GifWithBadSecondFrame()));
    ASSERT_EQ(result.status, FileResult::Status::Written) << Joined(result);
    wxImage good;
    {
        wxLogNull quiet;
        const std::string one = Gif(3, 2);
        wxMemoryInputStream stream(one.data(), one.size());
        ASSERT_TRUE(good.LoadFile(stream, wxBITMAP_TYPE_GIF));
    }
    wxImage out;
    {
        wxLogNull quiet;
        ASSERT_TRUE(out.LoadFile(result.outputPath, wxBITMAP_TYPE_PNG));
    }
    ASSERT_EQ(out.GetSize(), good.GetSize());
    EXPECT_EQ(0, memcmp(out.GetData(), good.GetData(), 3 * 3 * 2));
}

// The toolkit loads a 32-bit icon or cursor with both its AND mask and its
// alpha; each smooth filter takes it, the masked pixel transparent.
TEST_F(DamagedSourcesTest, AnIconWithMaskAndAlphaScalesWithEverySmoothFilter) {
    for (const int type : {1, 2}) {
        const std::string bytes = IcoWithMaskAndAlpha(type);
        {
            wxLogNull quiet;
            wxMemoryInputStream stream(bytes.data(), bytes.size());
            wxImage loaded;
            ASSERT_TRUE(loaded.LoadFile(stream, type == 1 ? wxBITMAP_TYPE_ICO : wxBITMAP_TYPE_CUR));
            ASSERT_TRUE(loaded.HasMask() && loaded.HasAlpha()) << "no longer loaded with both";
        }
        const wxString source = dir.WriteFile(type == 1 ? "masked.ico" : "masked.cur", bytes);
        settings.ratio = 50;
        for (const ResizeFilter filter : {ResizeFilter::Bilinear, ResizeFilter::Bicubic,
                                          ResizeFilter::Box, ResizeFilter::High}) {
            SCOPED_TRACE(static_cast<int>(filter));
            settings.filter = filter;
            std::string png;
            const FileResult result = Convert(source, &png);
            ASSERT_EQ(result.status, FileResult::Status::Written) << Joined(result);
            EXPECT_TRUE(result.messages.empty()) << Joined(result);
            const wxImage out = LoadPng(png);
            ASSERT_TRUE(out.IsOk() && out.HasAlpha());
            EXPECT_EQ(out.GetSize(), wxSize(2, 2));
            // The top-left output pixel averages the masked one in.
            EXPECT_LT(out.GetAlpha(0, 0), out.GetAlpha(1, 0));
        }
    }
}

}  // namespace
}  // namespace mivora

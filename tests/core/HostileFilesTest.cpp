// Whatever lies in a user's folder goes through a real batch: every bad
// source is reported once with a clear reason, nothing is written for it, the
// process survives (the crafted classes would crash the toolkit's decoders if
// they reached them), and the good file after them is converted.
#include <csignal>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include "Batch.h"
#include "HostileFiles.h"
#include "ImageHeader.h"
#include "ImageCompare.h"
#include "TempDir.h"
#include "TestHelpers.h"

namespace mivora {
namespace {

using namespace hostile;
using test::ListDir;
using test::MakePatternImage;
using test::ReadFileBytes;
using test::TempDir;

using test::Joined;

std::string Png(const wxImage& image) { return Encode(image, wxBITMAP_TYPE_PNG); }

// A JPEG whose frame header claims width x height.
std::string JpegClaiming(unsigned width, unsigned height) {
    std::string bytes = Encode(MakePatternImage(16, 16), wxBITMAP_TYPE_JPEG);
    const std::size_t sof = bytes.find("\xFF\xC0");
    std::string size;
    Put16be(size, height);
    Put16be(size, width);
    bytes.replace(sof + 5, 4, size);
    return bytes;
}

// A little-endian TIFF whose first directory claims width x height.
std::string TiffClaiming(std::uint32_t width, std::uint32_t height) {
    std::string s = "II*";
    s += '\0';
    Put32le(s, 8);
    Put16le(s, 2);
    for (unsigned tag : {256u, 257u}) {
        Put16le(s, tag);
        Put16le(s, 4);  // LONG
        Put32le(s, 1);
        Put32le(s, tag == 256 ? width : height);
    }
    Put32le(s, 0);
    return s;
}

struct Row {
    const char* what;
    wxString name;         // the source's file name
    std::string bytes;     // its content (unused for the special kinds below)
    enum Kind { File, Folder, Fifo, Device } kind = File;
    const char* reason;    // the first message contains this; nullptr: it is written
};

TEST(HostileFilesTest, EveryBadSourceIsReportedOnceAndTheBatchGoesOn) {
    TempDir dir;
    const std::string goodPng = Png(MakePatternImage(40, 30));
    std::string flipped = goodPng;
    flipped[flipped.find("IDAT") + 10] ^= 0x55;  // the chunk's CRC no longer matches

    Iff iffWidth0;
    iffWidth0.width = 0;
    Iff iffPlanes0;
    iffPlanes0.planes = 0;
    Iff iffTransparent;
    iffTransparent.transparent = 60000;
    Iff iff24NoPalette;
    iff24NoPalette.planes = 24;
    iff24NoPalette.colors = -1;
    Iff iffCut;
    iffCut.bodyClaim = 400;
    Iff iffHuge;
    iffHuge.width = iffHuge.height = 60000;
    iffHuge.body = 16;
    Tga tgaOrigin;
    tgaOrigin.colorType = 1;
    tgaOrigin.imageType = 1;
    tgaOrigin.bpp = 8;
    tgaOrigin.paletteStart = 60000;
    tgaOrigin.paletteLength = 200;
    tgaOrigin.paletteBits = 32;
    Tga tgaAlpha;
    tgaAlpha.colorType = 1;
    tgaAlpha.bpp = 32;
    tgaAlpha.paletteLength = 2;
    tgaAlpha.paletteBits = 24;
    Tga tgaNoMap;
    tgaNoMap.imageType = 9;
    tgaNoMap.bpp = 8;
    tgaNoMap.paletteLength = 300;
    Tga tgaHuge;
    tgaHuge.width = tgaHuge.height = 65535;
    Pcx pcxWide;
    pcxWide.width = 400;
    pcxWide.bytesPerLine = 2;
    Pcx pcxRun;
    pcxRun.width = pcxRun.bytesPerLine = 2;
    pcxRun.planes = 1;
    pcxRun.run = 63;
    const std::string gif = Gif(60, 40);
    const std::size_t firstBlock = 13 + 6 + 10 + 1;  // the length of the first data sub-block
    const std::string gifCut = gif.substr(0, firstBlock + 1 + static_cast<unsigned char>(gif[firstBlock]));

    std::string gifBigFrame = Gif(20000, 20000, 2, {4, 0, 5});
    gifBigFrame.replace(6, 4, std::string("\x04\0\x04\0", 4));  // a 4 x 4 screen

    const std::string longStem(250, 'n');
    const std::vector<Row> rows = {
        {"zero bytes", "empty.png", "", Row::File, "cannot load the image"},
        {"text named .jpg", "notes.jpg", "just some text\n", Row::File, "cannot load the image"},
        {"truncated PNG", "cut.png", goodPng.substr(0, 70), Row::File, "cannot load the image"},
        {"bit-flipped PNG", "flipped.png", flipped, Row::File, "cannot load the image"},
        {"folder", "folder.png", "", Row::Folder, "is a folder, not an image file"},
        {"FIFO", "pipe.png", "", Row::Fifo, "is a named pipe (FIFO), not an image file"},
        {"device", "zero.png", "", Row::Device, "is a device, not an image file"},
        // Headers claiming more than the limits allow.
        {"PNG 100000 x 100000", "huge.png",
         std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\x01\x86\xa0\0\x01\x86\xa0\x08\x02\0\0\0\0\0\0\0",
                     33),
         Row::File, "the image is 100000 x 100000, which exceeds the limit"},
        {"JPEG 16385 x 16385", "huge.jpg", JpegClaiming(16385, 16385), Row::File,
         "the image is 16385 x 16385, which exceeds the limit of 268435456 pixels"},
        {"GIF 40000 x 40000", "huge.gif", Gif(40000, 40000, 2, {4, 0, 5}), Row::File,
         "the image is 40000 x 40000, which exceeds"},
        {"BMP 30000 x 30000", "huge.bmp", BmpBytes(30000, 30000), Row::File,
         "the image is 30000 x 30000, which exceeds"},
        {"BMP 1 x 70000", "tall.bmp", BmpBytes(1, -70000), Row::File,
         "the image is 1 x 70000, which exceeds the limit of 65535 pixels per side"},
        {"TIFF 100000 x 10", "wide.tif", TiffClaiming(100000, 10), Row::File,
         "the image is 100000 x 10, which exceeds the limit of 65535 pixels per side"},
        {"TGA 65535 x 65535", "huge.tga", TgaBytes(tgaHuge), Row::File,
         "the image is 65535 x 65535, which exceeds"},
        {"IFF 60000 x 60000", "huge.iff", IffBytes(iffHuge), Row::File,
         "the image is 60000 x 60000, which exceeds"},
        {"PNM 70000 x 70000", "huge.ppm", "P6\n70000 70000\n255\n", Row::File,
         "the image is 70000 x 70000, which exceeds"},
        {"XPM 20000 x 20000", "huge.xpm",
         "/* XPM */\nstatic const char *x[] = {\n\"20000 20000 1 1\",\n\". c #000000\",\n};\n",
         Row::File, "the image is 20000 x 20000, which exceeds"},
        // The classes that crash or corrupt the toolkit's decoders.
        {"GIF LZW code size 12", "lzw12.gif", Gif(3, 2, 12), Row::File,
         "GIF file is damaged or hostile: frame 1 has an LZW code size of 12"},
        {"GIF frame of width 0", "w0.gif", Gif(0, 2), Row::File, "frame 1 is 0 x 2 pixels"},
        {"GIF cut after a data sub-block", "cut.gif", gifCut, Row::File,
         "the compressed data of frame 1 is cut short"},
        {"IFF width 0", "w0.iff", IffBytes(iffWidth0), Row::File, "0 x 2 pixels in 1 planes"},
        {"IFF no planes", "p0.iff", IffBytes(iffPlanes0), Row::File, "4 x 2 pixels in 0 planes"},
        {"IFF transparent index past the palette", "t.iff", IffBytes(iffTransparent), Row::File,
         "its transparent colour 60000 is past its 2-colour palette"},
        {"IFF 24-bit without a palette", "deep.iff", IffBytes(iff24NoPalette), Row::File,
         "a 24-bit or HAM8 picture without a colour map"},
        {"IFF BODY cut short", "short.iff", IffBytes(iffCut), Row::File,
         "its BODY chunk is cut short"},
        {"TGA colour-map origin", "origin.tga", TgaBytes(tgaOrigin), Row::File,
         "its colour map starts at entry 60000"},
        {"TGA alpha the header does not announce", "alpha.tga", TgaBytes(tgaAlpha), Row::File,
         "its pixels carry alpha that its header does not announce"},
        {"TGA indexed pixels without a colour map", "nomap.tga", TgaBytes(tgaNoMap), Row::File,
         "colour-mapped pixels without a colour map"},
        {"PCX wider than its bytes per line", "wide.pcx", PcxBytes(pcxWide), Row::File,
         "it is 400 pixels wide with 2 bytes per line"},
        {"PCX run across a scan line", "run.pcx", PcxBytes(pcxRun), Row::File,
         "a run of 63 bytes crosses the end of scan line 1"},
        {"PNM maximum value 0", "max0.pgm", "P5\n2 2\n0\n\x01\x02\x03\x04", Row::File,
         "its maximum sample value is 0"},
        {"BMP negative width", "neg.bmp", BmpBytes(-5, 3), Row::File, "its bitmap is -5 x 3 pixels"},
        // Classes the fuzzer found (each crashed or stalled the decoder).
        {"GIF cut at a frame's code size", "cutbits.gif", Gif(3, 2).substr(0, 29), Row::File,
         "frame 1 is cut short"},
        {"GIF frame hidden in another frame's data", "hidden.gif", GifWithHiddenFrame(), Row::File,
         "frame 2 has an LZW code size of 12"},
        {"GIF frame far larger than its screen", "bigframe.gif", gifBigFrame, Row::File,
         "the image is 20000 x 20000, which exceeds"},
        {"ANI without icons", "noicons.ani", Ani("", 1), Row::File, "it has no header or no icons"},
        {"ANI with 2^29 steps", "steps.ani", Ani(Encode(SmallImage(4, 4), wxBITMAP_TYPE_ICO), 536870913),
         Row::File, "its header gives 536870913 steps"},
        {"ANI with 2^31 frames", "frames.ani",
         Ani(Encode(SmallImage(4, 4), wxBITMAP_TYPE_ICO), 1, 0x8e000001u), Row::File,
         "its header gives 2382364673 frames"},
        {"PNM with more than the magic number on its first line", "line.pgm", "P2 1\n255\n255 0 0\n",
         Row::File, "its maximum sample value is 0"},
        {"PNM split at bare carriage returns", "cr.ppm", "P6PN\r3PN55\r3PIFN\r5", Row::File,
         "its maximum sample value is 0"},
        {"PCX header cut short", "short.pcx", PcxBytes(Pcx()).substr(0, 100), Row::File,
         "its header is cut short"},
        {"BMP palette of 2^30 colours", "pal.bmp", BmpBytes(3, 3, 8, 1 << 30), Row::File,
         "a palette of 1073741824 colours"},
        {"ICO pixels past a short palette", "palette.ico", IcoPastPalette(), Row::File,
         "the ICO file is damaged or hostile: a pixel uses colour 255, past its 2-colour palette"},
        {"BMP literal run past its row", "literal.bmp", BmpRleLiteralPastRow(), Row::File,
         "a literal run of 255 pixels crosses the end of row 1"},
        {"BMP delta below the bitmap", "delta.bmp", BmpRleDeltaBelow(), Row::File,
         "its run-length data draws on row 256 of a 4-row bitmap"},
        // Names.
        {"output name longer than 255 bytes", wxString(longStem) + ".png", goodPng, Row::File,
         "bytes long; the file system allows at most 255"},
        {"a good file after all of them", "good.png", goodPng, Row::File, nullptr},
    };

    wxArrayString sources;
    for (const Row& row : rows) {
        const wxString path = dir.File(row.name);
        const std::string bytes = std::string(path.fn_str());
        switch (row.kind) {
            case Row::File: dir.WriteFile(row.name, row.bytes); break;
            case Row::Folder: dir.MakeDir(row.name); break;
            case Row::Fifo: ASSERT_EQ(mkfifo(bytes.c_str(), 0644), 0); break;
            case Row::Device: ASSERT_EQ(symlink("/dev/zero", bytes.c_str()), 0); break;
        }
        sources.Add(path);
    }
    RunSettings settings;
    settings.outFolder = dir.MakeDir("out");
    settings.ratio = 100;

    // Opening the FIFO would block this test for ever; a watchdog turns that
    // into a failure.
    alarm(120);
    const BatchSummary summary = RunBatch(sources, settings);
    alarm(0);

    ASSERT_FALSE(summary.aborted) << summary.abortReason;
    ASSERT_EQ(summary.results.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const FileResult& result = summary.results[i];
        SCOPED_TRACE(row.what);
        EXPECT_EQ(result.sourcePath, sources[i]);
        if (!row.reason) {
            EXPECT_EQ(result.status, FileResult::Status::Written) << Joined(result);
            continue;
        }
        EXPECT_EQ(result.status, FileResult::Status::Failed) << Joined(result);
        ASSERT_FALSE(result.messages.empty());
        EXPECT_TRUE(result.messages[0].Contains(row.reason)) << Joined(result);
    }
    EXPECT_EQ(summary.written, 1u);
    EXPECT_EQ(summary.failed, rows.size() - 1);
    EXPECT_EQ(ListDir(settings.outFolder), std::vector<wxString>{"s_good.png"});
}

// Bitmaps beside those classes, which the decoder reads correctly, load (see
// the builders for what each holds).
TEST(HostileFilesTest, BitmapsBesideTheHostileClassesLoad) {
    const struct {
        const char* what;
        std::string bytes;
        wxSize size;
    } rows[] = {
        {"12-byte header", CoreBmpBytes(4, 3), {4, 3}},
        {"short palette", DibBmp(ShortPaletteDib()), {3, 2}},
        {"icon with a short palette", DibIco({ShortPaletteDib()}), {3, 2}},
        {"RLE8", DibBmp(Rle8Dib()), {4, 4}},
        {"RLE4", DibBmp(Rle4Dib()), {5, 2}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        wxMemoryInputStream stream(row.bytes.data(), row.bytes.size());
        wxImage image;
        wxArrayString reasons;
        EXPECT_TRUE(LoadImageChecked(stream, "", image, reasons)) << wxJoin(reasons, '|');
        EXPECT_EQ(image.GetSize(), row.size);
    }
}

}  // namespace
}  // namespace mivora

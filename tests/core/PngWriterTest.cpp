// Our true-colour PNG writer against the toolkit's saver it replaces: the
// same pixels (alpha and mask included) read back by libpng, never more
// bytes, the same bytes on every thread count, and the pictures it leaves
// to the toolkit.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/palette.h>

#include "formats/PngWriter.h"

namespace mivora {
namespace {

// Reads the bytes straight from the start of the stream's buffer, taking the stream's length as
// their count.
std::string Bytes(wxMemoryOutputStream& out) {
    const wxStreamBuffer* buffer = out.GetOutputStreamBuffer();
    return std::string(static_cast<const char*>(buffer->GetBufferStart()),
                       static_cast<std::size_t>(out.GetLength()));
}

// Level -1 and dpi 0 are the defaults. ResolutionAsTheToolkitWritesIt expects a PNG from dpi 0 to
// read back with no resolution option. A failed write is reported with the writer's error, and the
// bytes are still returned, so the comparisons that follow fail as well.
std::string Ours(const wxImage& image, unsigned threads, int level = -1, int dpi = 0) {
    wxMemoryOutputStream out;
    wxString error;
    PngWriteOptions options;
    options.threads = threads;
    options.level = level;
    options.dpi = dpi;
    EXPECT_TRUE(WritePng(image, options, out, error)) << error;
    return Bytes(out);
}

// The image is taken by value, so setting the compression option never touches the caller's
// picture. A negative level leaves the option unset, so the toolkit's default level applies.
std::string Toolkits(wxImage image, int level = -1) {
    if (level >= 0) image.SetOption(wxIMAGE_OPTION_PNG_COMPRESSION_LEVEL, level);
    wxMemoryOutputStream out;
    EXPECT_TRUE(image.SaveFile(out, wxBITMAP_TYPE_PNG));
    return Bytes(out);
}

wxImage Read(const std::string& png) {
    wxMemoryInputStream in(png.data(), png.size());
    wxImage image;
    EXPECT_TRUE(image.LoadFile(in, wxBITMAP_TYPE_PNG));
    return image;
}

// The sizes are asserted before the memcmp calls, so they never read past the smaller buffer. RGB
// is three bytes a pixel and alpha one. For a mask, only whether there is one is compared, not its
// colour.
void ExpectSamePicture(const wxImage& a, const wxImage& b) {
    ASSERT_TRUE(a.IsOk() && b.IsOk());
    ASSERT_EQ(a.GetWidth(), b.GetWidth());
    ASSERT_EQ(a.GetHeight(), b.GetHeight());
    const std::size_t pixels = static_cast<std::size_t>(a.GetWidth()) * a.GetHeight();
    EXPECT_EQ(0, memcmp(a.GetData(), b.GetData(), pixels * 3));
    ASSERT_EQ(a.HasAlpha(), b.HasAlpha());
    if (a.HasAlpha()) {
        EXPECT_EQ(0, memcmp(a.GetAlpha(), b.GetAlpha(), pixels));
    }
    ASSERT_EQ(a.HasMask(), b.HasMask());
}

// A gradient under noise of up to `noise` levels (which compresses badly, so
// that a picture of a few megabytes has several bands).
wxImage Picture(int width, int height, int noise, bool alpha = false) {
    wxImage image(width, height);
    // The seed depends only on the size, so equal calls give identical pictures for both writers
    // and on every run. For example, 300 x 200 seeds 300 * 7919 + 200 = 2375900.
    std::mt19937 random(width * 7919 + height);
    std::uniform_int_distribution<int> jitter(-noise, noise);
    unsigned char* rgb = image.GetData();
    // Before noise, a value is the sum of the column, row and channel ramps, taken mod 256. For
    // width 300 and height 200 at x 150, y 100, green: 127 + 48 + 40 = 215. The jitter is added
    // after the mod, and the clamp keeps the sum in 0..255. Noise 0 gives the plain gradient
    // without drawing from the generator.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, rgb += 3)
            for (int c = 0; c < 3; ++c)
                rgb[c] = static_cast<unsigned char>(
                    std::clamp((x * 255 / width + y * 97 / height + c * 40) % 256 +
                                   (noise ? jitter(random) : 0), 0, 255));
    // The alpha ramps along the rows and wraps. For example, x 10, y 100 gives 310 % 256 = 54.
    if (alpha) {
        image.SetAlpha();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.SetAlpha(x, y, static_cast<unsigned char>((x + 3 * y) % 256));
    }
    return image;
}

// Each case is written once on one thread. Both files are decoded and compared pixel for pixel,
// ours must not be larger, and three threads must give exactly the single-threaded bytes.
TEST(PngWriter, SamePixelsInNoMoreBytesThanTheToolkitsOnAnyThreads) {
    wxImage masked = Picture(300, 200, 20);
    masked.SetMaskColour(0, 0, 0);
    // Pure black is made to occur so the mask colour really marks pixels. The row wraps with x %
    // 200, so x 201 lands on row 1.
    for (int x = 0; x < 300; x += 3) masked.SetRGB(x, x % 200, 0, 0, 0);
    wxImage maskedAlpha = Picture(64, 64, 5, true);
    maskedAlpha.SetMaskColour(255, 255, 255);
    // White is the mask colour here, and (10, 10) is set to it.
    maskedAlpha.SetRGB(10, 10, 255, 255, 255);
    const struct {
        const char* what;
        wxImage image;
        int level;
    } cases[] = {
        {"one pixel", Picture(1, 1, 0), -1},
        {"one row, wide", Picture(5000, 1, 30), -1},
        {"noisy photograph-sized, in bands", Picture(1400, 900, 40), -1},
        {"noisy, in bands, level 1", Picture(1400, 900, 40), 1},
        {"noisy, in bands, level 9", Picture(1400, 900, 40), 9},
        {"smooth, so well compressed it is one stream", Picture(1600, 1200, 0), -1},
        {"alpha, in bands", Picture(900, 700, 40, true), -1},
        {"mask colour", masked, -1},
        {"mask colour and alpha", maskedAlpha, -1},
        {"level 0 (stored)", Picture(400, 300, 40), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string ours = Ours(c.image, 1, c.level);
        const std::string toolkits = Toolkits(c.image, c.level);
        ExpectSamePicture(Read(ours), Read(toolkits));
        EXPECT_LE(ours.size(), toolkits.size());
        // The thread count must never change the bytes written.
        EXPECT_EQ(ours, Ours(c.image, 3, c.level));
    }
}

TEST(PngWriter, ResolutionAsTheToolkitWritesIt) {
    const wxImage image = Picture(40, 30, 10);
    // The toolkit's copy is given the same 300 in inches through its options. The three options
    // read back from both files are then compared.
    const wxImage back = Read(Ours(image, 1, -1, 300));
    wxImage toolkits = image;
    toolkits.SetOption(wxIMAGE_OPTION_RESOLUTIONX, 300);
    toolkits.SetOption(wxIMAGE_OPTION_RESOLUTIONY, 300);
    toolkits.SetOption(wxIMAGE_OPTION_RESOLUTIONUNIT, wxIMAGE_RESOLUTION_INCHES);
    const wxImage expected = Read(Toolkits(toolkits));
    for (const wxString& option :
         {wxString(wxIMAGE_OPTION_RESOLUTIONX), wxString(wxIMAGE_OPTION_RESOLUTIONY),
          wxString(wxIMAGE_OPTION_RESOLUTIONUNIT)})
        EXPECT_EQ(back.GetOptionInt(option), expected.GetOptionInt(option)) << option;
    EXPECT_FALSE(Read(Ours(image, 1)).HasOption(wxIMAGE_OPTION_RESOLUTIONX));
}

TEST(PngWriter, LeavesToTheToolkitWhatOnlyItsSaverHonours) {
    // A plain picture is taken, and an empty image is refused.
    EXPECT_TRUE(OwnPngWriterTakes(Picture(4, 4, 0)));
    EXPECT_FALSE(OwnPngWriterTakes(wxImage()));
    // Setting any one of these options to 1 makes the picture go to the toolkit's saver.
    for (const wxChar* option : {wxIMAGE_OPTION_PNG_FORMAT, wxIMAGE_OPTION_PNG_BITDEPTH,
                               wxIMAGE_OPTION_PNG_FILTER}) {
        wxImage image = Picture(4, 4, 0);
        image.SetOption(option, 1);
        EXPECT_FALSE(OwnPngWriterTakes(image)) << option;
    }
    wxImage palette = Picture(4, 4, 0);
    // A two-entry palette, black and white, is enough to hand the picture to the toolkit.
    unsigned char red[2] = {0, 255}, green[2] = {0, 255}, blue[2] = {0, 255};
    palette.SetPalette(wxPalette(2, red, green, blue));
    EXPECT_FALSE(OwnPngWriterTakes(palette));
}

}  // namespace
}  // namespace mivora

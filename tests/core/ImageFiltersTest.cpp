// Pixel-level checks of the program's own filters and of the colour-option
// dispatch, on tiny images drawn here.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/image.h>

#include "pixels/ColorOptions.h"
#include "ImageCompare.h"
#include "pixels/ImageFilters.h"

namespace {

using mivora::test::MakeImage;
using mivora::test::MakePatternImage;
using mivora::test::PixelAt;
using mivora::test::Rgb;
using mivora::test::SameAlpha;
using mivora::test::SameImage;
using mivora::test::SameRgb;

using Filter = wxImage (ImageFilters::*)(const wxImage&) const;

// Counts toolkit assertions while alive, so that "does not crash" also means
// "does not trip a wxCHECK inside the toolkit".
class AssertCounter {
public:
    AssertCounter() : m_previous(wxSetAssertHandler(&AssertCounter::Count)) { s_count = 0; }
    ~AssertCounter() { wxSetAssertHandler(m_previous); }
    int count() const { return s_count; }

private:
    static void Count(const wxString&, int, const wxString&, const wxString&, const wxString&) {
        ++s_count;
    }
    static inline int s_count = 0;
    wxAssertHandler_t m_previous;
};

// The straightforward definitions, through the per-pixel accessors on a
// shared copy; the filters must give exactly these pixels.
wxImage ReferenceNegative(const wxImage& src) {
    wxImage out = src;
    for (int y = 0; y < src.GetHeight(); ++y)
        for (int x = 0; x < src.GetWidth(); ++x)
            out.SetRGB(x, y, ~src.GetRed(x, y), ~src.GetGreen(x, y), ~src.GetBlue(x, y));
    return out;
}
wxImage ReferenceMirror(const wxImage& src) {
    wxImage out = src;
    const int w = src.GetWidth();
    for (int y = 0; y < src.GetHeight(); ++y)
        for (int x = 0; x < w; ++x)
        {
            out.SetRGB(w - 1 - x, y, src.GetRed(x, y), src.GetGreen(x, y), src.GetBlue(x, y));
            if (src.HasAlpha()) out.SetAlpha(w - 1 - x, y, src.GetAlpha(x, y));
        }
    return out;
}
wxImage ReferenceFlip(const wxImage& src) {
    wxImage out = src;
    const int h = src.GetHeight();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < src.GetWidth(); ++x)
        {
            out.SetRGB(x, h - 1 - y, src.GetRed(x, y), src.GetGreen(x, y), src.GetBlue(x, y));
            if (src.HasAlpha()) out.SetAlpha(x, h - 1 - y, src.GetAlpha(x, y));
        }
    return out;
}

const Rgb kA{0, 128, 255}, kB{10, 20, 30}, kC{200, 100, 50}, kD{255, 0, 1};

struct FilterCase {
    std::string name;
    Filter filter;
    wxImage input;
    wxImage expected;  // RGB, and alpha where the input has it
};

// The mirrors move the alpha plane with the colours (a transparent picture
// is mirrored whole); the negative leaves it as it was.
TEST(ImageFilters, PixelCasesLeaveTheSourceAlone) {
    const ImageFilters filters;
    const std::vector<unsigned char> alpha6{10, 20, 30, 40, 50, 60};
    const std::vector<FilterCase> cases = {
        {"negative 3x1", &ImageFilters::ColorReversal,
         MakeImage(3, 1, {{0, 128, 255}, {10, 20, 30}, {255, 255, 255}}),
         MakeImage(3, 1, {{255, 127, 0}, {245, 235, 225}, {0, 0, 0}})},
        {"negative keeps alpha", &ImageFilters::ColorReversal,
         MakeImage(2, 1, {kA, kD}, {0, 200}),
         MakeImage(2, 1, {{255, 127, 0}, {0, 255, 254}}, {0, 200})},
        {"mirror 3x1", &ImageFilters::LRReversal, MakeImage(3, 1, {kA, kB, kC}),
         MakeImage(3, 1, {kC, kB, kA})},
        {"mirror one column", &ImageFilters::LRReversal, MakeImage(1, 3, {kA, kB, kC}),
         MakeImage(1, 3, {kA, kB, kC})},
        {"mirror 1x1", &ImageFilters::LRReversal, MakeImage(1, 1, {kA}), MakeImage(1, 1, {kA})},
        {"mirror 3x2 with alpha", &ImageFilters::LRReversal,
         MakeImage(3, 2, {kA, kB, kC, kD, kA, kB}, alpha6),
         MakeImage(3, 2, {kC, kB, kA, kB, kA, kD}, {30, 20, 10, 60, 50, 40})},
        {"flip 1x3", &ImageFilters::TDReversal, MakeImage(1, 3, {kA, kB, kC}),
         MakeImage(1, 3, {kC, kB, kA})},
        {"flip one row", &ImageFilters::TDReversal, MakeImage(3, 1, {kA, kB, kC}),
         MakeImage(3, 1, {kA, kB, kC})},
        {"flip 1x1", &ImageFilters::TDReversal, MakeImage(1, 1, {kA}), MakeImage(1, 1, {kA})},
        {"flip 2x3 with alpha", &ImageFilters::TDReversal,
         MakeImage(2, 3, {kA, kB, kC, kD, kB, kA}, alpha6),
         MakeImage(2, 3, {kB, kA, kC, kD, kA, kB}, {50, 60, 30, 40, 10, 20})},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const wxImage before = c.input.Copy();
        const wxImage result = (filters.*c.filter)(c.input);
        EXPECT_TRUE(SameImage(result, c.expected));
        EXPECT_TRUE(SameImage(c.input, before)) << "source changed";
    }
}

TEST(ImageFilters, MatchPerPixelDefinitionOnLargerImage) {
    const ImageFilters filters;
    // Odd sizes, with alpha, so that a row-stride or last-column slip shows.
    const wxImage src = MakePatternImage(37, 23, true);
    EXPECT_TRUE(SameImage(filters.ColorReversal(src), ReferenceNegative(src)));
    EXPECT_TRUE(SameImage(filters.LRReversal(src), ReferenceMirror(src)));
    EXPECT_TRUE(SameImage(filters.TDReversal(src), ReferenceFlip(src)));
}

TEST(ImageFilters, NegativeTwiceAndMirrorTwiceGiveBackSource) {
    const ImageFilters filters;
    const wxImage src = MakePatternImage(16, 9, true);
    EXPECT_TRUE(SameImage(filters.ColorReversal(filters.ColorReversal(src)), src));
    EXPECT_TRUE(SameImage(filters.LRReversal(filters.LRReversal(src)), src));
    EXPECT_TRUE(SameImage(filters.TDReversal(filters.TDReversal(src)), src));
}

TEST(ImageFilters, InvalidImageGivesInvalidImage) {
    const ImageFilters filters;
    AssertCounter asserts;
    EXPECT_FALSE(filters.ColorReversal(wxImage()).IsOk());
    EXPECT_FALSE(filters.LRReversal(wxImage()).IsOk());
    EXPECT_FALSE(filters.TDReversal(wxImage()).IsOk());
    EXPECT_EQ(asserts.count(), 0);
}

// A 2 x 2 source [A B / C D] in which every operation gives a different image.
wxImage OptionSource() {
    return MakeImage(2, 2, {{0, 128, 255}, {7, 0, 0}, {200, 100, 50}, {100, 0, 0}});
}

TEST(ColorOptions, EachIndexGivesItsOperation) {
    const ImageFilters filters;
    const Rgb a{0, 128, 255}, b{7, 0, 0}, c{200, 100, 50}, d{100, 0, 0};
    // Greyscale: 0.299 R + 0.587 G + 0.114 B, which wx 3.2 rounds to the
    // nearest integer: A 104.206 -> 104, B 2.093 -> 2, C 124.2 -> 124,
    // D 29.9 -> 30.
    // Pale (disabled look, brightness 255): each channel v becomes
    // 255 + 0.4 (v - 255), truncated: 0 -> 153, 7 -> 155.8 -> 155, 50 -> 173,
    // 100 -> 193, 128 -> 204.2 -> 204, 200 -> 233, 255 -> 255.
    struct OptionCase {
        int index;
        wxImage expected;
    };
    const std::vector<OptionCase> cases = {
        {1, MakeImage(2, 2, {{104, 104, 104}, {2, 2, 2}, {124, 124, 124}, {30, 30, 30}})},
        {2, MakeImage(2, 2, {{153, 204, 255}, {155, 153, 153}, {233, 193, 173}, {193, 153, 153}})},
        {3, MakeImage(2, 2, {{255, 127, 0}, {248, 255, 255}, {55, 155, 205}, {155, 255, 255}})},
        {4, MakeImage(2, 2, {b, a, d, c})},
        {5, MakeImage(2, 2, {c, d, a, b})},
        {6, MakeImage(2, 2, {c, a, d, b})},  // clockwise: the left column becomes the top row
    };
    for (const OptionCase& oc : cases) {
        SCOPED_TRACE("colour option " + std::to_string(oc.index));
        const wxImage src = OptionSource();
        const wxImage before = src.Copy();
        const wxImage result = mivora::ApplyColorOption(src, oc.index, filters);
        EXPECT_TRUE(SameRgb(result, oc.expected));
        EXPECT_FALSE(result.IsSameAs(src)) << "result shares the source's data";
        EXPECT_TRUE(SameImage(src, before)) << "source changed";
    }
}

TEST(ColorOptions, NoChangeAndOutOfRangeShareTheSource) {
    const ImageFilters filters;
    const wxImage src = OptionSource();
    for (int index : {0, -1, 7, 1000}) {
        SCOPED_TRACE("colour option " + std::to_string(index));
        EXPECT_TRUE(mivora::ApplyColorOption(src, index, filters).IsSameAs(src));
    }
}

TEST(ColorOptions, QuarterTurnSwapsSizeAndTurnsClockwise) {
    const ImageFilters filters;
    wxImage src(400, 200);
    src.SetRGB(10, 20, 1, 2, 3);
    const wxImage turned = mivora::ApplyColorOption(src, 6, filters);
    ASSERT_EQ(turned.GetSize(), wxSize(200, 400));
    // Clockwise, source (x, y) lands at (height - 1 - y, x).
    EXPECT_EQ(PixelAt(turned, 179, 10), (Rgb{1, 2, 3}));
}

TEST(ColorOptions, InvalidSourceIsReturnedAsIs) {
    const ImageFilters filters;
    AssertCounter asserts;
    for (int index = -1; index <= 7; ++index) {
        SCOPED_TRACE("colour option " + std::to_string(index));
        EXPECT_FALSE(mivora::ApplyColorOption(wxImage(), index, filters).IsOk());
    }
    EXPECT_EQ(asserts.count(), 0);
}

}  // namespace

// The size rules that cut and extend (fill, pad) and what shapes a picture
// around any rule (crop, aspect, trim, gravity, background, sharpening),
// through the real conversion, against references the tests compute with
// the toolkit's own operations.
#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include "ImageCompare.h"
#include "pipeline/ConversionPlan.h"
#include "pipeline/ConversionSteps.h"
#include "pipeline/Converter.h"
#include "pipeline/TargetSize.h"
#include "pixels/Geometry.h"
#include "pixels/ImageFilters.h"
#include "pixels/ScaleSmooth.h"

namespace mivora {
namespace {

using test::SameImage;

// Every pixel says where it is: red the column, green the row (sizes up to
// 256), blue a constant, so a wrong cut shows as the wrong numbers.
wxImage Coordinates(int width, int height) {
    wxImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.SetRGB(x, y, static_cast<unsigned char>(x), static_cast<unsigned char>(y), 77);
    return image;
}

// The plan's output, decoded (PNG keeps every pixel).
wxImage Rendered(const wxImage& source, const ConversionPlan& base, int orientation = 1) {
    ConversionPlan plan = base;
    plan.outName = "out.png";
    const ImageFilters filters;
    SourceMetadata metadata;
    metadata.orientation = orientation;
    FileResult result;
    wxMemoryOutputStream encoded;
    if (!RenderImageToMemory(source, plan, filters, result, encoded, metadata)) {
        ADD_FAILURE() << (result.messages.empty() ? wxString("failed") : result.messages[0]);
        return wxImage();
    }
    wxMemoryInputStream in(encoded);
    return wxImage(in, wxBITMAP_TYPE_PNG);
}

ConversionPlan Plan(SizeRule rule, int width, int height, Gravity gravity = Gravity::Centre) {
    ConversionPlan plan;
    plan.resize.rule = rule;
    plan.resize.width = width;
    plan.resize.height = height;
    plan.resize.framing.gravity = gravity;
    return plan;
}

// The reference of a fill: scaled with the toolkit to cover the box (the
// scale of the side that is relatively shorter, the other rounded), then
// the box cut where the gravity says.
wxImage FillReference(const wxImage& upright, int bw, int bh, double fx, double fy) {
    const double scale = std::max(static_cast<double>(bw) / upright.GetWidth(),
                                  static_cast<double>(bh) / upright.GetHeight());
    const int cw = std::max(bw, static_cast<int>(std::lround(upright.GetWidth() * scale)));
    const int ch = std::max(bh, static_cast<int>(std::lround(upright.GetHeight() * scale)));
    const wxImage cover = upright.Scale(cw, ch, wxIMAGE_QUALITY_NEAREST);
    // fx, fy: the share of the free pixels left of and above the cut.
    const int x = static_cast<int>((cw - bw) * fx), y = static_cast<int>((ch - bh) * fy);
    return cover.GetSubImage(wxRect(x, y, bw, bh));
}

// The reference of a pad: fitted with the toolkit, pasted on a canvas of
// the background.
wxImage PadReference(const wxImage& upright, int bw, int bh, double fx, double fy,
                     unsigned char r, unsigned char g, unsigned char b) {
    const double scale = std::min(static_cast<double>(bw) / upright.GetWidth(),
                                  static_cast<double>(bh) / upright.GetHeight());
    const int fw = std::max(1, static_cast<int>(std::lround(upright.GetWidth() * scale)));
    const int fh = std::max(1, static_cast<int>(std::lround(upright.GetHeight() * scale)));
    wxImage canvas(bw, bh);
    canvas.SetRGB(wxRect(0, 0, bw, bh), r, g, b);
    canvas.Paste(upright.Scale(fw, fh, wxIMAGE_QUALITY_NEAREST),
                 static_cast<int>((bw - fw) * fx), static_cast<int>((bh - fh) * fy));
    return canvas;
}

struct GeometryCase {
    const char* title;
    int width, height;  // the stored source
    int orientation;    // EXIF
    int colorIndex;     // 6: the quarter turn
    SizeRule rule;
    int boxWidth, boxHeight;
    Gravity gravity;
    double fx, fy;  // where the reference cuts or places
};

TEST(FramingTest, FillAndPadCutAndPlaceAsTheReferenceDoes) {
    using G = Gravity;
    const GeometryCase cases[] = {
        {"fill landscape, centre", 80, 40, 1, 0, SizeRule::Fill, 20, 20, G::Centre, 0.5, 0.5},
        {"fill landscape, west", 80, 40, 1, 0, SizeRule::Fill, 20, 20, G::West, 0, 0.5},
        {"fill landscape, east", 80, 40, 1, 0, SizeRule::Fill, 20, 20, G::East, 1, 0.5},
        {"fill portrait, north", 40, 80, 1, 0, SizeRule::Fill, 20, 20, G::North, 0.5, 0},
        {"fill portrait, south", 40, 80, 1, 0, SizeRule::Fill, 20, 20, G::South, 0.5, 1},
        {"fill, north-east", 90, 40, 1, 0, SizeRule::Fill, 30, 20, G::NorthEast, 1, 0},
        {"fill, south-west", 40, 90, 1, 0, SizeRule::Fill, 20, 30, G::SouthWest, 0, 1},
        {"fill, south-east", 90, 40, 1, 0, SizeRule::Fill, 30, 20, G::SouthEast, 1, 1},
        {"fill, north-west", 40, 90, 1, 0, SizeRule::Fill, 20, 30, G::NorthWest, 0, 0},
        {"fill enlarges", 10, 20, 1, 0, SizeRule::Fill, 40, 40, G::Centre, 0.5, 0.5},
        {"fill, a one-pixel row", 10, 10, 1, 0, SizeRule::Fill, 60, 1, G::South, 0.5, 1},
        // Upright first: the EXIF quarter turn of a stored landscape is a
        // portrait, and north is the top of the upright picture.
        {"fill, EXIF turned", 80, 40, 6, 0, SizeRule::Fill, 20, 20, G::North, 0.5, 0},
        {"fill, quarter turn", 80, 40, 1, 6, SizeRule::Fill, 20, 20, G::South, 0.5, 1},
        {"pad landscape, centre", 80, 40, 1, 0, SizeRule::Pad, 20, 20, G::Centre, 0.5, 0.5},
        {"pad landscape, north", 80, 40, 1, 0, SizeRule::Pad, 20, 20, G::North, 0.5, 0},
        {"pad portrait, east", 40, 80, 1, 0, SizeRule::Pad, 20, 20, G::East, 1, 0.5},
        {"pad, attention centres", 40, 80, 1, 0, SizeRule::Pad, 20, 20, G::Attention, 0.5, 0.5},
        {"pad, EXIF turned", 40, 80, 8, 0, SizeRule::Pad, 30, 20, G::SouthWest, 0, 1},
        {"pad, quarter turn", 80, 40, 1, 6, SizeRule::Pad, 30, 30, G::West, 0, 0.5},
        {"pad, a one-pixel result", 80, 40, 1, 0, SizeRule::Pad, 1, 1, G::Centre, 0.5, 0.5},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.title);
        const wxImage stored = Coordinates(c.width, c.height);
        wxImage upright = Upright(stored, c.orientation);
        if (c.colorIndex == 6) upright = upright.Rotate90(true);
        ConversionPlan plan = Plan(c.rule, c.boxWidth, c.boxHeight, c.gravity);
        plan.colorIndex = c.colorIndex;
        const wxImage expected = c.rule == SizeRule::Fill
                                     ? FillReference(upright, c.boxWidth, c.boxHeight, c.fx, c.fy)
                                     : PadReference(upright, c.boxWidth, c.boxHeight, c.fx, c.fy,
                                                    255, 255, 255);
        EXPECT_TRUE(SameImage(Rendered(stored, plan, c.orientation), expected));
    }
}

struct RegionCase {
    const char* title;
    int width, height, orientation;
    Framing framing;
    wxRect expected;  // of the upright picture
};

TEST(FramingTest, CropAspectAndTrimCutTheUprightPictureBeforeTheRule) {
    // A frame of one colour around the coordinates, for the trim.
    const auto framed = [](int width, int height, int border) {
        wxImage image = Coordinates(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (x < border || y < border || x >= width - border || y >= height - border)
                    image.SetRGB(x, y, 200, 200, 200);
        return image;
    };
    Framing crop;
    crop.crop = Region{10, 5, 30, 20};
    Framing pastTheEdge;
    pastTheEdge.crop = Region{70, 30, 50, 50};
    Framing square;
    square.aspectWidth = square.aspectHeight = 1;
    Framing squareEast = square;
    squareEast.gravity = Gravity::East;
    Framing wide;
    wide.aspectWidth = 16, wide.aspectHeight = 9;
    wide.gravity = Gravity::South;
    Framing cropThenSquare = square;
    cropThenSquare.crop = Region{0, 0, 60, 40};
    cropThenSquare.gravity = Gravity::West;
    const RegionCase cases[] = {
        {"crop", 80, 40, 1, crop, wxRect(10, 5, 30, 20)},
        {"crop past the edges keeps what is inside", 80, 40, 1, pastTheEdge, wxRect(70, 30, 10, 10)},
        {"crop of the EXIF-turned picture", 40, 80, 6, crop, wxRect(10, 5, 30, 20)},
        {"aspect 1:1, centre", 80, 40, 1, square, wxRect(20, 0, 40, 40)},
        {"aspect 1:1, east", 80, 40, 1, squareEast, wxRect(40, 0, 40, 40)},
        {"aspect 16:9 of a portrait, south", 36, 80, 1, wide, wxRect(0, 60, 36, 20)},
        {"crop, then the aspect", 80, 40, 1, cropThenSquare, wxRect(0, 0, 40, 40)},
    };
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.title);
        const wxImage stored = Coordinates(c.width, c.height);
        ConversionPlan plan;
        plan.resize.ratio = 100;
        plan.resize.framing = c.framing;
        const wxImage expected = Upright(stored, c.orientation).GetSubImage(c.expected);
        EXPECT_TRUE(SameImage(Rendered(stored, plan, c.orientation), expected));
    }

    ConversionPlan trim;
    trim.resize.ratio = 100;
    trim.resize.framing.trim = 10;
    const wxImage bordered = framed(60, 30, 4);
    EXPECT_TRUE(SameImage(Rendered(bordered, trim), bordered.GetSubImage(wxRect(4, 4, 52, 22))));
    // Within the tolerance the border still goes; a picture that is all
    // border is kept whole.
    wxImage noisy = bordered.Copy();
    noisy.SetRGB(0, 10, 208, 195, 200);
    EXPECT_EQ(Rendered(noisy, trim).GetSize(), wxSize(52, 22));
    wxImage plain(20, 10);
    plain.SetRGB(wxRect(0, 0, 20, 10), 9, 9, 9);
    EXPECT_EQ(Rendered(plain, trim).GetSize(), wxSize(20, 10));
    // Trimmed, then filled: the rule sees the picture without its border.
    ConversionPlan trimFill = Plan(SizeRule::Fill, 22, 22);
    trimFill.resize.framing.trim = 10;
    EXPECT_TRUE(SameImage(Rendered(bordered, trimFill),
                          FillReference(bordered.GetSubImage(wxRect(4, 4, 52, 22)), 22, 22, 0.5, 0.5)));

    // A crop wholly outside the picture fails the file with its reason.
    ConversionPlan outside;
    outside.resize.framing.crop = Region{100, 0, 10, 10};
    outside.outName = "out.png";
    FileResult result;
    wxMemoryOutputStream encoded;
    const ImageFilters filters;
    EXPECT_FALSE(RenderImageToMemory(Coordinates(80, 40), outside, filters, result, encoded));
    ASSERT_FALSE(result.messages.empty());
    EXPECT_NE(result.messages[0].find("outside the picture of 80 x 40"), wxString::npos)
        << result.messages[0];
}

TEST(FramingTest, NoEnlargeNeverScalesUpAFillOrAPad) {
    ResizeRule fill;
    fill.rule = SizeRule::Fill;
    fill.width = fill.height = 100;
    fill.noEnlarge = true;
    // Smaller on a side: at most the box cut out of it, unscaled.
    const Placement narrow = PlacementFor(fill, 300, 60);
    EXPECT_EQ(narrow.part.width, 100);
    EXPECT_EQ(narrow.part.height, 60);
    EXPECT_EQ(narrow.scaled.width, 100);
    EXPECT_EQ(narrow.canvas.width, 100);
    EXPECT_EQ(narrow.canvas.height, 60);
    // Larger on both: the part of the box's proportions scaled to the box.
    const Placement large = PlacementFor(fill, 400, 200);
    EXPECT_EQ(large.part.width, 200);
    EXPECT_EQ(large.part.height, 200);
    EXPECT_EQ(large.scaled.width, 100);
    EXPECT_EQ(large.scaled.height, 100);
    // A pad extends a small picture to the box without scaling it.
    ResizeRule pad = fill;
    pad.rule = SizeRule::Pad;
    const Placement small = PlacementFor(pad, 30, 20);
    EXPECT_EQ(small.scaled.width, 30);
    EXPECT_EQ(small.canvas.width, 100);
    EXPECT_EQ(small.canvas.height, 100);
}

// A fill keeps the part of the source its cut would keep and scales only
// that, so a picture far thinner than its box fills it (no cover of
// 1080 x 432000 is made), as the whole of its middle. The box can be turned
// to a picture of the other orientation.
TEST(FramingTest, AFillOfAThinPictureIsCutFromTheSource) {
    struct Case {
        const char* title;
        int width, height;
        int boxWidth, boxHeight;
        wxRect kept;  // the source's part the output shows
    };
    const Case cases[] = {
        {"a 1 x 400 line in a square", 1, 400, 1080, 1080, wxRect(0, 199, 1, 1)},
        {"a 400 x 1 line in a thumbnail", 400, 1, 320, 320, wxRect(199, 0, 1, 1)},
        {"a 3 x 200 strip in a wide box", 3, 200, 120, 60, wxRect(0, 99, 3, 2)},
        // The middle square of a landscape, not the left of the two middle
        // pixels of a cover of 2 x 1.
        {"a one-pixel square", 80, 40, 1, 1, wxRect(20, 0, 40, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const wxImage source = Coordinates(c.width, c.height);
        ConversionPlan plan = Plan(SizeRule::Fill, c.boxWidth, c.boxHeight);
        const Placement placement = PlanPlacement(plan, c.width, c.height);
        EXPECT_EQ(placement.part.width, c.kept.width);
        EXPECT_EQ(placement.part.height, c.kept.height);
        EXPECT_TRUE(TargetSizeProblem(placement.scaled).empty());
        const wxImage out = Rendered(source, plan);
        ASSERT_EQ(out.GetSize(), wxSize(c.boxWidth, c.boxHeight));
        const wxImage expected =
            source.GetSubImage(c.kept).Scale(c.boxWidth, c.boxHeight, wxIMAGE_QUALITY_NEAREST);
        EXPECT_TRUE(SameImage(out, expected));
    }

    // --rotate-box: a portrait box for a landscape picture is turned, a
    // square one or a picture of its own orientation is not.
    ResizeRule rule;
    rule.rule = SizeRule::Fit;
    rule.width = 1181;
    rule.height = 1772;
    rule.rotateBox = true;
    const struct {
        int width, height;
        long long outWidth, outHeight;
    } turns[] = {{3000, 2000, 1772, 1181}, {2000, 3000, 1181, 1772}, {2000, 2000, 1181, 1181}};
    for (const auto& t : turns) {
        const TargetSize size = TargetFor(rule, t.width, t.height);
        EXPECT_EQ(size.width, t.outWidth) << t.width << "x" << t.height;
        EXPECT_EQ(size.height, t.outHeight) << t.width << "x" << t.height;
    }
    rule.rotateBox = false;
    EXPECT_EQ(TargetFor(rule, 3000, 2000).width, 1181);
    for (const SizeRule boxed : {SizeRule::Exact, SizeRule::Fill, SizeRule::Pad}) {
        rule.rule = boxed;
        rule.rotateBox = true;
        const TargetSize size = TargetFor(rule, 3000, 2000);
        EXPECT_EQ(size.width, 1772) << static_cast<int>(boxed);
        EXPECT_EQ(size.height, 1181) << static_cast<int>(boxed);
    }
}

// The detail of a picture off its centre: a grey field with a small patch
// of saturated checks near its right edge.
wxImage DetailAt(int width, int height, int patchX, int patchY, int patch) {
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), 128, 128, 128);
    for (int y = patchY; y < patchY + patch; ++y)
        for (int x = patchX; x < patchX + patch; ++x)
            if ((x / 2 + y / 2) % 2)
                image.SetRGB(x, y, 250, 20, 30);
            else
                image.SetRGB(x, y, 20, 40, 240);
    return image;
}

TEST(FramingTest, AttentionKeepsTheDetailedPart) {
    // Landscape: the patch near the east edge; portrait: near the top.
    const wxImage landscape = DetailAt(600, 200, 520, 80, 40);
    const wxPoint across = AttentionOffset(landscape, 200, 200);
    EXPECT_EQ(across.y, 0);
    EXPECT_LE(across.x, 520);
    EXPECT_GE(across.x + 200, 560) << "the whole patch is in the window";
    const wxImage portrait = DetailAt(150, 900, 40, 30, 60);
    const wxPoint down = AttentionOffset(portrait, 150, 150);
    EXPECT_LE(down.y, 30);
    EXPECT_EQ(down.x, 0);
    // Nothing but grey: the centre.
    wxImage grey(300, 100);
    grey.SetRGB(wxRect(0, 0, 300, 100), 90, 90, 90);
    EXPECT_EQ(AttentionOffset(grey, 100, 100), wxPoint(100, 0));

    // Through the conversion: a fill and an aspect region with attention
    // keep the patch (its checks may be averaged into purple by the
    // downscale, never into the grey around it).
    const auto hasPatch = [](const wxImage& image) {
        int red = 0;
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x)
                red += image.GetRed(x, y) > 100 && image.GetGreen(x, y) < 60;
        return red > 0;
    };
    const wxImage fill = Rendered(landscape, Plan(SizeRule::Fill, 100, 100, Gravity::Attention));
    EXPECT_EQ(fill.GetSize(), wxSize(100, 100));
    EXPECT_TRUE(hasPatch(fill));
    EXPECT_FALSE(hasPatch(Rendered(landscape, Plan(SizeRule::Fill, 100, 100))));
    ConversionPlan aspect;
    aspect.resize.ratio = 100;
    aspect.resize.framing.aspectWidth = aspect.resize.framing.aspectHeight = 1;
    aspect.resize.framing.gravity = Gravity::Attention;
    EXPECT_TRUE(hasPatch(Rendered(portrait, aspect)));
}

TEST(FramingTest, SharpeningFollowsADownscaleOnly) {
    wxImage edge(80, 80);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x) {
            const unsigned char v = x < 40 ? 60 : 190;
            edge.SetRGB(x, y, v, v, v);
        }
    ConversionPlan plain = Plan(SizeRule::Exact, 40, 40);
    plain.resize.filter = ResizeFilter::Box;
    ConversionPlan sharp = plain;
    sharp.resize.framing.sharpen = 100;
    const wxImage a = Rendered(edge, plain), b = Rendered(edge, sharp);
    // The edge's dark side gets darker and its bright side brighter; far
    // from it nothing changes.
    EXPECT_LT(b.GetRed(19, 20), a.GetRed(19, 20));
    EXPECT_GT(b.GetRed(20, 20), a.GetRed(20, 20));
    EXPECT_EQ(b.GetRed(5, 20), a.GetRed(5, 20));
    // An enlargement is left unsharpened.
    ConversionPlan up = sharp;
    up.resize.width = up.resize.height = 160;
    ConversionPlan upPlain = plain;
    upPlain.resize.width = upPlain.resize.height = 160;
    EXPECT_TRUE(SameImage(Rendered(edge, up), Rendered(edge, upPlain)));
}

// The padding of each format: a colour with its opacity where the format
// holds one, the same colour opaque where it does not (the command line and
// the window refuse a transparent one there).
TEST(FramingTest, ThePadsBackgroundReachesEveryFormat) {
    wxImage red(40, 20);
    red.SetRGB(wxRect(0, 0, 40, 20), 230, 10, 10);
    const struct {
        const char* name;
        wxBitmapType type;
        std::uint32_t background;
        int tolerance;  // lossy encoders
        bool alpha;
    } cases[] = {
        {"out.png", wxBITMAP_TYPE_PNG, 0x2040a080u, 0, true},
        {"out.tif", wxBITMAP_TYPE_TIFF, 0x2040a080u, 0, true},
        {"out.webp", static_cast<wxBitmapType>(0), 0x2040a000u, 0, true},
        {"out.avif", static_cast<wxBitmapType>(0), 0x2040a080u, 12, true},
        {"out.jpg", wxBITMAP_TYPE_JPEG, 0x2040a0ffu, 12, false},
        {"out.bmp", wxBITMAP_TYPE_BMP, 0xffffffffu, 0, false},
    };
    const ImageFilters filters;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionPlan plan = Plan(SizeRule::Pad, 40, 40);
        plan.resize.framing.background = c.background;
        plan.encode.encoders.Set("webpLossless", true);
        plan.outName = c.name;
        FileResult result;
        wxMemoryOutputStream encoded;
        ASSERT_TRUE(RenderImageToMemory(red, plan, filters, result, encoded));
        wxMemoryInputStream in(encoded);
        const wxImage out(in, c.type ? c.type : wxBITMAP_TYPE_ANY);
        ASSERT_TRUE(out.IsOk());
        ASSERT_EQ(out.GetSize(), wxSize(40, 40));
        const Rgba bg = Rgba::FromPacked(c.background);
        EXPECT_EQ(out.HasAlpha(), c.alpha);
        if (c.alpha) {
            EXPECT_NEAR(out.GetAlpha(20, 2), bg.a, c.tolerance);
            EXPECT_NEAR(out.GetAlpha(20, 20), 255, c.tolerance) << "the picture stays opaque";
        }
        if (bg.a > 0) {
            EXPECT_NEAR(out.GetRed(20, 2), bg.r, c.tolerance);
            EXPECT_NEAR(out.GetGreen(20, 2), bg.g, c.tolerance);
            EXPECT_NEAR(out.GetBlue(20, 2), bg.b, c.tolerance);
        }
        EXPECT_NEAR(out.GetRed(20, 20), 230, c.tolerance + 10);
    }
}

TEST(FramingTest, LanczosKeepsFlatColourAndWeighsColoursByTheirAlpha) {
    wxImage flat(97, 41);
    flat.SetRGB(wxRect(0, 0, 97, 41), 12, 130, 250);
    for (const wxSize size : {wxSize(13, 7), wxSize(200, 90), wxSize(1, 1)}) {
        const wxImage scaled = ScaleSmooth(flat, size.x, size.y, ResizeFilter::Lanczos);
        ASSERT_EQ(scaled.GetSize(), size);
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                ASSERT_EQ(test::PixelAt(scaled, x, y), (test::Rgb{12, 130, 250})) << x << "," << y;
    }
    // Transparent red beside opaque blue: no red reaches the blue side.
    wxImage half(40, 10);
    half.SetAlpha();
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool left = x < 20;
            half.SetRGB(x, y, left ? 255 : 0, 0, left ? 0 : 255);
            half.SetAlpha(x, y, left ? 0 : 255);
        }
    const wxImage scaled = ScaleSmooth(half, 10, 5, ResizeFilter::Lanczos);
    for (int x = 0; x < 10; ++x) {
        if (scaled.GetAlpha(x, 2) > 0) {
            EXPECT_EQ(scaled.GetRed(x, 2), 0) << x;
        }
    }
    EXPECT_EQ(scaled.GetAlpha(0, 2), 0);
    EXPECT_EQ(scaled.GetAlpha(9, 2), 255);
}

}  // namespace
}  // namespace mivora

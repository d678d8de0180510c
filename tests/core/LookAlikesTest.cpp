// Valid files of the less common variants that other tools read: each is
// written from its format's own definition (LookAlikeFiles.h), loaded by the
// checked loader as a conversion loads it, and compared with the picture it
// encodes, exactly or within the level its encoding allows (said per row).
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <lcms2.h>

#include "HostileFiles.h"
#include "ImageCompare.h"
#include "LookAlikeFiles.h"
#include "ModernFixtures.h"
#include "TestHelpers.h"
#include "formats/ImageHeader.h"
#include "metadata/PhotoMetadata.h"

namespace mivora {
namespace {

using namespace lookalike;

std::string Lines(const wxArrayString& lines) {
    std::string all;
    for (const wxString& line : lines) all += line.utf8_string() + "\n";
    return all;
}

bool Load(const std::string& bytes, wxImage& image, wxArrayString& reasons) {
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    return LoadImageChecked(stream, "look-alike", image, reasons);
}

// Every channel within `level` of the expected one; colours are not
// compared where the expected alpha is 0 (they are undefined there).
::testing::AssertionResult Near(const wxImage& actual, const wxImage& expected, int level) {
    if (!actual.IsOk()) return ::testing::AssertionFailure() << "no picture";
    if (actual.GetSize() != expected.GetSize())
        return ::testing::AssertionFailure()
               << "size " << actual.GetWidth() << " x " << actual.GetHeight();
    if (actual.HasAlpha() != expected.HasAlpha())
        return ::testing::AssertionFailure() << "alpha plane " << actual.HasAlpha();
    for (int y = 0; y < expected.GetHeight(); ++y)
        for (int x = 0; x < expected.GetWidth(); ++x) {
            const int a = expected.HasAlpha() ? expected.GetAlpha(x, y) : 255;
            const int got[4] = {actual.GetRed(x, y), actual.GetGreen(x, y), actual.GetBlue(x, y),
                                actual.HasAlpha() ? actual.GetAlpha(x, y) : 255};
            const int want[4] = {expected.GetRed(x, y), expected.GetGreen(x, y),
                                 expected.GetBlue(x, y), a};
            for (int k = a == 0 ? 3 : 0; k < 4; ++k)
                if (std::abs(got[k] - want[k]) > level)
                    return ::testing::AssertionFailure()
                           << "pixel (" << x << ", " << y << ") channel " << k << ": " << got[k]
                           << ", expected " << want[k];
        }
    return ::testing::AssertionSuccess();
}

// `image` with each colour channel reduced to `bits` bits and scaled back
// (round(v * 255 / max)), and its alpha reduced to `alphaBits` (0: opaque).
wxImage Quantised(const wxImage& image, int r, int g, int b, int alphaBits, bool alphaPlane) {
    wxImage out = image.Copy();
    if (alphaPlane && !out.HasAlpha()) out.InitAlpha();
    if (!alphaPlane && out.HasAlpha()) out.ClearAlpha();
    auto q = [](int v, int bits) {
        const int max = (1 << bits) - 1;
        return static_cast<unsigned char>(std::lround((v >> (8 - bits)) * 255.0 / max));
    };
    for (int y = 0; y < out.GetHeight(); ++y)
        for (int x = 0; x < out.GetWidth(); ++x) {
            out.SetRGB(x, y, q(image.GetRed(x, y), r), q(image.GetGreen(x, y), g),
                       q(image.GetBlue(x, y), b));
            if (alphaPlane) {
                const int a = image.HasAlpha() ? image.GetAlpha(x, y) : 255;
                out.SetAlpha(x, y, alphaBits == 0 ? 255 : q(a, alphaBits));
            }
        }
    return out;
}

wxImage Grey(const wxImage& image) {
    wxImage out = image.Copy();
    for (int y = 0; y < out.GetHeight(); ++y)
        for (int x = 0; x < out.GetWidth(); ++x) {
            const unsigned char v = image.GetRed(x, y);
            out.SetRGB(x, y, v, v, v);
        }
    return out;
}

struct Case {
    const char* what;
    std::string bytes;
    wxImage expected;
    int level;  // the largest difference a channel may have
};

std::vector<Case> TgaCases() {
    const wxImage rgb = LookAlikePicture(), rgba = LookAlikePicture(true);
    std::vector<Case> cases;
    // Every origin, with and without run-length coding, the screen origin
    // set: the picture is the same every time.
    for (int rle = 0; rle < 2; ++rle)
        for (int corner = 0; corner < 4; ++corner) {
            TgaVariant v;
            v.imageType = rle ? 10 : 2;
            v.right = corner & 1;
            v.top = corner & 2;
            v.xOrigin = 1;
            v.yOrigin = v.top ? 3 : 0;
            static const char* kCorners[2][4] = {
                {"bottom-left", "bottom-right", "top-left", "top-right"},
                {"run-length bottom-left", "run-length bottom-right", "run-length top-left",
                 "run-length top-right"}};
            cases.push_back({kCorners[rle][corner], TgaOf(rgb, v), rgb, 0});
            v.bpp = 32;
            v.attributeBits = 8;
            cases.push_back({"32-bit with alpha, the same origin", TgaOf(rgba, v), rgba, 0});
        }
    TgaVariant mapped;
    mapped.imageType = 9;
    mapped.bpp = 8;
    mapped.top = true;
    cases.push_back({"mapped, run-length coded, top-left", TgaOf(rgb, mapped), rgb, 0});
    TgaVariant grey;
    grey.imageType = 11;
    grey.bpp = 8;
    grey.right = true;
    cases.push_back({"grey, run-length coded, bottom-right", TgaOf(rgb, grey), Grey(rgb), 0});
    TgaVariant sixteen;
    sixteen.bpp = 16;
    sixteen.attributeBits = 1;
    sixteen.top = true;
    // 5-bit channels are widened by repeating their top bits, as before:
    // within 1 of v * 255 / 31.
    cases.push_back(
        {"16-bit with an alpha bit", TgaOf(rgba, sixteen), Quantised(rgba, 5, 5, 5, 1, true), 1});
    sixteen.attributeBits = 0;  // the top bit is no alpha: opaque, whatever it holds
    cases.push_back({"16-bit without attribute bits", TgaOf(rgba, sixteen),
                     Quantised(rgba, 5, 5, 5, 0, true), 1});
    sixteen.bpp = 15;
    cases.push_back({"15-bit", TgaOf(rgb, sixteen), Quantised(rgb, 5, 5, 5, 0, false), 1});
    return cases;
}

// The picture CoreBmpOf(image, bits) holds: pixel i (in rows from the top)
// has palette entry i modulo the palette's size, the colour of pixel i.
wxImage PaletteOf(const wxImage& image, int bits) {
    const int w = image.GetWidth(), colours = 1 << bits;
    wxImage out(w, image.GetHeight());
    for (int y = 0; y < out.GetHeight(); ++y)
        for (int x = 0; x < w; ++x) {
            const int i = (y * w + x) % colours;
            out.SetRGB(x, y, image.GetRed(i % w, i / w), image.GetGreen(i % w, i / w),
                       image.GetBlue(i % w, i / w));
        }
    return out;
}

std::vector<Case> BmpCases() {
    const wxImage rgb = LookAlikePicture(), rgba = LookAlikePicture(true);
    std::vector<Case> cases;
    BmpVariant v;
    v.bpp = 16;
    v.masks[0] = 0xF800;
    v.masks[1] = 0x07E0;
    v.masks[2] = 0x001F;
    cases.push_back({"BITFIELDS RGB 565", BmpOf(rgb, v), Quantised(rgb, 5, 6, 5, 0, false), 0});
    v.masks[0] = 0x7C00;
    v.masks[1] = 0x03E0;
    cases.push_back({"BITFIELDS RGB 555", BmpOf(rgb, v), Quantised(rgb, 5, 5, 5, 0, false), 0});
    v.headerSize = 108;
    v.masks[0] = 0x0F00;
    v.masks[1] = 0x00F0;
    v.masks[2] = 0x000F;
    v.masks[3] = 0xF000;
    cases.push_back(
        {"V4 BITFIELDS ARGB 4444", BmpOf(rgba, v), Quantised(rgba, 4, 4, 4, 4, true), 0});
    v.headerSize = 40;
    v.compression = 6;
    cases.push_back(
        {"ALPHABITFIELDS ARGB 4444", BmpOf(rgba, v), Quantised(rgba, 4, 4, 4, 4, true), 0});
    BmpVariant wide;
    wide.masks[0] = 0x000000FF;
    wide.masks[1] = 0x0000FF00;
    wide.masks[2] = 0x00FF0000;
    wide.topDown = true;
    cases.push_back({"BITFIELDS 32-bit BGR masks, top down", BmpOf(rgb, wide), rgb, 0});
    wide.headerSize = 124;
    wide.masks[3] = 0xFF000000;
    cases.push_back({"V5 BITFIELDS 32-bit with an alpha mask", BmpOf(rgba, wide), rgba, 0});
    BmpVariant plain;
    plain.headerSize = 124;
    plain.compression = 0;
    plain.masks[3] = 0xFF000000;
    cases.push_back({"V5 32-bit with an alpha mask", BmpOf(rgba, plain), rgba, 0});
    BmpVariant adobe;
    adobe.headerSize = 56;
    adobe.masks[3] = 0xFF000000;
    cases.push_back({"56-byte header with an alpha mask", BmpOf(rgba, adobe), rgba, 0});
    adobe.headerSize = 52;
    adobe.bpp = 16;
    adobe.masks[0] = 0xF800;
    adobe.masks[1] = 0x07E0;
    adobe.masks[2] = 0x001F;
    cases.push_back(
        {"52-byte header RGB 565", BmpOf(rgb, adobe), Quantised(rgb, 5, 6, 5, 0, false), 0});
    for (const std::uint32_t size : {16u, 64u}) {
        BmpVariant os2;
        os2.headerSize = size;
        os2.compression = 0;
        for (const int bpp : {8, 24, 32}) {
            os2.bpp = bpp;
            cases.push_back({size == 16 ? "OS/2 2.x, 16-byte header" : "OS/2 2.x, 64-byte header",
                             BmpOf(rgb, os2), rgb, 0});
        }
        os2.bpp = 16;
        cases.push_back({"OS/2 2.x 16-bit", BmpOf(rgb, os2), Quantised(rgb, 5, 5, 5, 0, false), 0});
    }
    // The toolkit shifts these channels (white comes out 248): scaled as
    // those under masks are.
    BmpVariant unmasked;
    unmasked.bpp = 16;
    unmasked.compression = 0;
    cases.push_back({"16-bit 5-5-5 without masks", BmpOf(rgb, unmasked),
                     Quantised(rgb, 5, 5, 5, 0, false), 0});
    // A palette count the depth cannot use, which the toolkit refuses: a
    // 24-bit file ignores it.
    BmpVariant counted;
    counted.bpp = 24;
    counted.compression = 0;
    std::string claims = BmpOf(rgb, counted);
    claims[14 + 32] = static_cast<char>(300 & 0xFF);
    claims[14 + 33] = static_cast<char>(300 >> 8);
    cases.push_back({"24-bit claiming 300 palette colours", claims, rgb, 0});
    for (const int bpp : {1, 4, 8})
        cases.push_back({bpp == 1   ? "OS/2 1.x, 1-bit palette"
                         : bpp == 4 ? "OS/2 1.x, 4-bit palette"
                                    : "OS/2 1.x, 8-bit palette",
                         CoreBmpOf(rgb, bpp), PaletteOf(rgb, bpp), 0});
    return cases;
}

std::vector<Case> PnmPcxCases() {
    const wxImage rgb = LookAlikePicture();
    std::vector<Case> cases = {
        {"PPM of 16 bits", Pnm16Of(rgb, '6', 65535), rgb, 0},
        {"PGM of 16 bits", Pnm16Of(rgb, '5', 65535), Grey(rgb), 0},
        // 10 bits: each value rounded to 1023 levels and back.
        {"PPM of 10 bits", Pnm16Of(rgb, '6', 1023), rgb, 1},
    };
    // Bitmaps (1 is black) and the plain forms, whose samples are scaled by
    // their maximum value.
    wxImage bits(5, 3);
    std::string p1 = "P1\n# a comment\n5 3\n", p4 = "P4 5 3\n";
    for (int y = 0; y < 3; ++y) {
        unsigned char packed = 0;
        for (int x = 0; x < 5; ++x) {
            const bool black = rgb.GetRed(x, y) < 128;
            const unsigned char v = black ? 0 : 255;
            bits.SetRGB(x, y, v, v, v);
            p1 += black ? (x == 2 ? "1 " : "1") : "0";
            if (black) packed = static_cast<unsigned char>(packed | 0x80 >> x);
        }
        p1 += "\n";
        p4 += static_cast<char>(packed);
    }
    std::string p2 = "P2 5 3 1000\n", p3 = "P3\n5 3\n255\n";
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            p2 += std::to_string(std::lround(rgb.GetRed(x, y) * 1000 / 255.0)) + " ";
            p3 += std::to_string(rgb.GetRed(x, y)) + " " + std::to_string(rgb.GetGreen(x, y)) + "\t" +
                  std::to_string(rgb.GetBlue(x, y)) + (x == 4 ? "\n" : "  ");
        }
    cases.push_back({"PBM, plain", p1, bits, 0});
    cases.push_back({"PBM, binary", p4, bits, 0});
    cases.push_back({"PGM, plain, maximum 1000", p2, Grey(rgb), 0});
    cases.push_back({"PPM, plain", p3, rgb, 0});
    // PCX: black and white; EGA's 16 colours in 4 planes; 4 bits in one.
    std::string palette;
    for (int i = 0; i < 16; ++i)
        palette += std::string{char(i * 16), char(255 - i * 16), char(i * 5)};
    auto index = [](int x, int y) { return (x * 3 + y * 7) % 16; };
    auto fromPalette = [&](int bits) {
        wxImage image(13, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 13; ++x) {
                const int i = index(x, y) & ((1 << bits) - 1);
                image.SetRGB(x, y, palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
            }
        return image;
    };
    wxImage mono(13, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 13; ++x) {
            const unsigned char v = index(x, y) & 1 ? 255 : 0;
            mono.SetRGB(x, y, v, v, v);
        }
    cases.push_back({"PCX 1 bit, 1 plane",
                     PcxOf(
                         13, 3, 1, 1, [&](int x, int y) { return index(x, y) & 1; }, palette),
                     mono, 0});
    cases.push_back({"PCX 1 bit, 4 planes", PcxOf(13, 3, 1, 4, index, palette), fromPalette(4), 0});
    cases.push_back({"PCX 4 bits, 1 plane", PcxOf(13, 3, 4, 1, index, palette), fromPalette(4), 0});
    return cases;
}

// Sample k of the look-alike picture at `bits` bits (alpha as k == 3),
// optionally premultiplied.
double Scaled(const wxImage& image, int x, int y, int k, int bits, bool premultiply = false) {
    const double max = bits >= 32 ? 4294967295.0 : static_cast<double>((1ull << bits) - 1);
    const double a = image.HasAlpha() ? image.GetAlpha(x, y) / 255.0 : 1.0;
    double v = k == 0   ? image.GetRed(x, y)
               : k == 1 ? image.GetGreen(x, y)
               : k == 2 ? image.GetBlue(x, y)
                        : image.GetAlpha(x, y);
    v /= 255.0;
    if (premultiply && k < 3) v *= a;
    return std::round(v * max);
}

// A CMYK profile in which cyan alone counts: no cyan is white, full cyan
// black, whatever the other inks (the conversion without a profile takes
// full black ink for black, and cyan ink for cyan).
std::string CyanAloneCmykProfile() {
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    // Version 2, whose tables are written without the curves version 4
    // asks for around them.
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    // Two grid points an ink; cyan, the first input, varies slowest.
    cmsUInt16Number table[16 * 3];
    for (int i = 0; i < 16; ++i) {
        table[3 * i] = i < 8 ? 0xFFFF : 0;  // L*: 100 or 0
        table[3 * i + 1] = table[3 * i + 2] = 0x8080;  // a* = b* = 0
    }
    cmsPipeline* toLab = cmsPipelineAlloc(nullptr, 4, 3);
    cmsPipelineInsertStage(toLab, cmsAT_BEGIN, cmsStageAllocCLut16bit(nullptr, 2, 4, 3, table));
    cmsWriteTag(profile, cmsSigAToB0Tag, toLab);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(toLab);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

std::vector<Case> TiffCases() {
    const wxImage rgb = LookAlikePicture(), rgba = LookAlikePicture(true);
    const int w = rgb.GetWidth(), h = rgb.GetHeight();
    std::vector<Case> cases;
    auto add = [&](const char* what, TiffVariant v, const wxImage& expected, int level) {
        cases.push_back({what, TiffOf(w, h, v), expected, level});
    };
    TiffVariant v;
    v.extra = EXTRASAMPLE_ASSOCALPHA;
    v.bits = 16;
    v.sample = [&](int x, int y, int k) { return Scaled(rgba, x, y, k, 16, true); };
    add("16-bit associated alpha", v, rgba, 1);
    // At 8 bits the premultiplied colours keep only alpha x 255 levels: at
    // the smallest alpha (16) an unpremultiplied colour is within 8 levels.
    v.bits = 8;
    v.sample = [&](int x, int y, int k) { return Scaled(rgba, x, y, k, 8, true); };
    add("8-bit associated alpha", v, rgba, 8);
    v.extra = EXTRASAMPLE_UNASSALPHA;
    v.sample = [&](int x, int y, int k) { return Scaled(rgba, x, y, k, 8); };
    add("8-bit unassociated alpha", v, rgba, 0);
    v.bits = 16;
    v.separate = v.tiled = true;
    v.sample = [&](int x, int y, int k) { return Scaled(rgba, x, y, k, 16); };
    add("16-bit unassociated alpha, tiled, a plane per sample", v, rgba, 0);

    TiffVariant palette;
    palette.photometric = PHOTOMETRIC_PALETTE;
    palette.extra = EXTRASAMPLE_UNASSALPHA;
    palette.palette.assign(3 * 256, 0);
    for (int i = 0; i < 15; ++i) {
        palette.palette[i] = static_cast<std::uint16_t>(rgba.GetRed(i % w, i / w) * 257);
        palette.palette[256 + i] = static_cast<std::uint16_t>(rgba.GetGreen(i % w, i / w) * 257);
        palette.palette[512 + i] = static_cast<std::uint16_t>(rgba.GetBlue(i % w, i / w) * 257);
    }
    palette.sample = [&](int x, int y, int k) {
        return k == 0 ? y * w + x : static_cast<double>(rgba.GetAlpha(x, y));
    };
    add("palette with alpha", palette, rgba, 0);

    TiffVariant twelve;
    twelve.photometric = PHOTOMETRIC_MINISBLACK;
    twelve.bits = 12;
    twelve.sample = [&](int x, int y, int) { return Scaled(rgb, x, y, 0, 12); };
    add("12-bit grey", twelve, Grey(rgb), 0);
    twelve.photometric = PHOTOMETRIC_RGB;
    twelve.sample = [&](int x, int y, int k) { return Scaled(rgb, x, y, k, 12); };
    add("12-bit RGB", twelve, rgb, 0);
    TiffVariant wide;
    wide.bits = 32;
    wide.sample = [&](int x, int y, int k) { return Scaled(rgb, x, y, k, 32); };
    add("32-bit RGB", wide, rgb, 0);
    wide.format = SAMPLEFORMAT_IEEEFP;
    wide.photometric = PHOTOMETRIC_MINISWHITE;
    wide.sample = [&](int x, int y, int) { return 1.0 - rgb.GetRed(x, y) / 255.0; };
    add("32-bit floating-point grey, white is 0", wide, Grey(rgb), 0);

    // CIELab: colours stored as their L*a*b* values relative to D50 (which
    // TIFF readers take when the file gives no white point), computed here
    // by LittleCMS from sRGB. Within 2 levels: the file keeps a* and b* as
    // whole numbers. The rough conversion of libtiff's RGBA interface is 4
    // to 14 levels off on these.
    const wxImage colours = test::MakeImage(6, 1,
                                            {{255, 255, 255},
                                             {0, 0, 0},
                                             {200, 100, 50},
                                             {50, 150, 220},
                                             {128, 128, 128},
                                             {90, 200, 120}});
    std::vector<cmsCIELab> labs(6);
    {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab4Profile(cmsD50_xyY());
        cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL,
                                                 INTENT_RELATIVE_COLORIMETRIC, 0);
        for (int x = 0; x < 6; ++x) {
            const unsigned char c[3] = {colours.GetRed(x, 0), colours.GetGreen(x, 0),
                                        colours.GetBlue(x, 0)};
            cmsDoTransform(toLab, c, &labs[x], 1);
        }
        cmsDeleteTransform(toLab);
        cmsCloseProfile(srgb);
        cmsCloseProfile(lab);
    }
    TiffVariant lab;
    lab.photometric = PHOTOMETRIC_CIELAB;
    lab.sample = [&](int x, int, int k) {
        if (k == 0) return std::round(labs[x].L * 255.0 / 100.0);
        const double whole = std::round(k == 1 ? labs[x].a : labs[x].b);
        return whole < 0 ? whole + 256 : whole;  // a signed byte
    };
    cases.push_back({"8-bit CIELab", TiffOf(6, 1, lab), colours, 2});

    // Signed samples: -128 is black, 127 white (the toolkit read the
    // 8-bit ones as unsigned).
    TiffVariant signedGrey;
    signedGrey.photometric = PHOTOMETRIC_MINISBLACK;
    signedGrey.format = SAMPLEFORMAT_INT;
    signedGrey.sample = [&](int x, int y, int) { return (rgb.GetRed(x, y) + 128) % 256; };
    add("signed 8-bit grey", signedGrey, Grey(rgb), 0);
    signedGrey.bits = 16;
    signedGrey.sample = [&](int x, int y, int) { return (rgb.GetRed(x, y) * 257 + 32768) % 65536; };
    add("signed 16-bit grey", signedGrey, Grey(rgb), 0);

    // Planes of compressed strips, which the toolkit's decoder reads a row
    // of every plane at a time: one strip a plane (RowsPerStrip past the
    // picture's height), or a strip of 2 rows.
    TiffVariant planes;
    planes.separate = true;
    planes.bits = 16;
    planes.extra = EXTRASAMPLE_UNASSALPHA;
    planes.compression = COMPRESSION_ADOBE_DEFLATE;
    planes.rowsPerStrip = 0x80000001u;
    planes.sample = [&](int x, int y, int k) { return Scaled(rgba, x, y, k, 16); };
    add("16-bit RGBA in Deflate planes, one strip a plane", planes, rgba, 0);
    planes.bits = 8;
    planes.extra = 0;
    planes.compression = COMPRESSION_LZW;
    planes.rowsPerStrip = 2;
    planes.sample = [&](int x, int y, int k) { return Scaled(rgb, x, y, k, 8); };
    add("8-bit RGB in LZW planes, 2 rows a strip", planes, rgb, 0);

    // CMYK without a profile: the ink taken off white, as libtiff's RGBA
    // interface does it at 8 bits.
    TiffVariant cmyk;
    cmyk.photometric = PHOTOMETRIC_SEPARATED;
    cmyk.sample = [&](int x, int y, int k) {
        return k == 3 ? 0.0 : 255.0 - Scaled(rgb, x, y, k, 8);
    };
    add("8-bit CMYK", cmyk, rgb, 0);
    cmyk.bits = 16;
    cmyk.compression = COMPRESSION_LZW;
    cmyk.rowsPerStrip = 3;
    cmyk.sample = [&](int x, int y, int k) {
        return k == 3 ? 0.0 : 65535.0 - Scaled(rgb, x, y, k, 16);
    };
    add("16-bit CMYK, LZW", cmyk, rgb, 0);
    cmyk.separate = true;
    add("16-bit CMYK in planes", cmyk, rgb, 0);
    // CMYK with its own profile, converted through it: cyan on every other
    // pixel, the other inks as the picture's colours.
    TiffVariant profiled;
    profiled.photometric = PHOTOMETRIC_SEPARATED;
    profiled.profile = CyanAloneCmykProfile();
    profiled.sample = [&](int x, int y, int k) {
        return k == 0 ? ((x + y) % 2 ? 255.0 : 0.0) : Scaled(rgb, x, y, k - 1, 8);
    };
    wxImage blackOrWhite(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char v = (x + y) % 2 ? 0 : 255;
            blackOrWhite.SetRGB(x, y, v, v, v);
        }
    add("8-bit CMYK with its own profile", profiled, blackOrWhite, 2);
    profiled.bits = 16;
    profiled.separate = true;
    profiled.compression = COMPRESSION_LZW;
    profiled.sample = [&](int x, int y, int k) {
        return k == 0 ? ((x + y) % 2 ? 65535.0 : 0.0) : Scaled(rgb, x, y, k - 1, 16);
    };
    add("16-bit CMYK in LZW planes with its own profile", profiled, blackOrWhite, 2);
    return cases;
}

void ExpectLoaded(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.empty());
        wxImage image;
        wxArrayString reasons;
        ASSERT_TRUE(Load(c.bytes, image, reasons)) << Lines(reasons);
        EXPECT_TRUE(Near(image, c.expected, c.level));
    }
}

TEST(LookAlikesTest, TgaOfEveryOriginAndLayout) {
    ExpectLoaded(TgaCases());
}
TEST(LookAlikesTest, BmpWithMasksAndOs2Headers) {
    ExpectLoaded(BmpCases());
}
TEST(LookAlikesTest, PnmOfSixteenBitsAndPcxOfFewerThanEight) {
    ExpectLoaded(PnmPcxCases());
}
// The area a load allows (the fuzzing harness keeps its inputs small with
// it) holds for every file of our decoders, damaged or not, whatever
// version its header gives.
TEST(LookAlikesTest, OurDecodersKeepToTheAreaALoadAllows) {
    const wxImage picture = LookAlikePicture();  // 15 pixels
    const std::string palette(48, '\x20');
    auto index = [](int x, int y) { return (x + y) % 16; };
    std::string pcxVersion1 = PcxOf(5, 3, 1, 4, index, palette);
    pcxVersion1[1] = 1;
    TiffVariant twelve;
    twelve.bits = 12;
    twelve.sample = [](int x, int y, int k) { return static_cast<double>(x * 700 + y * 90 + k); };
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"TGA", TgaOf(picture, TgaVariant())},
        {"BMP with colour masks", BmpOf(picture, BmpVariant())},
        {"PGM of 16 bits", Pnm16Of(picture, '5', 65535)},
        {"PCX of 4 planes", PcxOf(5, 3, 1, 4, index, palette)},
        {"PCX of 4 planes, version 1", pcxVersion1},
        {"PCX of 4 planes, version 1, cut short", pcxVersion1.substr(0, pcxVersion1.size() - 9)},
        {"TIFF of 12 bits", TiffOf(5, 3, twelve)},
        // Our decoder reads the size on the magic number's line, which the
        // toolkit's skips (taking this for 2 x 1).
        {"PPM of 8 bits cut short, its size beside its magic number",
         std::string("P6 7 3\n2 1\n255\n") + std::string(3, '\x40')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wxMemoryInputStream stream(c.bytes.data(), c.bytes.size());
        wxImage image;
        wxArrayString reasons;
        EXPECT_FALSE(LoadImageChecked(stream, "small", image, reasons, nullptr, 14, {}, true));
        EXPECT_NE(Lines(reasons).find("more than the 14 pixels allowed here"), std::string::npos)
            << Lines(reasons);
    }
}

TEST(LookAlikesTest, TiffAlphaPalettesDepthsAndCieLab) {
    ExpectLoaded(TiffCases());
}

// Our TIFF decoder turns and mirrors as the toolkit's does for every
// orientation value: a picture with alpha (ours) and the same without
// (the toolkit's) come out alike.
TEST(LookAlikesTest, TiffOrientationAsTheToolkitApplies) {
    const wxImage rgba = LookAlikePicture(true);
    for (std::uint16_t o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        TiffVariant v;
        v.orientation = o;
        v.sample = [&](int x, int y, int k) { return Scaled(rgba, x, y, k, 8); };
        wxImage toolkit, ours;
        wxArrayString reasons;
        ASSERT_TRUE(Load(TiffOf(5, 3, v), toolkit, reasons)) << Lines(reasons);
        v.extra = EXTRASAMPLE_UNASSALPHA;
        ASSERT_TRUE(Load(TiffOf(5, 3, v), ours, reasons)) << Lines(reasons);
        EXPECT_TRUE(test::SameRgb(ours, toolkit));
    }
}

TEST(LookAlikesTest, HeicWhoseMajorBrandIsOnlyTheContainer) {
    const std::string heic = modern::HeifBytes(hostile::SmallImage(40, 30));
    std::string mif1 = heic;
    ASSERT_EQ(mif1.compare(4, 4, "ftyp"), 0);
    mif1.replace(8, 4, "mif1");
    wxImage expected, image;
    wxArrayString reasons;
    ASSERT_TRUE(Load(heic, expected, reasons)) << Lines(reasons);
    ASSERT_TRUE(Load(mif1, image, reasons)) << Lines(reasons);
    EXPECT_TRUE(test::SameImage(image, expected));
}

// A V5 BMP's embedded profile is the source's, as a JPEG's is; one in
// another file is said.
TEST(LookAlikesTest, BmpEmbeddedProfileIsRead) {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string icc(size, '\0');
    cmsSaveProfileToMem(profile, &icc[0], &size);
    cmsCloseProfile(profile);
    BmpVariant v;
    v.headerSize = 124;
    v.bpp = 24;
    v.compression = 0;
    v.profile = icc;
    const std::string bmp = BmpOf(LookAlikePicture(), v);
    wxArrayString warnings;
    const SourceMetadata meta = ReadSourceMetadata(bmp.data(), bmp.size(), false, warnings);
    EXPECT_EQ(meta.iccProfile, icc) << Lines(warnings);
    wxImage image;
    wxArrayString reasons;
    ASSERT_TRUE(Load(bmp, image, reasons)) << Lines(reasons);
    EXPECT_TRUE(test::SameRgb(image, LookAlikePicture()));

    v.profile = "not a profile";
    const std::string damaged = BmpOf(LookAlikePicture(), v);
    warnings.clear();
    EXPECT_TRUE(
        ReadSourceMetadata(damaged.data(), damaged.size(), false, warnings).iccProfile.empty());
    EXPECT_NE(Lines(warnings).find("colour profile is unusable"), std::string::npos)
        << Lines(warnings);

    v.profile.clear();
    v.colorSpace = 0x4C494E4B;  // 'LINK'
    const std::string linked = BmpOf(LookAlikePicture(), v);
    warnings.clear();
    ReadSourceMetadata(linked.data(), linked.size(), false, warnings);
    EXPECT_NE(Lines(warnings).find("colour profile in another file"), std::string::npos);
}

}  // namespace
}  // namespace mivora

// Writes the fuzzing seed corpus into the folder named on the command line:
// one small valid file per format the toolkit reads (saved by the toolkit
// itself where it has a saver, built byte by byte where it has none), valid
// look-alikes of the hostile classes, and every crafted hostile class of
// tests/core/HostileFiles.h, which the header checks refuse.
//
//   make_fuzz_corpus OUTDIR
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/quantize.h>

#include "formats/ModernFormats.h"
#include "../tests/core/AnimationFixtures.h"
#include "../tests/core/HostileFiles.h"
#include "../tests/core/HostileMetadata.h"
#include "../tests/core/LookAlikeFiles.h"

using namespace mivora::hostile;
namespace modern = mivora::modern;

namespace {

int g_written = 0;

void Write(const std::string& folder, const std::string& name, const std::string& bytes) {
    if (bytes.empty()) {
        std::fprintf(stderr, "make_fuzz_corpus: no bytes for %s\n", name.c_str());
        return;
    }
    const std::string path = folder + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
        std::fprintf(stderr, "make_fuzz_corpus: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    ++g_written;
}


}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_corpus OUTDIR\n");
        return 2;
    }
    const std::string out = argv[1];
    wxInitializer init;
    if (!init.IsOk()) return 1;
    mivora::InitImageHandlers();
    wxLog::EnableLogging(false);

    const wxImage rgb = SmallImage(7, 5);
    const wxImage rgba = SmallImage(7, 5, true);
    wxImage masked = SmallImage(7, 5);
    masked.SetMaskColour(0, 60, 200);

    // Valid files, saved by the toolkit.
    Write(out, "valid.bmp", Encode(rgb, wxBITMAP_TYPE_BMP));
    Write(out, "valid.png", Encode(rgb, wxBITMAP_TYPE_PNG));
    Write(out, "valid-alpha.png", Encode(rgba, wxBITMAP_TYPE_PNG));
    Write(out, "valid.jpg", Encode(rgb, wxBITMAP_TYPE_JPEG));
    Write(out, "valid.tif", Encode(rgb, wxBITMAP_TYPE_TIFF));
    Write(out, "valid-alpha.tif", Encode(rgba, wxBITMAP_TYPE_TIFF));
    Write(out, "valid.pcx", Encode(rgb, wxBITMAP_TYPE_PCX));
    Write(out, "valid.pnm", Encode(rgb, wxBITMAP_TYPE_PNM));
    Write(out, "valid.tga", Encode(rgb, wxBITMAP_TYPE_TGA));
    Write(out, "valid-alpha.tga", Encode(rgba, wxBITMAP_TYPE_TGA));
    Write(out, "valid.xpm", Encode(masked, wxBITMAP_TYPE_XPM));
    Write(out, "valid.ico", Encode(rgba, wxBITMAP_TYPE_ICO));
    Write(out, "valid.cur", Encode(masked, wxBITMAP_TYPE_CUR));
    {
        wxImage paletted;
        wxQuantize::Quantize(masked, paletted, 16);
        Write(out, "valid.gif", Encode(paletted, wxBITMAP_TYPE_GIF));
    }
    Write(out, "valid-ani.ani", Ani(Encode(rgb, wxBITMAP_TYPE_ICO), 1));

    // WebP, HEIC and AVIF: still, with alpha, lossy, animated, turned by
    // their own boxes, wrapped in a grid, 10 bits, with a profile and EXIF.
    Write(out, "valid.webp", modern::WebpBytes(rgb));
    Write(out, "valid-alpha.webp", modern::WebpBytes(rgba));
    Write(out, "valid-lossy.webp", modern::WebpBytes(rgb, false));
    Write(out, "valid-animated.webp",
          modern::WebpAnimation(modern::WebpBytes(SmallImage(1, 1, true)), 3, 2, 3));
    {
        mivora::EmbeddedMetadata embed;
        embed.iccProfile = RgbProfile(WidePrimaries(), 2.2);
        embed.exif = ExifOrientation(6);
        Write(out, "valid-icc-exif.webp", modern::WebpBytes(rgb, true, embed));
        modern::HeifOptions photo;
        photo.icc = embed.iccProfile;
        photo.exif = embed.exif;
        photo.orientation = heif_orientation_rotate_90_cw;
        Write(out, "valid-photo.heic", modern::HeifBytes(rgb, photo));
    }
    Write(out, "valid.heic", modern::HeifBytes(rgb));
    Write(out, "valid-alpha.heic", modern::HeifBytes(rgba));
    {
        modern::HeifOptions deep;
        deep.bitDepth = 10;
        Write(out, "valid-10bit.heic", modern::HeifBytes(rgb, deep));
        modern::HeifOptions av1;
        av1.codec = heif_compression_AV1;
        Write(out, "valid.avif", modern::HeifBytes(rgb, av1));
        Write(out, "valid-alpha.avif", modern::HeifBytes(rgba, av1));
    }

    // JPEG XL: lossless, lossy, with alpha, and a JPEG recompressed.
    Write(out, "valid.jxl", modern::JxlBytes(rgb));
    Write(out, "valid-lossy.jxl", modern::JxlBytes(rgb, 60));
    Write(out, "valid-alpha.jxl", modern::JxlBytes(rgba));
    {
        wxMemoryOutputStream recompressed;
        wxString error;
        if (mivora::RecompressJpeg(Encode(rgb, wxBITMAP_TYPE_JPEG), recompressed, error)) {
            std::string bytes(static_cast<std::size_t>(recompressed.GetLength()), '\0');
            recompressed.CopyTo(bytes.data(), bytes.size());
            Write(out, "valid-recompressed.jxl", bytes);
        }
    }

    // Valid files the toolkit cannot write.
    Write(out, "valid-hand.gif", Gif(3, 2));
    Write(out, "valid.iff", IffBytes(Iff()));
    {
        Iff deep;
        deep.planes = 8;
        deep.colors = 256;
        Write(out, "valid-8planes.iff", IffBytes(deep));
    }
    Write(out, "valid-p3.ppm", "P3\n2 1\n255\n255 0 0  0 255 0\n");
    Write(out, "unsupported-p1.pbm", "P1\n# comment\n3 2\n0 1 0\n1 0 1\n");
    Write(out, "valid-p5.pgm", std::string("P5\n2 2\n255\n\x10\x20\x30\x40", 15));
    {
        Tga mapped;
        mapped.colorType = 1;
        mapped.imageType = 1;
        mapped.bpp = 8;
        mapped.paletteLength = 2;
        mapped.paletteBits = 24;
        Write(out, "valid-mapped.tga", TgaBytes(mapped));
        Tga rle = Tga();
        rle.imageType = 10;
        Write(out, "valid-rle.tga", TgaBytes(rle));
    }
    Write(out, "valid-rle.pcx", PcxBytes(Pcx()));
    {
        Pcx eight;
        eight.planes = 1;
        Write(out, "valid-8bit.pcx", PcxBytes(eight));
    }

    // The window's settings file as the window saves it (the fuzzing
    // target reads it with MIVORA_FUZZ_FORMAT=settings), and a JPEG large
    // enough for every reduced decode (1/2 to 1/8) to be asked for.
    Write(out, "valid-settings.conf",
          "Version=1\n[Panel]\nOutputFolder=/tmp/out \\\"x\\\"\nAffix=s_\nAffixPosition=0\n"
          "Format=1\nColour=0\nSerial=0\nStartNumber=1\nDigits=2\nRatio=50\nWidth=100\n"
          "Height=100\nSizeMode=1\n[Menu]\nFilter=4\nKeepAspect=1\nNoEnlarge=0\n"
          "JpegQuality=85\nAutoOrient=1\nSrgb=0\nKeepMetadata=0\n");
    // A preset as --save-preset writes it: the same keys, no output folder.
    Write(out, "valid-preset.conf",
          "Version=1\n[Panel]\nAffix=\nAffixPosition=2\nFormat=3\nRatio=100\nSizeMode=0\n"
          "[Menu]\nKeepMetadata=1\nNameTemplate={folder}_{n:04}_{date:%Y%m%d}_{w}x{h}\n"
          "OnConflict=2\n");
    Write(out, "valid-64x48.jpg", Encode(SmallImage(64, 48), wxBITMAP_TYPE_JPEG));

    // Valid look-alikes of the hostile classes, which the decoders read
    // correctly.
    Write(out, "valid-core-header.bmp", CoreBmpBytes(4, 3));
    Write(out, "valid-short-palette.bmp", DibBmp(ShortPaletteDib()));
    Write(out, "valid-short-palette.ico", DibIco({ShortPaletteDib()}));
    Write(out, "valid-rle8.bmp", DibBmp(Rle8Dib()));
    Write(out, "valid-rle4.bmp", DibBmp(Rle4Dib()));
    Write(out, "valid-ani-sequence.ani",
          AniSequence({SmallIco(), PngIco(Encode(SmallImage(5, 3), wxBITMAP_TYPE_PNG), 5, 3)}));

    // The variants our own decoders read (TGA origins, BMP masks and OS/2
    // headers, 16-bit PNM, PCX under 8 bits, TIFF alpha, depths and CIELab).
    {
        namespace look = mivora::lookalike;
        const wxImage picture = look::LookAlikePicture(), alpha = look::LookAlikePicture(true);
        look::TgaVariant tga;
        tga.imageType = 10;
        tga.right = tga.top = true;
        tga.xOrigin = 1;
        Write(out, "valid-top-right-rle.tga", look::TgaOf(picture, tga));
        tga.imageType = 9;
        tga.bpp = 8;
        Write(out, "valid-mapped-rle.tga", look::TgaOf(alpha, tga));
        tga.imageType = 2;
        tga.bpp = 16;
        tga.attributeBits = 1;
        Write(out, "valid-16bit.tga", look::TgaOf(alpha, tga));
        look::BmpVariant bmp;
        bmp.bpp = 16;
        bmp.masks[0] = 0xF800;
        bmp.masks[1] = 0x07E0;
        bmp.masks[2] = 0x001F;
        Write(out, "valid-565.bmp", look::BmpOf(picture, bmp));
        bmp.headerSize = 124;
        bmp.bpp = 32;
        bmp.masks[0] = 0xFF0000;
        bmp.masks[1] = 0xFF00;
        bmp.masks[2] = 0xFF;
        bmp.masks[3] = 0xFF000000;
        bmp.profile = std::string(200, '\x01');
        Write(out, "valid-v5-alpha-profile.bmp", look::BmpOf(alpha, bmp));
        look::BmpVariant os2;
        os2.headerSize = 16;
        os2.bpp = 8;
        os2.compression = 0;
        Write(out, "valid-os2-16.bmp", look::BmpOf(picture, os2));
        Write(out, "valid-16bit.ppm", look::Pnm16Of(picture, '6', 65535));
        Write(out, "valid-10bit.pgm", look::Pnm16Of(picture, '5', 1023));
        const std::string palette(48, '\x40');
        Write(out, "valid-4planes.pcx", look::PcxOf(9, 3, 1, 4, [](int x, int y) { return (x + y) % 16; }, palette));
        Write(out, "valid-1bit.pcx", look::PcxOf(9, 3, 1, 1, [](int x, int y) { return (x + y) % 2; }, palette));
        look::TiffVariant tiff;
        tiff.extra = EXTRASAMPLE_ASSOCALPHA;
        tiff.sample = [&](int x, int y, int k) {
            return static_cast<double>(k == 3 ? alpha.GetAlpha(x, y) : alpha.GetRed(x, y) / 2);
        };
        Write(out, "valid-associated-alpha.tif", look::TiffOf(5, 3, tiff));
        tiff.bits = 12;
        tiff.extra = 0;
        tiff.separate = tiff.tiled = true;
        tiff.sample = [](int x, int y, int k) { return static_cast<double>((x * 700 + y * 300 + k) % 4096); };
        Write(out, "valid-12bit-tiled.tif", look::TiffOf(5, 3, tiff));
        look::TiffVariant lab;
        lab.photometric = PHOTOMETRIC_CIELAB;
        lab.sample = [](int x, int, int k) { return static_cast<double>(k == 0 ? x * 50 : (x * 37) % 256); };
        Write(out, "valid-cielab.tif", look::TiffOf(5, 1, lab));
        look::TiffVariant floating;
        floating.photometric = PHOTOMETRIC_MINISBLACK;
        floating.bits = 32;
        floating.format = SAMPLEFORMAT_IEEEFP;
        floating.sample = [](int x, int, int) { return x / 4.0; };
        Write(out, "valid-float.tif", look::TiffOf(5, 3, floating));
        // Signed, CMYK and planar TIFF; compressed and damaged strips.
        look::TiffVariant more;
        more.photometric = PHOTOMETRIC_MINISBLACK;
        more.format = SAMPLEFORMAT_INT;
        more.sample = [](int x, int y, int) { return static_cast<double>((x * 60 + y * 20) % 256); };
        Write(out, "valid-signed8.tif", look::TiffOf(5, 3, more));
        look::TiffVariant cmyk;
        cmyk.photometric = PHOTOMETRIC_SEPARATED;
        cmyk.bits = 16;
        cmyk.compression = COMPRESSION_LZW;
        cmyk.rowsPerStrip = 2;
        cmyk.sample = [](int x, int y, int k) { return static_cast<double>((x * 9000 + y * 3000 + k * 500) % 65536); };
        Write(out, "valid-cmyk16-lzw.tif", look::TiffOf(5, 3, cmyk));
        cmyk.bits = 8;
        cmyk.separate = true;
        cmyk.compression = COMPRESSION_ADOBE_DEFLATE;
        cmyk.sample = [](int x, int y, int k) { return static_cast<double>((x * 50 + y * 30 + k * 7) % 256); };
        Write(out, "valid-cmyk-planes.tif", look::TiffOf(5, 3, cmyk));
        look::TiffVariant planes;
        planes.separate = true;
        planes.bits = 16;
        planes.extra = EXTRASAMPLE_UNASSALPHA;
        planes.compression = COMPRESSION_ADOBE_DEFLATE;
        planes.rowsPerStrip = 0x80000001u;
        planes.sample = [](int x, int y, int k) { return static_cast<double>((x * 9000 + y * 700 + k) % 65536); };
        Write(out, "valid-rgba16-planes.tif", look::TiffOf(5, 3, planes));
        planes.corruptBlocks = true;
        Write(out, "damaged-undecoded-planes.tif", look::TiffOf(5, 3, planes));
        look::TiffVariant corrupt;
        corrupt.compression = COMPRESSION_ADOBE_DEFLATE;
        corrupt.corruptBlocks = true;
        corrupt.sample = [](int x, int y, int k) { return static_cast<double>((x * 50 + y * 30 + k) % 256); };
        Write(out, "damaged-undecoded.tif", look::TiffOf(5, 3, corrupt));
        // 16-bit BMP without masks, a palette count past the depth.
        look::BmpVariant unmasked;
        unmasked.bpp = 16;
        unmasked.compression = 0;
        Write(out, "valid-555.bmp", look::BmpOf(picture, unmasked));
        look::BmpVariant counted;
        counted.bpp = 24;
        counted.compression = 0;
        std::string claims = look::BmpOf(picture, counted);
        claims[14 + 32] = 0x2c;
        claims[14 + 33] = 0x01;
        Write(out, "valid-24bit-300-colours.bmp", claims);
        Write(out, "valid-os2-core-palette.bmp", look::CoreBmpOf(picture, 4));
        // PBM and the plain forms.
        Write(out, "valid-p1.pbm", "P1\n# comment\n5 2\n01011\n1 0 1 0 0\n");
        Write(out, "valid-p4.pbm", std::string("P4\n9 2\n\xA5\x80\x5A\x00", 11));
        Write(out, "valid-p2.pgm", "P2\n3 2\n1000\n0 500 1000\n# c\n250 750 1\n");
        // A GIF frame at an offset on a larger screen.
        std::string offset = Gif(3, 2);
        offset[6] = 9;
        offset[8] = 7;
        offset[20] = 4;
        offset[22] = 3;
        Write(out, "valid-frame-offset.gif", offset);
        // A PNG without its end chunk.
        const std::string png = Encode(rgb, wxBITMAP_TYPE_PNG);
        Write(out, "valid-no-iend.png", png.substr(0, png.size() - 12));
        std::string heic = modern::HeifBytes(rgb);
        if (heic.size() > 12) heic.replace(8, 4, "mif1");
        Write(out, "valid-mif1.heic", heic);
    }

    // Animations with offsets, every disposal and transparency, and the
    // damaged and hostile ones of the animation tests.
    Write(out, "valid-animation.gif", mivora::anim::GifFixture().bytes);
    Write(out, "valid-animation-interlaced.gif", mivora::anim::GifFixture(true).bytes);
    Write(out, "valid-animation.webp", mivora::anim::WebpFixture().bytes);
    {
        int n = 0;
        for (const mivora::anim::HostileAnimation& bad : mivora::anim::HostileAnimations()) {
            char name[64];
            std::snprintf(name, sizeof name, "hostile-animation-%02d.%s", ++n,
                          bad.bytes.compare(0, 3, "GIF") == 0 ? "gif" : "webp");
            Write(out, name, bad.bytes);
        }
    }

    // Every crafted hostile class, as the hostile-file tests have them.
    std::set<std::string> names;
    for (const HostileClass& bad : HostileClasses()) {
        if (!names.insert(bad.name).second) {
            std::fprintf(stderr, "make_fuzz_corpus: two hostile classes named %s\n", bad.name);
            return 1;
        }
        Write(out, std::string("hostile-") + bad.name, bad.bytes);
    }
    // Photographs' metadata: valid orientation, profile and EXIF blocks in
    // each container, and every hostile class of the metadata tests.
    {
        const wxImage photo = SmallImage(7, 5);
        const std::string jpeg = Encode(photo, wxBITMAP_TYPE_JPEG);
        const std::string png = Encode(photo, wxBITMAP_TYPE_PNG);
        const std::string profile = RgbProfile(WidePrimaries(), 2.2);
        Write(out, "valid-exif-orientation-6.jpg", JpegWith(jpeg, ExifSegment(ExifOrientation(6))));
        Write(out, "valid-icc-chain.jpg", JpegWith(jpeg, Concat(IccChain(profile, 200))));
        Write(out, "valid-exif-orientation-3.png", PngWith(png, PngChunk("eXIf", ExifOrientation(3))));
        Write(out, "valid-iccp.png", PngWith(png, PngChunk("iCCP", Iccp(ZlibStored(profile)))));
        Write(out, "valid-icc-orientation.tif",
              TiffFile(photo, {Undefined(34675, profile), Short(274, 6)}));
        int n = 0;
        for (const HostileMetadataClass& bad : HostileMetadataClasses()) {
            const char* ext = bad.format == wxBITMAP_TYPE_PNG    ? "png"
                              : bad.format == wxBITMAP_TYPE_TIFF ? "tif"
                                                                 : "jpg";
            char name[64];
            std::snprintf(name, sizeof name, "hostile-metadata-%02d.%s", ++n, ext);
            Write(out, name, bad.file);
        }
    }
    std::printf("make_fuzz_corpus: %d files in %s\n", g_written, out.c_str());
    return 0;
}

// The encoders that make the HEIC seeds (x265) keep a few small allocations
// to the end of the process; a seed generator need not report them.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

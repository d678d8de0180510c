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
#include "../tests/core/HostileFiles.h"
#include "../tests/core/HostileMetadata.h"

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

// Writes the fuzzing seed corpus into the folder named on the command line:
// one small valid file per format the toolkit reads (saved by the toolkit
// itself where it has a saver, built byte by byte where it has none) and the
// crafted hostile classes that the header checks refuse.
//
//   make_fuzz_corpus OUTDIR
#include <cstdio>
#include <cstdlib>
#include <string>

#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/quantize.h>

#include "../tests/core/HostileFiles.h"

using namespace mivora::hostile;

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
    wxInitAllImageHandlers();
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

    // The crafted hostile classes (refused by the header checks).
    Write(out, "hostile-gif-lzw-code-size-12.gif", Gif(3, 2, 12));
    Write(out, "hostile-gif-zero-width.gif", Gif(0, 2));
    Write(out, "hostile-gif-undefined-code.gif", Gif(3, 2, 2, {4, 0, 7, 7, 7, 5}));
    Write(out, "hostile-gif-cut-at-code-size.gif", Gif(3, 2).substr(0, 29));
    Write(out, "hostile-gif-hidden-frame.gif", GifWithHiddenFrame());
    Write(out, "hostile-ani-no-icons.ani", Ani("", 1));
    Write(out, "hostile-ani-steps.ani", Ani(Encode(rgb, wxBITMAP_TYPE_ICO), 536870913));
    Write(out, "hostile-pnm-maximum-0.pgm", "P2 1\n255\n255 0 0\n");
    Write(out, "hostile-pcx-short-header.pcx", PcxBytes(Pcx()).substr(0, 100));
    {
        Iff f;
        f.width = 0;
        Write(out, "hostile-iff-width-0.iff", IffBytes(f));
        f = Iff();
        f.planes = 0;
        Write(out, "hostile-iff-planes-0.iff", IffBytes(f));
        f = Iff();
        f.transparent = 60000;
        Write(out, "hostile-iff-transparent-past-palette.iff", IffBytes(f));
        f = Iff();
        f.planes = 24;
        f.colors = -1;
        Write(out, "hostile-iff-24bit-no-palette.iff", IffBytes(f));
    }
    {
        Tga t;
        t.colorType = 1;
        t.imageType = 1;
        t.bpp = 8;
        t.paletteStart = 60000;
        t.paletteLength = 200;
        t.paletteBits = 32;
        Write(out, "hostile-tga-colour-map-origin.tga", TgaBytes(t));
        t = Tga();
        t.colorType = 1;
        t.bpp = 32;
        t.paletteLength = 2;
        t.paletteBits = 24;
        Write(out, "hostile-tga-unannounced-alpha.tga", TgaBytes(t));
        t = Tga();
        t.imageType = 9;  // run-length coded indexed pixels (type 1 would read as an icon)
        t.bpp = 8;
        t.paletteLength = 300;
        Write(out, "hostile-tga-indexed-without-map.tga", TgaBytes(t));
    }
    {
        Pcx p;
        p.width = 400;
        p.bytesPerLine = 2;
        Write(out, "hostile-pcx-width-past-bytes-per-line.pcx", PcxBytes(p));
    }
    std::printf("make_fuzz_corpus: %d files in %s\n", g_written, out.c_str());
    return 0;
}

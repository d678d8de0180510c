// Every byte a conversion writes is defined: palette and transparent sources
// of every family, converted in worker processes whose allocator fills
// what it hands out with a different byte each time (MALLOC_PERTURB_), give
// the same bytes in every output format.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostileFiles.h"
#include "LookAlikeFiles.h"
#include "TempDir.h"
#include "TestHelpers.h"
#include "batch/Batch.h"

namespace mivora {
namespace {

using namespace hostile;
using test::ReadFileBytes;
using test::TempDir;

// Gif(4, 3) of colour 0 whose graphic control names colour 1, which no
// pixel uses, transparent: the toolkit gives the picture a mask colour that
// no pixel has.
std::string GifWithAnUnusedTransparentColour() {
    std::string gif = Gif(4, 3);
    gif.insert(19, std::string("!\xF9\x04\x01\0\0\x01\0", 8));
    return gif;
}

// The same with colour 1 transparent and used by every other pixel.
std::string GifWithATransparentColour() {
    std::vector<int> codes;
    for (int i = 0; i < 12; ++i) codes.insert(codes.end(), {4, i % 2});
    codes.push_back(5);
    std::string gif = Gif(4, 3, 2, codes);
    gif.insert(19, std::string("!\xF9\x04\x01\0\0\x01\0", 8));
    return gif;
}

// An 8-bit icon of 4 x 4 pixels whose AND mask leaves its first row
// transparent (or none of it).
std::string PaletteIco(bool masked) {
    Dib f;
    f.data.assign(4 * 4, '\0');
    for (int i = 0; i < 16; ++i) f.data[i] = static_cast<char>(i % 3);
    std::string mask(4 * 4, '\0');
    if (masked) mask[3 * 4] = '\xF0';  // the top row is the last one stored
    return DibIco({f}, 1, mask);
}

TEST(DefinedBytesTest, PaletteAndTransparentSourcesConvertToTheSameBytesEveryTime) {
    TempDir dir;
    const wxImage picture = lookalike::LookAlikePicture();
    lookalike::BmpVariant palette;
    palette.bpp = 8;
    palette.compression = 0;
    lookalike::TgaVariant mapped;
    mapped.imageType = 1;
    mapped.bpp = 8;
    lookalike::TiffVariant tiffPalette;
    tiffPalette.photometric = PHOTOMETRIC_PALETTE;
    tiffPalette.bits = 4;
    tiffPalette.palette.assign(3 * 16, 0);
    for (int i = 0; i < 16; ++i) tiffPalette.palette[i] = static_cast<std::uint16_t>(i * 4000);
    tiffPalette.sample = [](int x, int y, int) { return static_cast<double>((x + y) % 5); };
    std::string palettePcx;
    for (int i = 0; i < 16; ++i) palettePcx += std::string{char(i * 16), char(i), char(255 - i)};
    const struct {
        const char* name;
        std::string bytes;
    } sources[] = {
        {"gif-unused-transparent.gif", GifWithAnUnusedTransparentColour()},
        {"gif-transparent.gif", GifWithATransparentColour()},
        {"ico-palette.ico", PaletteIco(false)},
        {"ico-masked.ico", PaletteIco(true)},
        {"cur-masked.cur", DibIco({Dib()}, 2, std::string(16, '\x80'))},
        {"ico-alpha.ico", IcoWithMaskAndAlpha()},
        {"bmp-palette.bmp", lookalike::BmpOf(picture, palette)},
        {"tga-mapped.tga", lookalike::TgaOf(picture, mapped)},
        {"tif-palette.tif", lookalike::TiffOf(5, 3, tiffPalette)},
        {"pcx-palette.pcx",
         lookalike::PcxOf(
             9, 3, 4, 1, [](int x, int y) { return (x + y) % 16; }, palettePcx)},
        {"png-grey.png", GreyPng(7, 5, false)},
        {"png-alpha.png", Encode(SmallImage(6, 4, true), wxBITMAP_TYPE_PNG)},
    };
    wxArrayString paths;
    for (const auto& source : sources) paths.Add(dir.WriteFile(source.name, source.bytes));

    // PNG, JPEG, BMP, TIFF, WebP, GIF.
    for (const int format : {0, 1, 2, 3, 4, 6}) {
        SCOPED_TRACE(testing::Message() << "output format " << format);
        std::vector<std::string> first;
        for (const char* perturb : {"85", "170"}) {
            test::ScopedEnv fill("MALLOC_PERTURB_", perturb);
            RunSettings settings;
            settings.outFolder = dir.MakeDir(wxString::Format("out-%d-%s", format, perturb));
            settings.ratio = 100;
            settings.formatIndex = format;
            const BatchSummary summary = test::RunHereOrInWorkers(true, paths, settings);
            ASSERT_EQ(summary.results.size(), paths.size());
            for (std::size_t i = 0; i < summary.results.size(); ++i) {
                const FileResult& result = summary.results[i];
                ASSERT_EQ(result.status, FileResult::Status::Written)
                    << sources[i].name << ": " << test::Joined(result);
                const std::string bytes = ReadFileBytes(result.outputPath);
                if (first.size() <= i)
                    first.push_back(bytes);
                else
                    EXPECT_TRUE(bytes == first[i]) << sources[i].name << " differs between runs";
            }
        }
    }
}

}  // namespace
}  // namespace mivora

// A picture reduced to a palette of at most 256 colours, for palette PNGs
// and GIFs: exact when the picture has no more colours than asked for (it
// then loses nothing), otherwise through libimagequant, dithered as asked.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <wx/image.h>
#include <wx/string.h>

namespace mivora {

struct IndexedImage {
    int width = 0;
    int height = 0;
    std::vector<std::array<std::uint8_t, 4>> palette;  // RGBA, at most 256 entries
    std::vector<std::uint8_t> indices;                 // width * height, row by row
    // The palette entry of every transparent pixel when transparency is one
    // colour (binaryAlpha), else -1.
    int transparentIndex = -1;
};

// `image` in at most `maxColors` (2 ... 256) colours. `dither` (0 ... 1) is
// libimagequant's dithering level; it is not used when the colours are kept
// exactly. With `binaryAlpha` (GIF) a pixel is either opaque or, with alpha
// below 128, transparent, and all transparent pixels share one entry. False
// with the reason in `error`.
bool QuantiseImage(const wxImage& image, int maxColors, double dither, bool binaryAlpha,
                   IndexedImage& out, wxString& error);

}  // namespace mivora

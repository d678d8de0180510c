// Cutting and extending pictures: the regions of the size rules that cut
// (a crop, a trimmed border, an aspect ratio, a fill's cover) and the canvas
// of the one that pads, the placement of a region by a gravity, the most
// detailed region of a picture, and the mild sharpening after a downscale.
#pragma once

#include <cstdint>

#include <wx/gdicmn.h>
#include <wx/image.h>

namespace mivora {

// Which part of a picture a cut keeps, or where a padded picture sits.
// The values are those of the plan record: append, never renumber.
enum class Gravity : std::uint8_t {
    Centre = 0,
    North = 1,
    South = 2,
    East = 3,
    West = 4,
    NorthEast = 5,
    NorthWest = 6,
    SouthEast = 7,
    SouthWest = 8,
    Attention = 9,  // the most detailed region (AttentionOffset); a pad centres
};
inline constexpr std::uint8_t kLastGravity = static_cast<std::uint8_t>(Gravity::Attention);

// A colour with its opacity, 8 bits each.
struct Rgba {
    unsigned char r = 255, g = 255, b = 255, a = 255;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    // As one number, 0xRRGGBBAA (the plan record's and the settings file's form).
    std::uint32_t Packed() const {
        return (std::uint32_t{r} << 24) | (std::uint32_t{g} << 16) | (std::uint32_t{b} << 8) | a;
    }
    static Rgba FromPacked(std::uint32_t v) {
        return {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    }
};

// The offset of a part of `free` spare pixels on each axis (the picture's
// size less the part's): the west and north edges 0, the east and south
// ones all of it, the centre half of it, rounded down. Attention is the
// centre here (AttentionOffset is what finds its region).
wxPoint GravityOffset(Gravity gravity, int freeWidth, int freeHeight);

// The width x height window of `image` (no larger than it) that holds the
// most detail: edges (the luma gradient), saturated colour and skin tones,
// scored on a grid of at most about 256 x 256 points of the picture, so
// that its cost does not grow with the picture. Its top-left corner.
wxPoint AttentionOffset(const wxImage& image, int width, int height);

// The offset of a width x height part of `image` that `gravity` keeps.
wxPoint PartOffset(const wxImage& image, int width, int height, Gravity gravity);

// The smallest rectangle of `image` that holds every pixel that differs from
// the top-left corner's colour (and opacity) by more than `tolerance` levels
// in a channel: the picture without its border. The whole picture when all
// of it is border.
wxRect TrimRegion(const wxImage& image, int tolerance);

// `image` placed with its top-left corner at (x, y) on a width x height
// canvas of `background`; an opaque background gives an opaque picture (the
// image's own transparency composited onto it), another one a picture with
// an alpha plane. A mask colour is turned into alpha first.
wxImage ExtendCanvas(const wxImage& image, int width, int height, int x, int y,
                     const Rgba& background);

// An unsharp mask of `amount` percent (1 ... 500) with a 3 x 3 Gaussian
// blur: each colour channel moves from its blurred value by amount / 100 of
// its difference, clamped; alpha is left as it is.
void Sharpen(wxImage& image, int amount);

}  // namespace mivora

/*
 * Reduces a picture to an indexed form. The pixels become RGBA first; an exact palette is tried,
 * and libimagequant is used only when the colours do not fit. With binaryAlpha every entry below
 * half alpha is then folded into one transparent index. Both palette paths fill the same
 * IndexedImage, so the last step treats them alike.
 */
#include "pixels/Quantise.h"

#include "pixels/ScaleSmooth.h"

#include <memory>
#include <unordered_map>

#include <libimagequant.h>

namespace mivora {

namespace {

using Rgba = std::array<std::uint8_t, 4>;

// Each RGBA colour gets its own key, its bytes in channel order.
std::uint32_t Pack(const Rgba& c) {
    return static_cast<std::uint32_t>(c[0]) | static_cast<std::uint32_t>(c[1]) << 8 |
           static_cast<std::uint32_t>(c[2]) << 16 | static_cast<std::uint32_t>(c[3]) << 24;
}

// The pixels as RGBA; a mask becomes alpha. With `binaryAlpha` every pixel is
// opaque or fully transparent, and the transparent ones are all (0, 0, 0, 0).
std::vector<Rgba> RgbaPixels(const wxImage& source, bool binaryAlpha) {
    // Shared unless a mask must be folded in, which needs a private copy.
    wxImage image = source;
    if (image.HasMask()) {
        image = source.Copy();
        MaskIntoAlpha(image);
    }
    const std::size_t count = static_cast<std::size_t>(image.GetWidth()) * image.GetHeight();
    const unsigned char* rgb = image.GetData();
    const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
    std::vector<Rgba> pixels(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t a = alpha ? alpha[i] : 255;
        // Alpha 127 becomes 0, and 128 becomes 255.
        if (binaryAlpha) a = a < 128 ? 0 : 255;
        // Collapsing hidden colours lets them take only one palette slot.
        if (a == 0 && (binaryAlpha || alpha)) {
            pixels[i] = {0, 0, 0, 0};  // one colour for everything unseen
            continue;
        }
        pixels[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], a};
    }
    return pixels;
}

// The exact palette when there are at most `maxColors` colours.
bool ExactPalette(const std::vector<Rgba>& pixels, int maxColors, IndexedImage& out) {
    std::unordered_map<std::uint32_t, std::uint8_t> index;
    index.reserve(static_cast<std::size_t>(maxColors) * 2);
    out.palette.clear();
    out.indices.resize(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t key = Pack(pixels[i]);
        auto found = index.find(key);
        if (found == index.end()) {
            // A false return leaves `out` partly written; Quantised clears the palette and writes
            // every index again.
            if (static_cast<int>(out.palette.size()) >= maxColors) return false;
            // The palette holds fewer than maxColors (at most 256) entries here, so the new index
            // fits in a byte.
            found = index.emplace(key, static_cast<std::uint8_t>(out.palette.size())).first;
            out.palette.push_back(pixels[i]);
        }
        out.indices[i] = found->second;
    }
    return true;
}

// Deleter overloads, so each libimagequant object is destroyed on every return path.
struct LiqFree {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_image* p) const { liq_image_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};

bool Quantised(std::vector<Rgba>& pixels, int width, int height, int maxColors, double dither,
               IndexedImage& out, wxString& error) {
    std::unique_ptr<liq_attr, LiqFree> attr(liq_attr_create());
    if (!attr || liq_set_max_colors(attr.get(), maxColors) != LIQ_OK) {
        error = "libimagequant: cannot set up the palette";
        return false;
    }
    // `pixels` must outlive `image`; both end before this function returns.
    std::unique_ptr<liq_image, LiqFree> image(
        liq_image_create_rgba(attr.get(), pixels.data(), width, height, 0));
    if (!image) {
        error = "libimagequant: cannot take the picture";
        return false;
    }
    liq_result* raw = nullptr;
    if (liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK || !raw) {
        error = "libimagequant: cannot make a palette for the picture";
        return false;
    }
    std::unique_ptr<liq_result, LiqFree> result(raw);
    // Set on the result before remapping, so the remap below uses it.
    liq_set_dithering_level(result.get(), static_cast<float>(dither));
    out.indices.resize(pixels.size());
    if (liq_write_remapped_image(result.get(), image.get(), out.indices.data(),
                                 out.indices.size()) != LIQ_OK) {
        error = "libimagequant: cannot map the picture to its palette";
        return false;
    }
    const liq_palette* palette = liq_get_palette(result.get());
    out.palette.clear();
    for (unsigned i = 0; i < palette->count; ++i)
        out.palette.push_back({palette->entries[i].r, palette->entries[i].g,
                               palette->entries[i].b, palette->entries[i].a});
    return true;
}

}  // namespace

bool QuantiseImage(const wxImage& image, int maxColors, double dither, bool binaryAlpha,
                   IndexedImage& out, wxString& error) {
    // Checked before `out` is reset, so a bad call leaves `out` untouched.
    if (!image.IsOk() || maxColors < 2 || maxColors > 256) {
        error = "no picture, or a palette size outside 2 ... 256";
        return false;
    }
    out = IndexedImage();
    out.width = image.GetWidth();
    out.height = image.GetHeight();
    auto pixels = RgbaPixels(image, binaryAlpha);
    if (!ExactPalette(pixels, maxColors, out) &&
        !Quantised(pixels, out.width, out.height, maxColors, dither, out, error))
        return false;
    if (binaryAlpha) {
        // Every entry below half alpha is the one transparent colour.
        std::vector<std::uint8_t> remap(out.palette.size());
        for (std::size_t i = 0; i < out.palette.size(); ++i) {
            remap[i] = static_cast<std::uint8_t>(i);
            // Example: alphas 255, 0, 40 and 200 make entry 1 the transparentIndex, remap entry 2
            // to it, and make entry 3 fully opaque.
            if (out.palette[i][3] >= 128) {
                out.palette[i][3] = 255;
                continue;
            }
            // The first low-alpha entry becomes the shared one; later ones stay in the palette,
            // but no pixel points to them.
            if (out.transparentIndex < 0) out.transparentIndex = static_cast<int>(i);
            remap[i] = static_cast<std::uint8_t>(out.transparentIndex);
            out.palette[i] = {0, 0, 0, 0};
        }
        // With no low-alpha entry, transparentIndex stays -1 and the remap changes nothing.
        for (std::uint8_t& index : out.indices) index = remap[index];
    }
    return true;
}

}  // namespace mivora

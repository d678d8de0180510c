#include "pixels/ImageFilters.h"

#include <cstddef>
#include <cstring>

// Each operation makes one private copy of the source (Copy() duplicates the
// RGB plane, the alpha plane and the mask) and then rewrites the copy's bytes
// through row pointers into GetData() (and GetAlpha() for the mirrors). This
// produces exactly the pixels of the straightforward per-pixel definition
// (GetRed/GetGreen/GetBlue on the source, SetRGB on a shared copy, rows top to
// bottom, x left to right), at a fraction of its cost: the accessors check
// bounds and sharing on every call (bench/filters_bench.cpp has figures).
//
// A plain `wxImage copy = source;` would share the source's data, and writing
// through GetData() (which does not unshare) would then change the caller's
// image; hence Copy().

namespace {

constexpr std::size_t kChannels = 3;

std::size_t RowBytes(const wxImage& image) {
    return static_cast<std::size_t>(image.GetWidth()) * kChannels;
}

}  // namespace

wxImage ImageFilters::ColorReversal(const wxImage& source) const {
    if (!source.IsOk()) return wxImage();
    wxImage result = source.Copy();
    unsigned char* data = result.GetData();
    const std::size_t bytes = RowBytes(result) * static_cast<std::size_t>(result.GetHeight());
    // Rows are contiguous in the RGB plane, so the whole image is one run.
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<unsigned char>(~data[i]);
    return result;
}

wxImage ImageFilters::LRReversal(const wxImage& source) const {
    if (!source.IsOk()) return wxImage();
    wxImage result = source.Copy();
    const int width = source.GetWidth();
    const int height = source.GetHeight();
    const std::size_t rowBytes = RowBytes(source);
    const unsigned char* src = source.GetData();
    unsigned char* dst = result.GetData();
    for (int y = 0; y < height; ++y) {
        const unsigned char* in = src + static_cast<std::size_t>(y) * rowBytes;
        unsigned char* outRow = dst + static_cast<std::size_t>(y) * rowBytes;
        for (int x = 0; x < width; ++x, in += kChannels) {
            unsigned char* out = outRow + static_cast<std::size_t>(width - 1 - x) * kChannels;
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
    if (source.HasAlpha()) {
        const unsigned char* srcAlpha = source.GetAlpha();
        unsigned char* dstAlpha = result.GetAlpha();
        for (int y = 0; y < height; ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            for (int x = 0; x < width; ++x)
                dstAlpha[row + static_cast<std::size_t>(width - 1 - x)] = srcAlpha[row + x];
        }
    }
    return result;
}

wxImage ImageFilters::TDReversal(const wxImage& source) const {
    if (!source.IsOk()) return wxImage();
    wxImage result = source.Copy();
    const int height = source.GetHeight();
    const std::size_t rowBytes = RowBytes(source);
    const unsigned char* src = source.GetData();
    unsigned char* dst = result.GetData();
    for (int y = 0; y < height; ++y) {
        std::memcpy(dst + static_cast<std::size_t>(height - 1 - y) * rowBytes,
                    src + static_cast<std::size_t>(y) * rowBytes, rowBytes);
    }
    if (source.HasAlpha()) {
        const std::size_t width = static_cast<std::size_t>(source.GetWidth());
        for (int y = 0; y < height; ++y)
            std::memcpy(result.GetAlpha() + static_cast<std::size_t>(height - 1 - y) * width,
                        source.GetAlpha() + static_cast<std::size_t>(y) * width, width);
    }
    return result;
}

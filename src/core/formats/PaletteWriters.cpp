/*
 * Encodes an IndexedImage as a palette PNG through libpng or as a one-frame GIF through giflib,
 * sending the bytes to a wxOutputStream through each library's write callback. For PNG, PaletteFor
 * reorders the palette so that translucent entries come first and builds a table from old indices
 * to new ones. EncodePng then drives libpng, whose errors longjmp back into it. WritePalettePng
 * checks the picture and turns the shared PngState into an error message. WriteGif rounds the
 * colour table up to a power of two, then writes the screen descriptor, an optional transparency
 * extension, the image descriptor and the rows, and closes the file.
 */
#include "formats/PaletteWriters.h"

#include <algorithm>
#include <csetjmp>
#include <vector>

#include <gif_lib.h>
#include <png.h>

namespace mivora {

namespace {

// ---- PNG

struct PngState {
    // The stream that PngWrite sends bytes to; `failed` records a short write, because libpng's
    // write callback cannot report one.
    wxOutputStream* out;
    bool failed = false;
    wxString error;
};

void PngWrite(png_structp png, png_bytep data, png_size_t size) {
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    state->out->Write(data, size);
    // A short write is only noted here, and WritePalettePng checks it after libpng has returned.
    if (state->out->LastWrite() != size) state->failed = true;
}

void PngFlush(png_structp) {}

void PngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    state->error = wxString::Format("libpng: %s", message);
    // libpng requires its error handler not to return, so control jumps back to the setjmp in
    // EncodePng with the message kept in the state.
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// The smallest PNG palette depth whose index range covers the colours: 3 colours give 2 bits, 16
// give 4, and 17 give 8.
int BitsFor(std::size_t colours) {
    if (colours <= 2) return 1;
    if (colours <= 4) return 2;
    if (colours <= 16) return 4;
    return 8;
}

}  // namespace

namespace {

// The palette as PNG wants it: the entries that are not opaque first, so
// that tRNS lists only them.
struct PngPalette {
    // `newIndex` maps each IndexedImage index to its PNG palette position; `row` is one scan line
    // of remapped indices, reused for every row.
    std::vector<png_byte> newIndex;  // of each IndexedImage entry
    std::vector<png_color> colours;
    std::vector<png_byte> alphas;
    std::vector<png_byte> row;
};

PngPalette PaletteFor(const IndexedImage& image) {
    std::vector<int> order(image.palette.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    // The comparator puts translucent entries before opaque ones, and stable_sort keeps each group
    // in its original order: alphas [255, 0, 255, 128] give order [1, 3, 0, 2], newIndex [2, 0, 3,
    // 1] and tRNS [0, 128].
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return (image.palette[a][3] < 255) > (image.palette[b][3] < 255);
    });
    PngPalette png;
    png.newIndex.resize(image.palette.size());
    png.colours.resize(image.palette.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto& entry = image.palette[order[i]];
        png.newIndex[order[i]] = static_cast<png_byte>(i);
        png.colours[i] = {entry[0], entry[1], entry[2]};
        // Because translucent entries come first, `alphas` covers exactly the leading part of the
        // palette; entries past its end are read by PNG as opaque.
        if (entry[3] < 255) png.alphas.push_back(entry[3]);
    }
    png.row.resize(static_cast<std::size_t>(image.width));
    return png;
}

// libpng's part, apart: it returns through longjmp, past no object that
// needs destroying.
bool EncodePng(const IndexedImage& image, PngPalette& palette, int level, int dpi,
               PngState& state) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
    // On this path state.error stays empty, so the caller falls back to its general message.
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // Both a failed info creation and any later libpng error (arriving through PngError's longjmp)
    // end here.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &state, PngWrite, PngFlush);
    // Levels outside 0 to 9, including -1, become 9.
    png_set_compression_level(png, level >= 0 && level <= 9 ? level : 9);
    png_set_filter(png, 0, PNG_FILTER_NONE);  // palette pixels do not predict
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), BitsFor(palette.colours.size()),
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette.colours.data(), static_cast<int>(palette.colours.size()));
    if (!palette.alphas.empty())
        png_set_tRNS(png, info, palette.alphas.data(), static_cast<int>(palette.alphas.size()),
                     nullptr);
    if (dpi > 0) {
        // Converts dots per inch to dots per metre, rounded: 300 dpi / 0.0254 = 11811.02, giving
        // 11811.
        const auto perMetre = static_cast<png_uint_32>(dpi / 0.0254 + 0.5);
        png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    // Packing lets each row be passed as one byte per pixel, and libpng packs it down to the 1, 2
    // or 4 bits set in IHDR.
    png_set_packing(png);
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* src = image.indices.data() + static_cast<std::size_t>(y) * image.width;
        // Every index in `indices` must be below the palette size, since newIndex has one entry
        // per palette entry.
        for (int x = 0; x < image.width; ++x) palette.row[x] = palette.newIndex[src[x]];
        png_write_row(png, palette.row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WritePalettePng(const IndexedImage& image, int level, int dpi, wxOutputStream& out,
                     wxString& error) {
    if (image.palette.empty() || image.palette.size() > 256 || image.width <= 0 ||
        image.height <= 0) {
        error = "no palette picture to encode";
        return false;
    }
    PngPalette palette = PaletteFor(image);
    PngState state;
    state.out = &out;
    if (!EncodePng(image, palette, level, dpi, state)) {
        // A message recorded by PngError takes precedence over the general one.
        error = state.error.empty() ? wxString("libpng: cannot encode the picture") : state.error;
        return false;
    }
    // libpng can finish successfully even when the stream took fewer bytes than it was given.
    if (state.failed) {
        error = "cannot write the encoded bytes";
        return false;
    }
    return true;
}

// ---- GIF

namespace {

// giflib compares the count returned here with `size`, so a short write reaches it as a failure.
int GifOut(GifFileType* gif, const GifByteType* data, int size) {
    auto* out = static_cast<wxOutputStream*>(gif->UserData);
    out->Write(data, static_cast<std::size_t>(size));
    return static_cast<int>(out->LastWrite());
}

wxString GifProblem(int code) {
    const char* text = GifErrorString(code);
    return wxString::Format("giflib: %s", text ? text : "unknown error");
}

}  // namespace

bool WriteGif(const IndexedImage& image, wxOutputStream& out, wxString& error) {
    if (image.palette.empty() || image.palette.size() > 256 || image.width <= 0 ||
        image.height <= 0) {
        error = "no palette picture to encode";
        return false;
    }
    if (image.width > kMaxGifSide || image.height > kMaxGifSide) {
        error = wxString::Format("a GIF holds at most %d x %d pixels, not %d x %d", kMaxGifSide,
                                 kMaxGifSide, image.width, image.height);
        return false;
    }
    // giflib colour maps must have a power-of-two size; 5 colours become 8, the extra entries
    // black, and a single colour still gets 2 entries.
    int size = 2;
    while (size < static_cast<int>(image.palette.size())) size *= 2;
    std::vector<GifColorType> colours(static_cast<std::size_t>(size), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < image.palette.size(); ++i)
        colours[i] = {image.palette[i][0], image.palette[i][1], image.palette[i][2]};
    ColorMapObject* map = GifMakeMapObject(size, colours.data());
    if (!map) {
        error = "giflib: cannot make the colour table";
        return false;
    }
    int code = 0;
    // The stream pointer becomes gif->UserData, which GifOut reads.
    GifFileType* gif = EGifOpen(&out, GifOut, &code);
    if (!gif) {
        GifFreeMapObject(map);
        error = GifProblem(code);
        return false;
    }
    // Selects GIF89, the version that carries a graphic control extension.
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, image.width, image.height, 8, 0, map) == GIF_OK;
    if (ok && image.transparentIndex >= 0) {
        GraphicsControlBlock gcb;
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.UserInputFlag = false;
        gcb.DelayTime = 0;
        gcb.TransparentColor = image.transparentIndex;
        GifByteType extension[4];
        EGifGCBToExtension(&gcb, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK;
    }
    // No local colour map and no interlacing; rows then follow top to bottom.
    ok = ok && EGifPutImageDesc(gif, 0, 0, image.width, image.height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < image.height; ++y)
        ok = EGifPutLine(gif, const_cast<GifPixelType*>(image.indices.data() +
                                                        static_cast<std::size_t>(y) * image.width),
                         image.width) == GIF_OK;
    // Read before closing because EGifCloseFile frees `gif`; this keeps the code of the step that
    // failed.
    const int lastError = gif->Error;
    // If writing succeeded but closing failed, the close's code is reported; if writing failed,
    // its earlier code replaces the close's.
    if (EGifCloseFile(gif, &code) != GIF_OK && ok) {
        ok = false;
    } else if (!ok) {
        code = lastError;
    }
    // The colour map is freed only after the file is closed.
    GifFreeMapObject(map);
    if (!ok) error = GifProblem(code);
    return ok;
}

}  // namespace mivora

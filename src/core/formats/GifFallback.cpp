/*
 * Decodes a GIF's first frame with giflib from bytes already in memory. DGifOpen pulls the file
 * through ReadGifBytes, which advances a GifMemorySource. The records before the first image
 * descriptor are walked to pick up a graphic-control transparent index. The frame's rows are then
 * read into a buffer of colour indices in the order the file stores them. That buffer is painted
 * onto an RGB picture that is screen-sized when the screen holds the frame. Unpainted pixels get a
 * mask colour, and the colour table becomes the image's palette. GifPtr closes the giflib handle
 * on every return path.
 */
#include "formats/GifFallback.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>
#include <wx/intl.h>
#include <wx/palette.h>

#include "formats/DecodeDamage.h"
#include "formats/DecoderSupport.h"

namespace mivora {

// Copies whatever is left when fewer than `wanted` bytes remain, so giflib sees a short read at
// the end of the data; a negative request is treated as 0. The return value is the count actually
// copied.
int ReadGifBytes(GifFileType* gif, GifByteType* out, int wanted) {
    auto* source = static_cast<GifMemorySource*>(gif->UserData);
    const std::size_t left = source->bytes->size() - source->at;
    const std::size_t n = std::min(left, static_cast<std::size_t>(std::max(wanted, 0)));
    std::memcpy(out, source->bytes->data() + source->at, n);
    source->at += n;
    return static_cast<int>(n);
}

// The close status is discarded: a deleter has nowhere to report it.
void GifCloser::operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
}

// Falls back to a fixed text when giflib has no message for the code.
wxString GiflibProblem(int error) {
    const char* text = GifErrorString(error);
    return Damaged(wxString::Format(_("giflib: %s"), text ? text : "unknown error"));
}

bool DecodeGifFirstFrame(const std::string& bytes, wxImage& image, wxString& damage,
                         wxString& problem) {
    // Both outputs are reset first, so any failure leaves neither a picture nor a stale damage
    // reason.
    image.Destroy();
    damage.clear();
    GifMemorySource source{&bytes};
    int error = 0;
    GifPtr gif(DGifOpen(&source, ReadGifBytes, &error));
    if (!gif) {
        problem = GiflibProblem(error);
        return false;
    }
    // Stays -1 unless a graphic control block sets it; the indices read later are unsigned bytes
    // (0 to 255), so -1 never matches one.
    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
            problem = GiflibProblem(gif->Error);
            return false;
        }
        if (type == TERMINATE_RECORD_TYPE) {
            problem = Damaged(_("it holds no frame"));
            return false;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) {
                problem = GiflibProblem(gif->Error);
                return false;
            }
            // block[0] is the sub-block's length, and a graphic control block carries 4 bytes. A
            // later such block before the image overrides an earlier one.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock control;
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                    transparent = control.TransparentColor;
            }
            // The rest of the extension's sub-blocks must be consumed, until giflib hands back a
            // null block, before the next record type can be read.
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
                    problem = GiflibProblem(gif->Error);
                    return false;
                }
            }
            continue;
        }
        if (type == IMAGE_DESC_RECORD_TYPE) break;
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
        problem = GiflibProblem(gif->Error);
        return false;
    }
    const GifImageDesc& frame = gif->Image;
    const long long width = frame.Width, height = frame.Height;
    if (!CreatePicture(image, width, height, false, problem)) return false;
    // This picture is created only to test the frame's size against the limits, with `problem` set
    // past them. It is dropped before the index buffer of width x height bytes is allocated.
    image.Destroy();
    // A local colour table takes precedence over the global one; with neither, `map` is null and
    // every painted pixel stays black.
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;

    // The frame's indices, row by row in the order the file gives them.
    std::vector<GifPixelType> indices(static_cast<std::size_t>(width * height), 0);
    // Rows whose line read failed stay false here and are left transparent below.
    std::vector<bool> decodedRow(static_cast<std::size_t>(height), false);
    std::vector<int> order;
    // The four interlace passes give, for a 5-row frame, the order 0, 4, 2, 1, 3; giflib returns
    // lines in that order and each one is stored at its real row.
    if (frame.Interlace) {
        for (const auto& [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
            for (long long y = first; y < height; y += step) order.push_back(static_cast<int>(y));
    } else {
        for (long long y = 0; y < height; ++y) order.push_back(static_cast<int>(y));
    }
    long long rows = 0;
    for (const int y : order) {
        // The first failing line ends the read; the rows after it in `order` stay undecoded.
        if (DGifGetLine(gif.get(), &indices[static_cast<std::size_t>(y * width)],
                        static_cast<int>(width)) == GIF_ERROR)
            break;
        decodedRow[static_cast<std::size_t>(y)] = true;
        ++rows;
    }
    // With no row decoded the frame fails outright; with some rows decoded it is kept, and
    // `damage` reports it.
    if (rows == 0) {
        problem = CorruptDataReason();
        return false;
    }
    if (rows < height) damage = CorruptDataReason();

    // On the screen when it holds the frame; a screen smaller than the frame
    // (or of no size) means nothing.
    long long screenWidth = gif->SWidth, screenHeight = gif->SHeight, left = frame.Left,
              top = frame.Top;
    // For a 100 x 50 screen and a 120 x 40 frame, the picture becomes 120 x 40 and the frame sits
    // at (0, 0), dropping its offset.
    if (screenWidth < width || screenHeight < height) {
        screenWidth = width;
        screenHeight = height;
        left = top = 0;
    }
    if (!CreatePicture(image, screenWidth, screenHeight, false, problem)) return false;
    // What is not the frame's, or is its transparent colour or a row never
    // decoded, is transparent: marked first, then given a colour the rest
    // does not use.
    std::vector<bool> clear(static_cast<std::size_t>(screenWidth * screenHeight), true);
    unsigned char* rgb = image.GetData();
    std::memset(rgb, 0, static_cast<std::size_t>(3 * screenWidth * screenHeight));
    for (long long y = 0; y < height && top + y < screenHeight; ++y) {
        if (!decodedRow[static_cast<std::size_t>(y)]) continue;
        // The loop bounds clip a frame whose offset pushes it past the screen's right or bottom
        // edge.
        for (long long x = 0; x < width && left + x < screenWidth; ++x) {
            const int index = indices[static_cast<std::size_t>(y * width + x)];
            // Transparent pixels keep `clear` set, so they receive the mask colour later.
            if (index == transparent) continue;
            const std::size_t at = static_cast<std::size_t>((top + y) * screenWidth + left + x);
            clear[at] = false;
            // A colour past the table is black.
            if (map && index < map->ColorCount) {
                rgb[3 * at] = map->Colors[index].Red;
                rgb[3 * at + 1] = map->Colors[index].Green;
                rgb[3 * at + 2] = map->Colors[index].Blue;
            }
        }
    }
    // Only when some pixel stays clear is an unused colour searched for and set as the mask; a
    // fully painted picture gets no mask.
    if (std::find(clear.begin(), clear.end(), true) != clear.end()) {
        unsigned char r = 0, g = 0, b = 0;
        image.FindFirstUnusedColour(&r, &g, &b);
        for (std::size_t i = 0; i < clear.size(); ++i)
            if (clear[i]) {
                rgb[3 * i] = r;
                rgb[3 * i + 1] = g;
                rgb[3 * i + 2] = b;
            }
        image.SetMaskColour(r, g, b);
    }
#if wxUSE_PALETTE
    // Every entry of the table goes into the palette, including entries no pixel uses.
    if (map && map->ColorCount > 0) {
        std::vector<unsigned char> red, green, blue;
        for (int i = 0; i < map->ColorCount; ++i) {
            red.push_back(map->Colors[i].Red);
            green.push_back(map->Colors[i].Green);
            blue.push_back(map->Colors[i].Blue);
        }
        image.SetPalette(wxPalette(map->ColorCount, red.data(), green.data(), blue.data()));
    }
#endif
    return true;
}

}  // namespace mivora

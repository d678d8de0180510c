// GIF animations through giflib: read record by record as a viewer draws
// them (offsets, transparency, disposal to background and to the previous
// picture, the NETSCAPE2.0 loop count), and written frame by frame.
#include "formats/Animation.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <gif_lib.h>
#include <libimagequant.h>
#include <wx/intl.h>
#include <wx/mstream.h>

#include "formats/DecodeDamage.h"
#include "formats/DecoderSupport.h"
#include "formats/GifFallback.h"

namespace mivora {

namespace {

// ---- reading

struct Rect {
    // Coordinates are held as long long so that sums such as left + width and pixel offsets such
    // as (cy * width + cx) * 4 are computed in 64 bits rather than in int.
    long long left = 0, top = 0, width = 0, height = 0;
};

// An extension's blocks: the graphic control's disposal, delay and
// transparent colour, the application block's loop count.
struct Control {
    // These defaults stand when no graphic control extension comes before an image, so such a
    // frame is drawn with no disposal, no delay and no transparent index.
    int disposal = DISPOSAL_UNSPECIFIED;
    int delayMs = 0;
    int transparent = NO_TRANSPARENT_COLOR;
};

// Reads one extension record; false with giflib's error.
bool ReadExtension(GifFileType* gif, Control& control, int* loops) {
    // The first block's byte 0 is its length, which is why the data is read from block + 1 and the
    // sizes are checked against block[0].
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
    bool netscape = false;
    // A graphic control block needs its 4 data bytes. The delay is stored in hundredths of a
    // second, so a stored 7 becomes 70 ms.
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
            control.disposal = gcb.DisposalMode;
            control.delayMs = gcb.DelayTime * 10;
            control.transparent = gcb.TransparentColor;
        }
    }
    // The 11-byte application identifier is matched against both loop-extension spellings. Only
    // these two enable reading the loop count from the sub-blocks that follow.
    if (code == APPLICATION_EXT_FUNC_CODE && block && block[0] == 11 &&
        (std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 ||
         std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0))
        netscape = true;
    // Every sub-block is consumed even when nothing in it is used, so that the next
    // DGifGetRecordType starts on a record boundary. In a loop sub-block, byte 1 is 1 and bytes 2
    // and 3 hold the count little-endian: 1, 5, 0 gives 5. Only the first such sub-block counts,
    // and Next passes null `loops` to skip it.
    while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
        if (netscape && block && block[0] >= 3 && block[1] == 1 && loops) {
            *loops = block[2] | block[3] << 8;
            netscape = false;
        }
    }
    return true;
}

class GifReader : public AnimationReader {
public:
    // The reader keeps the address of `bytes` in its source, so the string must outlive the
    // reader. Every Reopen reads it again from the start.
    GifReader(const std::string& bytes, bool allowDamaged)
        : m_source{&bytes}, m_allowDamaged(allowDamaged) {}

    // The walk over the records without decoding a pixel: the frames whole
    // as far as the data's structure tells, the screen they need and the
    // loop count.
    bool Walk(const AnimationLimits& limits, wxString& problem) {
        // Walk consumes the stream without decoding pixels. Rewind therefore has to reopen it
        // before Next can draw.
        if (!Reopen(problem)) return false;
        m_info.width = m_gif->SWidth;
        m_info.height = m_gif->SHeight;
        // -1 means no loop extension was found. The mapping to plays is done below.
        int loops = -1;
        // The screen starts at the logical screen size and only grows as frames reach past it.
        long long right = m_gif->SWidth, bottom = m_gif->SHeight;
        for (;;) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            // A read error ends the walk but keeps the frames counted so far. The damage is only
            // reported later, depending on `m_allowDamaged`.
            if (DGifGetRecordType(m_gif.get(), &type) == GIF_ERROR) {
                m_walkDamage = GiflibProblem(m_gif->Error);
                break;
            }
            if (type == TERMINATE_RECORD_TYPE) break;
            if (type == EXTENSION_RECORD_TYPE) {
                Control ignored;
                if (!ReadExtension(m_gif.get(), ignored, &loops)) {
                    m_walkDamage = GiflibProblem(m_gif->Error);
                    break;
                }
                continue;
            }
            // Record types other than extensions and images carry nothing needed here and are
            // skipped.
            if (type != IMAGE_DESC_RECORD_TYPE) continue;
            if (DGifGetImageDesc(m_gif.get()) == GIF_ERROR) {
                m_walkDamage = GiflibProblem(m_gif->Error);
                break;
            }
            const GifImageDesc& d = m_gif->Image;
            int codeSize = 0;
            GifByteType* block = nullptr;
            // The compressed sub-blocks are read and thrown away just to reach the next record. A
            // failure here means the data ends inside this frame, so the frame is not counted.
            bool whole = DGifGetCode(m_gif.get(), &codeSize, &block) != GIF_ERROR;
            while (whole && block) whole = DGifGetCodeNext(m_gif.get(), &block) != GIF_ERROR;
            if (!whole) {
                m_walkDamage = CutShortReason();
                break;
            }
            // A frame with no pixels would give an empty row buffer and a useless rectangle, so
            // the walk stops there and treats it as damage.
            if (d.Width <= 0 || d.Height <= 0) {
                m_walkDamage = Damaged(wxString::Format(_("frame %lld is %lld x %lld pixels"),
                                                        m_info.frames + 1,
                                                        static_cast<long long>(d.Width),
                                                        static_cast<long long>(d.Height)));
                break;
            }
            // The frame's far edge widens the screen. A frame at left 90 with width 20 on a
            // 100-wide screen makes the canvas 110 wide.
            right = std::max<long long>(right, static_cast<long long>(d.Left) + d.Width);
            bottom = std::max<long long>(bottom, static_cast<long long>(d.Top) + d.Height);
            // Past the frame limit there is nothing more to know.
            if (++m_info.frames > limits.maxFrames) break;
        }
        // A frame beyond the screen widens it, so that nothing is lost.
        m_info.width = static_cast<int>(std::min<long long>(right, 1LL << 30));
        // Each side is capped at 2^30 so that it fits in int.
        m_info.height = static_cast<int>(std::min<long long>(bottom, 1LL << 30));
        // The loop count is the number of repeats after the first play. A missing extension gives
        // 1 play, 0 gives 0 (forever), and 2 gives 3 plays. The result is capped at 65536.
        m_info.plays = loops < 0 ? 1 : loops == 0 ? 0 : std::min(loops + 1, 65536);
        // With fewer than two frames the walk succeeds without rewinding and leaves `problem`
        // untouched. OpenGifAnimation then returns null.
        if (m_info.frames < 2) return true;
        // Damage found by the walk only refuses the file when damaged files are not allowed.
        // Otherwise Next plays the sound frames and reports the damage at the end.
        if (!m_walkDamage.empty() && !m_allowDamaged) {
            problem = m_walkDamage;
            return false;
        }
        // A non-empty text from AnimationLimitProblem refuses the animation, judged on the frame
        // count and widened size found above.
        problem = AnimationLimitProblem(m_info, limits);
        if (!problem.empty()) return false;
        // The walk has used up the stream, so reading starts over for Next.
        return Rewind();
    }

    // Rewind reopens the data and restores the state of frame 0. The canvas becomes fully
    // transparent black, and no disposal or saved area is pending. It can be called again to
    // replay.
    bool Rewind() override {
        wxString problem;
        if (!Reopen(problem)) {
            m_problem = problem;
            return false;
        }
        m_index = 0;
        // The canvas is RGBA at the widened screen size. Both sides are already capped to 2^30 by
        // Walk.
        m_canvas.assign(static_cast<std::size_t>(m_info.width) * m_info.height * 4, 0);
        m_disposal = DISPOSAL_UNSPECIFIED;
        m_saved.clear();
        m_problem.clear();
        m_damage.clear();
        return true;
    }

    bool Next(AnimationFrame& frame) override {
        // Once a problem or damage is recorded, every later call returns false until Rewind clears
        // them.
        if (!m_problem.empty() || !m_damage.empty()) return false;
        // After the walked count, the walk's damage, if any, becomes this reader's damage. That
        // way the caller learns the tail was lost when the frames run out.
        if (m_index >= m_info.frames) {
            m_damage = m_walkDamage;
            return false;
        }
        // The previous frame's disposal is applied while `m_rect` still holds that frame's
        // rectangle. The order matters, because `m_rect` is replaced just below.
        Dispose();
        // A fresh Control per frame, so that only the extensions between the previous image and
        // this one apply to it.
        Control control;
        for (;;) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(m_gif.get(), &type) == GIF_ERROR) return Fail(GiflibProblem(m_gif->Error));
            // The file ends before the number of frames the walk counted, which means the data was
            // cut short.
            if (type == TERMINATE_RECORD_TYPE) return Fail(CutShortReason());
            if (type == EXTENSION_RECORD_TYPE) {
                if (!ReadExtension(m_gif.get(), control, nullptr))
                    return Fail(GiflibProblem(m_gif->Error));
                continue;
            }
            if (type == IMAGE_DESC_RECORD_TYPE) break;
        }
        if (DGifGetImageDesc(m_gif.get()) == GIF_ERROR) return Fail(GiflibProblem(m_gif->Error));
        const GifImageDesc& d = m_gif->Image;
        // The rectangle is not clipped here. Clipped does that for disposal, and DrawRow skips
        // pixels outside the canvas.
        m_rect = Rect{d.Left, d.Top, d.Width, d.Height};
        m_disposal = control.disposal;
        // The area under the frame is saved before it is drawn, so that Dispose can put it back
        // before the next frame.
        if (m_disposal == DISPOSE_PREVIOUS) Save();
        // A frame's own colour table wins over the global one. When both are missing, `map` is
        // null and DrawRow paints every opaque pixel black.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : m_gif->SColorMap;

        // DGifGetLine hands out rows in stored order, which for interlaced frames is four passes.
        // With height 5 the order is 0, 4, 2, 1, 3, so each stored row lands on its real y.
        std::vector<int> order;
        if (d.Interlace) {
            for (const auto& [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
                for (int y = first; y < d.Height; y += step) order.push_back(y);
        } else {
            for (int y = 0; y < d.Height; ++y) order.push_back(y);
        }
        std::vector<GifPixelType> row(static_cast<std::size_t>(d.Width));
        wxString damage;
        for (const int y : order) {
            if (DGifGetLine(m_gif.get(), row.data(), d.Width) == GIF_ERROR) {
                damage = CorruptDataReason();
                break;
            }
            DrawRow(row, y, map, control.transparent);
        }
        // The rows decoded before the error stay on the canvas.
        if (!damage.empty()) {
            // A first frame may be written as far as it goes; a later one
            // ends the animation before it.
            if (!m_allowDamaged || m_index > 0) return Fail(damage);
            // Only the first frame gets here. It is returned this time, and the recorded damage
            // makes the next call return false.
            m_damage = damage;
        }
        frame.delayMs = control.delayMs;
        ++m_index;
        // The whole canvas is returned, not just the frame's rectangle, because disposal and
        // transparency make each frame build on the ones before it.
        return CanvasImage(frame.image);
    }

private:
    // The old handle is released before the source position returns to 0, and a new handle then
    // parses the header again from the first byte.
    bool Reopen(wxString& problem) {
        m_gif.reset();
        m_source.at = 0;
        int error = 0;
        m_gif.reset(DGifOpen(&m_source, ReadGifBytes, &error));
        if (!m_gif) {
            problem = GiflibProblem(error);
            return false;
        }
        return true;
    }

    // After at least one frame, with damage allowed, a failure only ends the animation and keeps
    // the frames already given. Otherwise it is a problem that refuses the rest.
    bool Fail(const wxString& reason) {
        if (m_allowDamaged && m_index > 0)
            m_damage = reason;
        else
            m_problem = reason;
        return false;
    }

    // Pixels whose index equals `transparent` leave the canvas as it is, so earlier frames show
    // through. Rows and columns past the canvas are skipped.
    void DrawRow(const std::vector<GifPixelType>& row, long long y, const ColorMapObject* map,
                 int transparent) {
        const long long cy = m_rect.top + y;
        if (cy >= m_info.height) return;
        for (long long x = 0; x < m_rect.width; ++x) {
            const long long cx = m_rect.left + x;
            if (cx >= m_info.width) break;
            const int index = row[static_cast<std::size_t>(x)];
            if (index == transparent) continue;
            // Four bytes per pixel. On a 10-wide canvas, pixel (3, 2) starts at (2 * 10 + 3) * 4 =
            // 92.
            unsigned char* p = &m_canvas[static_cast<std::size_t>((cy * m_info.width + cx) * 4)];
            // A colour past the table is black.
            if (map && index < map->ColorCount) {
                p[0] = map->Colors[index].Red;
                p[1] = map->Colors[index].Green;
                p[2] = map->Colors[index].Blue;
            } else {
                p[0] = p[1] = p[2] = 0;
            }
            p[3] = 255;
        }
    }

    // The part of the screen under the frame, clipped to it.
    Rect Clipped() const {
        Rect r = m_rect;
        r.width = std::max(0LL, std::min(r.width, m_info.width - r.left));
        r.height = std::max(0LL, std::min(r.height, m_info.height - r.top));
        return r;
    }

    // The saved area is packed at the clipped width's stride, which is the layout Dispose reads
    // back with the same clipped rectangle.
    void Save() {
        const Rect r = Clipped();
        m_saved.resize(static_cast<std::size_t>(r.width * r.height * 4));
        for (long long y = 0; y < r.height; ++y)
            std::memcpy(&m_saved[static_cast<std::size_t>(y * r.width * 4)],
                        &m_canvas[static_cast<std::size_t>(((r.top + y) * m_info.width + r.left) * 4)],
                        static_cast<std::size_t>(r.width * 4));
    }

    // What the last frame's disposal leaves before the next is drawn.
    void Dispose() {
        const Rect r = Clipped();
        if (m_disposal == DISPOSE_BACKGROUND) {
            for (long long y = 0; y < r.height; ++y)
                std::memset(&m_canvas[static_cast<std::size_t>(((r.top + y) * m_info.width + r.left) * 4)],
                            0, static_cast<std::size_t>(r.width * 4));
        } else if (m_disposal == DISPOSE_PREVIOUS && !m_saved.empty()) {
            for (long long y = 0; y < r.height; ++y)
                std::memcpy(&m_canvas[static_cast<std::size_t>(((r.top + y) * m_info.width + r.left) * 4)],
                            &m_saved[static_cast<std::size_t>(y * r.width * 4)],
                            static_cast<std::size_t>(r.width * 4));
        }
        // Resetting the mode makes a disposal act only once. A frame with no disposal of its own
        // leaves the canvas as drawn.
        m_disposal = DISPOSAL_UNSPECIFIED;
    }

    // The RGBA canvas is split into wxImage's separate RGB and alpha planes. A failure to create
    // the image is recorded as a problem, which stops further frames.
    bool CanvasImage(wxImage& image) {
        wxString problem;
        if (!CreatePicture(image, m_info.width, m_info.height, true, problem)) {
            m_problem = problem;
            return false;
        }
        unsigned char* rgb = image.GetData();
        unsigned char* alpha = image.GetAlpha();
        const std::size_t count = static_cast<std::size_t>(m_info.width) * m_info.height;
        for (std::size_t i = 0; i < count; ++i) {
            rgb[3 * i] = m_canvas[4 * i];
            rgb[3 * i + 1] = m_canvas[4 * i + 1];
            rgb[3 * i + 2] = m_canvas[4 * i + 2];
            alpha[i] = m_canvas[4 * i + 3];
        }
        return true;
    }

    GifMemorySource m_source;
    bool m_allowDamaged;
    GifPtr m_gif;
    // Set during Walk and only handed to `m_damage` once Next has returned every walked frame.
    wxString m_walkDamage;
    // The index of the next frame to return, compared against the walked frame count.
    long long m_index = 0;
    std::vector<unsigned char> m_canvas;  // RGBA
    std::vector<unsigned char> m_saved;   // under a frame disposed to the previous picture
    Rect m_rect;
    // The disposal of the frame last returned, applied by the next call to Next.
    int m_disposal = DISPOSAL_UNSPECIFIED;
};

// ---- writing

using Rgba = std::array<std::uint8_t, 4>;

// Packs red into the low byte and alpha into the high byte, making one hash key per colour. For
// example, {1, 2, 3, 255} becomes 0xFF030201.
std::uint32_t Pack(const Rgba& c) {
    return static_cast<std::uint32_t>(c[0]) | static_cast<std::uint32_t>(c[1]) << 8 |
           static_cast<std::uint32_t>(c[2]) << 16 | static_cast<std::uint32_t>(c[3]) << 24;
}

// A frame as GIF sees it: opaque, or (alpha below half) transparent, all
// transparent pixels one value.
std::vector<Rgba> BinaryRgba(const wxImage& image) {
    const std::size_t count = static_cast<std::size_t>(image.GetWidth()) * image.GetHeight();
    const unsigned char* rgb = image.GetData();
    const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
    unsigned char mr = 0, mg = 0, mb = 0;
    // A mask colour makes every pixel of exactly that RGB transparent, in addition to low alpha.
    const bool mask = image.HasMask() && image.GetOrFindMaskColour(&mr, &mg, &mb);
    std::vector<Rgba> pixels(count);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
        const bool clear = (alpha && alpha[i] < 128) || (mask && r == mr && g == mg && b == mb);
        pixels[i] = clear ? Rgba{0, 0, 0, 0} : Rgba{r, g, b, 255};
    }
    return pixels;
}

// One deleter type with an overload per libimagequant handle, so each unique_ptr below frees its
// handle with the matching destroy call.
struct LiqFree {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_image* p) const { liq_image_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};

// A palette of at most 256 entries, one of them the transparent one.
struct Palette {
    std::vector<Rgba> colours;
    // -1 until ReserveTransparent runs. After that it is an index into `colours`.
    int transparent = -1;
    // Exact: every colour of the frames it was made for, looked up by value.
    std::unordered_map<std::uint32_t, std::uint8_t> exact;
    // Otherwise libimagequant's, which maps other frames too.
    std::unique_ptr<liq_attr, LiqFree> attr;
    std::unique_ptr<liq_result, LiqFree> result;
    // Indices compares later frames against this figure to decide whether the palette still serves
    // them.
    double error = 0;  // libimagequant's error on the frame it was made for

    // The last fully transparent entry is used, if there is one. Otherwise one is appended. Both
    // palette builders stop at 255 colours, so the result stays within 256 entries.
    void ReserveTransparent() {
        for (std::size_t i = 0; i < colours.size(); ++i)
            if (colours[i][3] == 0) transparent = static_cast<int>(i);
        if (transparent < 0) {
            transparent = static_cast<int>(colours.size());
            colours.push_back({0, 0, 0, 0});
        }
    }
};

// The exact palette of `pixels`, when they have at most 255 colours.
bool ExactPalette(const std::vector<Rgba>& pixels, Palette& palette,
                  std::vector<std::uint8_t>& indices) {
    // Entries are numbered in first-seen order. A failure leaves the palette half built, which
    // QuantisedPalette clears before reusing it.
    palette.exact.clear();
    palette.colours.clear();
    indices.resize(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t key = Pack(pixels[i]);
        auto found = palette.exact.find(key);
        if (found == palette.exact.end()) {
            // The limit is 255 rather than 256 so that ReserveTransparent can always add its
            // entry.
            if (palette.colours.size() >= 255) return false;
            found = palette.exact.emplace(key, static_cast<std::uint8_t>(palette.colours.size())).first;
            palette.colours.push_back(pixels[i]);
        }
        indices[i] = found->second;
    }
    palette.ReserveTransparent();
    return true;
}

// `pixels` mapped to an exact palette made for other frames; false when a
// colour is missing from it.
bool MapExact(const std::vector<Rgba>& pixels, const Palette& palette,
              std::vector<std::uint8_t>& indices) {
    // This stops at the first colour the palette lacks. The indices written so far are then
    // discarded by the caller, which builds a local palette.
    indices.resize(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const auto found = palette.exact.find(Pack(pixels[i]));
        if (found == palette.exact.end()) return false;
        indices[i] = found->second;
    }
    return true;
}

// `pixels` mapped to a libimagequant palette; the error of the mapping.
bool MapQuantised(std::vector<Rgba>& pixels, int width, int height, Palette& palette,
                  std::vector<std::uint8_t>& indices, double& error, wxString& problem) {
    // `pixels` is handed to libimagequant as a packed RGBA bitmap, which works because each Rgba
    // is four bytes in a row.
    std::unique_ptr<liq_image, LiqFree> image(
        liq_image_create_rgba(palette.attr.get(), pixels.data(), width, height, 0));
    indices.resize(pixels.size());
    if (!image || liq_write_remapped_image(palette.result.get(), image.get(), indices.data(),
                                           indices.size()) != LIQ_OK) {
        problem = "libimagequant: cannot map the frame to its palette";
        return false;
    }
    // libimagequant leaves its own figure unset when it dithers.
    double sum = 0;
    // The error is measured against the indices actually written, which may be dithered.
    const liq_palette* entries = liq_get_palette(palette.result.get());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const liq_color& c = entries->entries[indices[i]];
        const Rgba& p = pixels[i];
        // Transparent pixels add nothing to the sum but still count in the divisor.
        if (p[3] == 0) continue;
        sum += (c.r - p[0]) * (c.r - p[0]) + (c.g - p[1]) * (c.g - p[1]) +
               (c.b - p[2]) * (c.b - p[2]);
    }
    // This is the mean squared difference per colour channel over all pixels. Two pixels with one
    // red channel off by 3 give 9 / (3 * 2) = 1.5.
    error = pixels.empty() ? 0 : sum / (3.0 * static_cast<double>(pixels.size()));
    return true;
}

// A libimagequant palette of at most 255 colours for `pixels`.
bool QuantisedPalette(std::vector<Rgba>& pixels, int width, int height, double dither,
                      Palette& palette, std::vector<std::uint8_t>& indices, wxString& problem) {
    // The exact map is cleared so that Indices sees this palette as quantised, through `result`,
    // and not exact.
    palette.exact.clear();
    palette.attr.reset(liq_attr_create());
    // 255 colours leave room for the transparent entry.
    if (!palette.attr || liq_set_max_colors(palette.attr.get(), 255) != LIQ_OK) {
        problem = "libimagequant: cannot set up the palette";
        return false;
    }
    std::unique_ptr<liq_image, LiqFree> image(
        liq_image_create_rgba(palette.attr.get(), pixels.data(), width, height, 0));
    liq_result* raw = nullptr;
    if (!image || liq_image_quantize(image.get(), palette.attr.get(), &raw) != LIQ_OK || !raw) {
        problem = "libimagequant: cannot make a palette for the frame";
        return false;
    }
    palette.result.reset(raw);
    // The dithering level is set on the result before MapQuantised remaps the pixels with it. The
    // same level then applies whenever later frames are mapped to this palette.
    liq_set_dithering_level(raw, static_cast<float>(dither));
    const liq_palette* entries = liq_get_palette(raw);
    palette.colours.clear();
    for (unsigned i = 0; i < entries->count; ++i) {
        const liq_color& c = entries->entries[i];
        // Binary alpha: a half-transparent entry cannot occur in the input.
        palette.colours.push_back(c.a < 128 ? Rgba{0, 0, 0, 0} : Rgba{c.r, c.g, c.b, 255});
    }
    if (!MapQuantised(pixels, width, height, palette, indices, palette.error, problem))
        return false;
    palette.ReserveTransparent();
    return true;
}

// giflib calls this with the handle whose UserData is the writer's memory buffer. Returning the
// count actually written lets giflib notice a short write.
int GifOut(GifFileType* gif, const GifByteType* data, int size) {
    auto* out = static_cast<wxMemoryOutputStream*>(gif->UserData);
    out->Write(data, static_cast<std::size_t>(size));
    return static_cast<int>(out->LastWrite());
}

wxString GifProblem(int code) {
    const char* text = GifErrorString(code);
    return wxString::Format("giflib: %s", text ? text : "unknown error");
}

struct MapFree {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// giflib colour tables need a power-of-two size of at least 2. Five colours give a table of 8,
// with the extra entries black, and 256 colours stay at 256.
std::unique_ptr<ColorMapObject, MapFree> GifMap(const std::vector<Rgba>& colours) {
    int size = 2;
    while (size < static_cast<int>(colours.size())) size *= 2;
    std::vector<GifColorType> table(static_cast<std::size_t>(size), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < colours.size(); ++i)
        table[i] = {colours[i][0], colours[i][1], colours[i][2]};
    return std::unique_ptr<ColorMapObject, MapFree>(GifMakeMapObject(size, table.data()));
}

class GifWriter : public AnimationWriter {
public:
    // What a viewer shows starts fully transparent, the same as the canvas the reader starts from.
    explicit GifWriter(const AnimationWriteOptions& options)
        : m_options(options),
          m_shown(static_cast<std::size_t>(options.width) * options.height, Rgba{0, 0, 0, 0}) {}

    // Only an unfinished writer still holds the handle here. Its encoded bytes are dropped.
    ~GifWriter() override {
        if (m_gif) {
            int code = 0;
            EGifCloseFile(m_gif, &code);
        }
    }

    // Each frame waits as pending until the next one arrives, because its disposal depends on
    // whether the next frame makes any opaque pixel transparent.
    bool Add(const wxImage& frame, int delayMs, wxString& error) override {
        if (frame.GetWidth() != m_options.width || frame.GetHeight() != m_options.height) {
            error = "a frame of another size than the animation's";
            return false;
        }
        std::vector<Rgba> pixels = BinaryRgba(frame);
        if (m_hasPending) {
            // A pixel that turns transparent can only be cleared by the
            // frame before it disposing of itself.
            bool clear = false;
            // This needs one pixel that is opaque now and clear in the new frame. Only then is the
            // pending frame written with disposal to background.
            for (std::size_t i = 0; i < pixels.size() && !clear; ++i)
                clear = pixels[i][3] == 0 && m_pending[i][3] != 0;
            if (!WritePending(clear, error)) return false;
        }
        m_pending = std::move(pixels);
        m_pendingDelay = delayMs;
        m_hasPending = true;
        return true;
    }

    // The last frame is written without clearing, since no frame follows it.
    bool Finish(wxOutputStream& out, wxString& error) override {
        if (!m_hasPending) {
            error = "an animation without frames";
            return false;
        }
        if (!WritePending(false, error)) return false;
        int code = 0;
        // The member is nulled before closing, so the destructor cannot close the handle a second
        // time whatever the close returns.
        GifFileType* gif = m_gif;
        m_gif = nullptr;
        if (EGifCloseFile(gif, &code) != GIF_OK) {
            error = GifProblem(code);
            return false;
        }
        const std::size_t size = m_buffer.GetLength();
        std::vector<char> bytes(size);
        m_buffer.CopyTo(bytes.data(), size);
        out.Write(bytes.data(), size);
        if (out.LastWrite() != size) {
            error = "cannot write the encoded bytes";
            return false;
        }
        return true;
    }

private:
    // Begin runs from Indices on the first frame only, after the animation's palette exists,
    // because the screen descriptor carries that palette as the global table.
    bool Begin(wxString& error) {
        if (m_options.width > kMaxGifSide || m_options.height > kMaxGifSide) {
            error = wxString::Format("a GIF holds at most %d x %d pixels, not %d x %d", kMaxGifSide,
                                     kMaxGifSide, m_options.width, m_options.height);
            return false;
        }
        int code = 0;
        m_gif = EGifOpen(&m_buffer, GifOut, &code);
        if (!m_gif) {
            error = GifProblem(code);
            return false;
        }
        // Asks giflib for the GIF89a header, the version that defines the extensions written here.
        EGifSetGifVersion(m_gif, true);
        const auto map = GifMap(m_global.colours);
        if (!map || EGifPutScreenDesc(m_gif, m_options.width, m_options.height, 8, 0, map.get()) !=
                        GIF_OK)
            return GifFailed(error);
        // One play needs no loop extension. Zero plays writes a loop count of 0, meaning forever.
        // Otherwise the count of repeats is written: 3 plays give loop 2, as bytes 1, 2, 0. This
        // is the reverse of the reader's loops + 1.
        if (m_options.plays != 1) {
            const int loops = m_options.plays == 0 ? 0 : std::min(m_options.plays - 1, 65535);
            const GifByteType loop[3] = {1, static_cast<GifByteType>(loops & 0xff),
                                         static_cast<GifByteType>(loops >> 8)};
            if (EGifPutExtensionLeader(m_gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
                EGifPutExtensionBlock(m_gif, 11, "NETSCAPE2.0") != GIF_OK ||
                EGifPutExtensionBlock(m_gif, 3, loop) != GIF_OK ||
                EGifPutExtensionTrailer(m_gif) != GIF_OK)
                return GifFailed(error);
        }
        return true;
    }

    // Before the handle exists there is no giflib error to read, so code 0 is reported.
    bool GifFailed(wxString& error) {
        error = GifProblem(m_gif ? m_gif->Error : 0);
        return false;
    }

    // The palette of the pending frame and its indices: the animation's
    // palette where it serves, else one of its own in `local`.
    bool Indices(std::vector<std::uint8_t>& indices, Palette& local, const Palette*& used,
                 wxString& error) {
        // The first frame fixes the animation's palette, either exact or quantised, and opens the
        // encoder with it.
        const int w = m_options.width, h = m_options.height;
        if (m_frames == 0) {
            if (!ExactPalette(m_pending, m_global, indices) &&
                !QuantisedPalette(m_pending, w, h, m_options.dither, m_global, indices, error))
                return false;
            used = &m_global;
            return Begin(error);
        }
        // A quantised global palette is tried on every later frame. An exact one is used only when
        // it holds every colour of the frame.
        if (m_global.result) {
            double mapped = 0;
            if (!MapQuantised(m_pending, w, h, m_global, indices, mapped, error)) return false;
            // The animation's palette serves while a frame maps to it about
            // as well as the frame it was made for.
            if (mapped <= std::max(m_global.error * 1.5, m_global.error + 3.0)) {
                used = &m_global;
                return true;
            }
        } else if (MapExact(m_pending, m_global, indices)) {
            used = &m_global;
            return true;
        }
        // When the global palette fails, the frame gets its own palette, which is written as a
        // local colour table.
        if (!ExactPalette(m_pending, local, indices) &&
            !QuantisedPalette(m_pending, w, h, m_options.dither, local, indices, error))
            return false;
        used = &local;
        return true;
    }

    bool WritePending(bool clearAfter, wxString& error) {
        const int w = m_options.width, h = m_options.height;
        std::vector<std::uint8_t> indices;
        Palette local;
        const Palette* palette = nullptr;
        if (!Indices(indices, local, palette, error)) return false;
        // The transparent index is always present, because unchanged pixels are written with it.
        const int transparent = palette->transparent;

        // What changed against what is shown, and what must be cleared
        // after it when the next frame needs it.
        int left = w, top = h, right = -1, bottom = -1;
        // A pixel counts as unchanged when its palette colour equals what is already shown, so it
        // can be left transparent in the output.
        std::vector<bool> unchanged(indices.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                const Rgba& shown = palette->colours[indices[i]];
                unchanged[i] = shown == m_shown[i];
                // When this frame will be cleared afterwards, every pixel it leaves opaque must
                // lie inside its rectangle, since the disposal only clears that rectangle.
                if (!unchanged[i] || (clearAfter && shown[3] != 0)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        // Nothing changed, so a 1x1 frame at the origin is written. Its single pixel is unchanged
        // and therefore transparent, and the frame still carries its delay.
        if (right < 0) left = top = right = bottom = 0;  // a frame is kept, though it shows nothing new
        const int fw = right - left + 1, fh = bottom - top + 1;

        GraphicsControlBlock gcb;
        gcb.DisposalMode = clearAfter ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
        gcb.UserInputFlag = false;
        // Milliseconds are rounded to hundredths: 75 becomes 8 and 1000 becomes 100. A positive
        // delay under 5 ms would round to 0, so it is raised to 1. A delay of 0 or less stays 0.
        const int hundredths = (m_pendingDelay + 5) / 10;
        gcb.DelayTime = m_pendingDelay <= 0 ? 0 : std::clamp(hundredths, 1, 65535);
        gcb.TransparentColor = transparent;
        GifByteType extension[4];
        EGifGCBToExtension(&gcb, extension);
        std::unique_ptr<ColorMapObject, MapFree> map;
        // A frame that uses the global palette writes no table of its own and relies on the
        // screen's.
        if (palette == &local) {
            map = GifMap(local.colours);
            if (!map) {
                error = "giflib: cannot make the colour table";
                return false;
            }
        }
        // giflib keeps a copy of a frame's own colour table and, when the next
        // frame has none, forgets that copy without freeing it.
        if (!map && m_gif->Image.ColorMap) {
            GifFreeMapObject(m_gif->Image.ColorMap);
            m_gif->Image.ColorMap = nullptr;
        }
        // The frame is written non-interlaced and covers only the bounding rectangle of what
        // changed.
        if (EGifPutExtension(m_gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_OK ||
            EGifPutImageDesc(m_gif, left, top, fw, fh, false, map.get()) != GIF_OK)
            return GifFailed(error);
        std::vector<GifPixelType> row(static_cast<std::size_t>(fw));
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                // Unchanged pixels are written as transparent so the shown pixel stays. `m_shown`
                // follows only the pixels that actually change.
                row[static_cast<std::size_t>(x - left)] =
                    unchanged[i] ? static_cast<GifPixelType>(transparent) : indices[i];
                if (!unchanged[i]) m_shown[i] = palette->colours[indices[i]];
            }
            if (EGifPutLine(m_gif, row.data(), fw) != GIF_OK) return GifFailed(error);
        }
        // Everything shown lies in the rectangle the disposal clears.
        if (clearAfter) std::fill(m_shown.begin(), m_shown.end(), Rgba{0, 0, 0, 0});
        ++m_frames;
        return true;
    }

    // A GIF stores each side in 16 bits, which is why Begin refuses anything larger.
    static constexpr int kMaxGifSide = 65535;

    AnimationWriteOptions m_options;
    wxMemoryOutputStream m_buffer;
    GifFileType* m_gif = nullptr;
    // This holds the first frame's palette, which Begin writes as the global colour table and
    // Indices tries on each later frame.
    Palette m_global;
    std::vector<Rgba> m_shown;  // what a viewer shows before the pending frame
    // Binary RGBA of the frame waiting to be written, together with its delay.
    std::vector<Rgba> m_pending;
    int m_pendingDelay = 0;
    bool m_hasPending = false;
    // This stays 0 until the first frame is written, which is how Indices knows to build the
    // global palette and call Begin.
    long long m_frames = 0;
};

}  // namespace

// A stream with fewer than two frames yields null without this path setting `problem`, so an empty
// problem together with null means the file is not an animation.
std::unique_ptr<AnimationReader> OpenGifAnimation(const std::string& bytes,
                                                  const AnimationLimits& limits,
                                                  bool allowDamaged, wxString& problem) {
    auto reader = std::make_unique<GifReader>(bytes, allowDamaged);
    if (!reader->Walk(limits, problem)) return nullptr;
    if (reader->Info().frames < 2) return nullptr;
    return reader;
}

std::unique_ptr<AnimationWriter> MakeGifAnimationWriter(const AnimationWriteOptions& options) {
    return std::make_unique<GifWriter>(options);
}

}  // namespace mivora

// TGA files, read by our own decoder in place of the toolkit's (which takes
// the screen origin for a cut of the picture, ignores right-to-left storage
// and so mirrors such files, and turns a 16-bit pixel's attribute bit into
// transparency the wrong way round). Written by the toolkit's saver, as
// before.
//
// The picture is width x height as the header gives them; the x and y
// origin are only where a display would put it. Bit 4 of the image
// descriptor stores rows right to left, bit 5 top to bottom; its low four
// bits count the attribute (alpha) bits of a pixel. Run-length packets may
// run on from one row into the next.
#include "formats/TgaCodec.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <wx/imagtga.h>
#include <wx/intl.h>

#include "formats/DecodeDamage.h"
#include "formats/DecoderSupport.h"

namespace mivora {

namespace {

struct Rgba {
    unsigned char r = 0, g = 0, b = 0, a = 255;
};

// A 15- or 16-bit pixel (X RRRRR GGGGG BBBBB, little-endian); the top bit
// is alpha only when the descriptor announces attribute bits.
Rgba From16(const unsigned char* p, bool attribute) {
    Rgba c;
    const unsigned v = p[0] | p[1] << 8;
    auto five = [](unsigned x) { return static_cast<unsigned char>(x << 3 | x >> 2); };
    c.r = five(v >> 10 & 0x1F);
    c.g = five(v >> 5 & 0x1F);
    c.b = five(v & 0x1F);
    c.a = attribute && !(v & 0x8000) ? 0 : 255;
    return c;
}

class Decoder {
public:
    Decoder(wxInputStream& stream, bool allowDamage)
        : m_in(stream), m_size(StreamBytesLeft(stream)), m_allowDamage(allowDamage) {}

    bool Decode(wxImage& image, wxString& problem) {
        unsigned char h[18];
        if (!m_in.Read(h, sizeof h)) return Fail(problem, CutShort());
        const int idLength = h[0], colorType = h[1], imageType = h[2];
        const unsigned mapStart = h[3] | h[4] << 8, mapLength = h[5] | h[6] << 8;
        const int mapBits = h[7];
        const long long width = h[12] | h[13] << 8, height = h[14] | h[15] << 8;
        const int bpp = h[16], descriptor = h[17];
        const bool rightToLeft = descriptor & 0x10, topDown = descriptor & 0x20;
        const bool attribute = (descriptor & 0x0F) != 0;
        const int kind = imageType & 7;  // 1 mapped, 2 true colour, 3 grey
        const bool rle = imageType & 8;
        if (colorType > 1 || kind < 1 || kind > 3 || (imageType & ~0x0B) != 0)
            return Fail(problem, Unsupported(wxString::Format(_("image type %d"), imageType)));
        const bool mapped = kind == 1;
        if (mapped && colorType != 1)
            return Fail(problem, Damaged(_("colour-mapped pixels without a colour map")));
        const bool supported = (mapped && (bpp == 8 || bpp == 16)) ||
                               (kind == 2 && (bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32)) ||
                               (kind == 3 && (bpp == 8 || bpp == 16));
        if (!supported) return Fail(problem, Unsupported(wxString::Format(_("%d bits a pixel"), bpp)));
        if (colorType == 1 && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)
            return Fail(problem,
                        Unsupported(wxString::Format(_("colour map entries of %d bits"), mapBits)));

        if (!m_in.Skip(static_cast<std::size_t>(idLength))) return Fail(problem, CutShort());
        // The colour map: read when the pixels use it, skipped otherwise.
        std::vector<Rgba> palette;
        if (colorType == 1) {
            const int entry = (mapBits + 7) / 8;
            std::vector<unsigned char> raw(static_cast<std::size_t>(mapLength) * entry);
            if (!m_in.Read(raw.data(), raw.size())) return Fail(problem, CutShort());
            if (mapped) {
                palette.resize(mapLength);
                for (unsigned i = 0; i < mapLength; ++i) {
                    const unsigned char* p = raw.data() + static_cast<std::size_t>(i) * entry;
                    Rgba& c = palette[i];
                    if (entry == 2) {
                        c = From16(p, mapBits == 16 && attribute);
                    } else {
                        c.b = p[0];
                        c.g = p[1];
                        c.r = p[2];
                        c.a = entry == 4 ? p[3] : 255;
                    }
                }
            }
        }

        // As the toolkit's decoder did: an alpha plane for pixels or map
        // entries that can carry alpha.
        const int pixelBytes = (bpp + 7) / 8;
        const bool alpha = mapped ? (mapBits == 16 || mapBits == 32)
                                  : (kind == 3 ? bpp == 16 : bpp == 16 || bpp == 32);
        const unsigned long long pixels = static_cast<unsigned long long>(width) * height;
        // The least the stored pixels can take: a picture the file cannot
        // hold is refused before it is allocated, unless damage is allowed;
        // then it is decoded as far as its data goes, from one pixel on.
        const unsigned long long least =
            rle ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes;
        if (m_size >= 0) {
            const unsigned long long left = static_cast<unsigned long long>(m_size) - m_in.Offset();
            if (left < static_cast<unsigned long long>(rle ? 1 + pixelBytes : pixelBytes) ||
                (!m_allowDamage && least > left))
                return Fail(problem, CutShort());
        }
        if (!CreatePicture(image, width, height, alpha, problem)) return false;

        unsigned char* rgb = image.GetData();
        unsigned char* a = alpha ? image.GetAlpha() : nullptr;
        std::vector<unsigned char> row(static_cast<std::size_t>(width) * pixelBytes);
        long long run = 0;    // pixels left in the current run-length packet
        bool repeat = false;  // whether that packet repeats one pixel
        unsigned char value[4] = {0, 0, 0, 0};
        // Where the data ends: the pixels of the row from there on, and the
        // rows after it, are samples of 0.
        bool ended = false;
        unsigned long long decoded = 0;
        for (long long y = 0; y < height; ++y) {
            // Read one stored row of pixels.
            long long whole = 0;  // pixels of the row that the data holds
            if (!ended && rle) {
                for (; whole < width; ++whole) {
                    unsigned char* p = row.data() + whole * pixelBytes;
                    if (run == 0) {
                        const int packet = m_in.Get();
                        if (packet < 0) break;
                        run = (packet & 0x7F) + 1;
                        repeat = packet & 0x80;
                        if (repeat && !m_in.Read(value, static_cast<std::size_t>(pixelBytes))) break;
                    }
                    if (repeat)
                        std::memcpy(p, value, static_cast<std::size_t>(pixelBytes));
                    else if (!m_in.Read(p, static_cast<std::size_t>(pixelBytes)))
                        break;
                    --run;
                }
            } else if (!ended) {
                whole = static_cast<long long>(m_in.ReadUpTo(row.data(), row.size())) / pixelBytes;
            }
            decoded += static_cast<unsigned long long>(whole);
            if (whole < width) {
                ended = true;
                if (!m_allowDamage || decoded == 0) return Cut(image, problem);
                std::fill(row.begin() + whole * pixelBytes, row.end(), 0);
            }
            const long long outY = topDown ? y : height - 1 - y;
            for (long long x = 0; x < width; ++x) {
                const unsigned char* p = row.data() + x * pixelBytes;
                Rgba c;
                if (mapped) {
                    const unsigned index = (pixelBytes == 1 ? p[0] : p[0] | p[1] << 8);
                    // An index past the map is black, as the map's entries
                    // below its first one are.
                    if (index >= mapStart && index - mapStart < palette.size())
                        c = palette[index - mapStart];
                    else
                        c = Rgba{0, 0, 0, 255};
                } else if (kind == 3) {
                    c.r = c.g = c.b = p[0];
                    if (bpp == 16) c.a = p[1];
                } else if (pixelBytes == 2) {
                    c = From16(p, bpp == 16 && attribute);
                } else {
                    c.b = p[0];
                    c.g = p[1];
                    c.r = p[2];
                    if (pixelBytes == 4) c.a = p[3];
                }
                const long long outX = rightToLeft ? width - 1 - x : x;
                const std::size_t at = static_cast<std::size_t>(outY * width + outX);
                rgb[3 * at] = c.r;
                rgb[3 * at + 1] = c.g;
                rgb[3 * at + 2] = c.b;
                if (a) a[at] = c.a;
            }
        }
        if (ended) MarkDamaged(image, CutShortReason());
        return true;
    }

private:
    static bool Fail(wxString& problem, const wxString& why) {
        problem = why;
        return false;
    }
    static bool Cut(wxImage& image, wxString& problem) {
        image.Destroy();
        return Fail(problem, CutShort());
    }

    ByteStream m_in;
    long long m_size;
    bool m_allowDamage;
};

class TgaHandler : public wxTGAHandler {
public:
    bool LoadFile(wxImage* image, wxInputStream& stream, bool verbose, int index) override {
        if (index > 0) return false;
        const bool allowDamage = DamageAllowed(*image);
        return RunDecoder(*image, "TGA", verbose, [&](wxImage& out, wxString& problem) {
            return Decoder(stream, allowDamage).Decode(out, problem);
        });
    }

protected:
    // The toolkit's recogniser, with 15-bit pixels as well.
    bool DoCanRead(wxInputStream& stream) override {
        unsigned char h[18];
        if (!stream.Read(h, sizeof h) || stream.LastRead() != sizeof h) return false;
        const int bpp = h[16];
        return h[1] <= 1 && h[2] != 0 && h[2] != 32 && h[2] != 33 &&
               (bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32);
    }
};

}  // namespace

wxImageHandler* MakeTgaHandler() { return new TgaHandler; }

}  // namespace mivora

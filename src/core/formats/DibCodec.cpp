// BMP files that the toolkit's decoder refuses or reads wrong, read by our
// own decoder: pixels described by colour masks (BITFIELDS and
// ALPHABITFIELDS: RGB 565, 555, 444 with alpha, 32-bit with masks), the
// OS/2 2.x headers (16 to 64 bytes), the Adobe headers of 52 and 56 bytes
// with their masks, and 32-bit pixels whose V4 or V5 header gives an alpha
// mask. Every other BMP (the 12- and 40-byte headers of the common files,
// V4 and V5 headers without alpha) still goes to the toolkit's decoder, as do
// icons and cursors.
//
// A header the toolkit would read wrong but whose pixels it decodes right
// (an OS/2 2.x or Adobe header over run-length data) is handed to it
// rewritten as the common 40-byte header.
#include "formats/DibCodec.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <wx/imagbmp.h>
#include <wx/intl.h>
#include <wx/mstream.h>

#include "formats/DecodeDamage.h"
#include "formats/DecoderSupport.h"
#include "formats/ImageHeader.h"

namespace mivora {

namespace {

enum : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kOs2Huffman = 3,
    kOs2Rle24 = 4,
    kAlphaBitFields = 6
};

std::uint32_t Le32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
unsigned Le16(const unsigned char* p) {
    return p[0] | p[1] << 8;
}

// One colour mask: where its bits start and how many there are.
struct Mask {
    std::uint32_t mask = 0;
    int shift = 0, bits = 0;
    explicit Mask(std::uint32_t m = 0) : mask(m) {
        if (!m) return;
        while (!(m & 1)) {
            m >>= 1;
            ++shift;
        }
        while (m & 1) {
            m >>= 1;
            ++bits;
        }
    }
    unsigned char Of(std::uint32_t pixel, unsigned char absent) const {
        if (!mask) return absent;
        return ScaleToByte((pixel & mask) >> shift & (bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1),
                           bits);
    }
};

// What the file header and the bitmap header say.
struct Dib {
    std::uint32_t headerSize = 0;
    long long width = 0, height = 0;
    int bpp = 0;
    std::uint32_t compression = kRgb, colors = 0;
    bool os2 = false;  // an OS/2 2.x header (16 to 64 bytes, not 40, 52 or 56)
    bool core = false;  // an OS/2 1.x header of 12 bytes: 16-bit sizes, 3-byte colours
    Mask red, green, blue, alpha;
    bool masksInHeader = false;
    long long pixelsOffset = 0;  // from the start of the file
};

// Reads the headers at the start of `bytes`; false when they are not a
// bitmap header this decoder knows.
bool ReadDib(const std::string& bytes, Dib& dib) {
    if (bytes.size() < 14 + 16 || bytes.compare(0, 2, "BM") != 0) return false;
    const unsigned char* file = reinterpret_cast<const unsigned char*>(bytes.data());
    dib.pixelsOffset = Le32(file + 10);
    dib.headerSize = Le32(file + 14);
    dib.core = dib.headerSize == 12;
    if ((dib.headerSize < 16 && !dib.core) || dib.headerSize > 124 ||
        14 + dib.headerSize > bytes.size())
        return false;
    // Fields past the header's size are 0.
    unsigned char h[124] = {};
    std::memcpy(h, file + 14, dib.headerSize);
    if (dib.core) {
        dib.width = static_cast<std::int16_t>(Le16(h + 4));
        dib.height = static_cast<std::int16_t>(Le16(h + 6));
        dib.bpp = static_cast<int>(Le16(h + 10));
        return true;
    }
    dib.width = static_cast<std::int32_t>(Le32(h + 4));
    dib.height = static_cast<std::int32_t>(Le32(h + 8));
    dib.bpp = static_cast<int>(Le16(h + 14));
    dib.compression = Le32(h + 16);
    dib.colors = Le32(h + 32);
    dib.os2 = dib.headerSize < 40 || (dib.headerSize > 40 && dib.headerSize < 52) ||
              (dib.headerSize > 56 && dib.headerSize <= 64);
    if (dib.headerSize >= 52 && !dib.os2) {
        dib.masksInHeader = true;
        dib.red = Mask(Le32(h + 40));
        dib.green = Mask(Le32(h + 44));
        dib.blue = Mask(Le32(h + 48));
        if (dib.headerSize >= 56) dib.alpha = Mask(Le32(h + 52));
    }
    return true;
}

bool UsesMasks(const Dib& dib) {
    return !dib.os2 && (dib.compression == kBitFields || dib.compression == kAlphaBitFields) &&
           (dib.bpp == 16 || dib.bpp == 32);
}

// Where the palette and the pixels of an uncompressed bitmap lie in its
// file, and the bytes of its rows.
struct Placement {
    std::size_t masksAt = 0, paletteAt = 0, colours = 0, entryBytes = 4;
    long long pixelsAt = 0, stride = 0, rows = 0;
};

Placement PlacementOf(const Dib& d) {
    Placement p;
    // The masks follow a 40-byte header; the palette follows both.
    p.masksAt = 14 + d.headerSize;
    p.paletteAt = p.masksAt;
    if (UsesMasks(d) && !d.masksInHeader)
        p.paletteAt += 4 * (d.compression == kAlphaBitFields ? 4 : 3);
    if (d.bpp >= 1 && d.bpp <= 8)
        p.colours = d.colors == 0 || d.colors > (1u << d.bpp) ? 1u << d.bpp : d.colors;
    if (d.core) {
        // The 1.x header has no count: the palette runs to the pixels, when
        // they start before a whole one would end.
        p.entryBytes = 3;
        const long long room = (d.pixelsOffset - static_cast<long long>(p.paletteAt)) / 3;
        if (room > 0 && room < static_cast<long long>(p.colours))
            p.colours = static_cast<std::size_t>(room);
    }
    // The pixels are where the file header says, when that is past the
    // palette; some writers leave the offset 0 or wrong.
    const long long paletteEnd = static_cast<long long>(p.paletteAt + p.entryBytes * p.colours);
    p.pixelsAt = std::max(d.pixelsOffset, paletteEnd);
    p.stride = (d.width * d.bpp + 31) / 32 * 4;
    p.rows = d.height < 0 ? -d.height : d.height;
    return p;
}

// A common uncompressed bitmap (a 40-byte, V4 or V5 header) whose file of
// `fileSize` bytes ends before its last row: the toolkit's decoder would
// fail it or take it for whole.
bool PlainCutShort(const Dib& d, long long fileSize) {
    if ((d.headerSize != 40 && d.headerSize != 108 && d.headerSize != 124) ||
        d.compression != kRgb || d.width <= 0 || d.height == 0 || d.height == INT32_MIN ||
        (d.bpp != 1 && d.bpp != 4 && d.bpp != 8 && d.bpp != 16 && d.bpp != 24 && d.bpp != 32))
        return false;
    const Placement p = PlacementOf(d);
    return fileSize >= 0 && (fileSize < p.pixelsAt || (fileSize - p.pixelsAt) / p.stride < p.rows);
}

// Whether this decoder (or the rewritten header) is needed: the toolkit's
// shifts 16-bit pixels without masks (white comes out 248) and refuses a
// palette count past what the depth can index (or any at 16 bits and more).
bool Ours(const Dib& dib) {
    if (dib.headerSize == 40 || dib.headerSize == 108 || dib.headerSize == 124)
        return UsesMasks(dib) || (dib.bpp == 16 && dib.compression == kRgb) ||
               (dib.compression == kRgb &&
                ((dib.bpp <= 8 && dib.colors > (1u << dib.bpp)) || (dib.bpp > 8 && dib.colors > 256))) ||
               (dib.headerSize > 40 && dib.bpp == 32 && dib.compression == kRgb && dib.alpha.mask);
    // OS/2 1.x: the toolkit's decoder reads those without a palette.
    if (dib.core) return dib.bpp <= 8;
    return true;  // OS/2 2.x and Adobe headers
}

class Decoder {
public:
    Decoder(const std::string& bytes, const Dib& dib, bool allowDamage)
        : m_bytes(bytes), m_dib(dib), m_allowDamage(allowDamage) {}

    bool Decode(wxImage& image, wxString& problem) {
        const Dib& d = m_dib;
        if (d.width <= 0 || d.height == 0 || d.height == INT32_MIN)
            return Fail(problem, wxString::Format(_("the picture is %lld x %lld pixels"), d.width,
                                                  d.height));
        if (d.os2 && (d.compression == kOs2Huffman || d.compression == kOs2Rle24))
            return Fail(problem,
                        Unsupported(wxString::Format(_("OS/2 compression %u"), d.compression)));
        const bool masks = UsesMasks(d);
        if (d.compression != kRgb && !masks && d.compression != kRle8 && d.compression != kRle4)
            return Fail(problem, Unsupported(wxString::Format(_("compression %u"), d.compression)));
        if (d.bpp != 1 && d.bpp != 4 && d.bpp != 8 && d.bpp != 16 && d.bpp != 24 && d.bpp != 32)
            return Fail(problem, Unsupported(wxString::Format(_("%d bits a pixel"), d.bpp)));
        const Placement place = PlacementOf(d);
        std::size_t at = place.masksAt;
        Mask red = d.red, green = d.green, blue = d.blue, alpha = d.alpha;
        if (masks && !d.masksInHeader) {
            if (place.paletteAt > m_bytes.size()) return Fail(problem, CutShort());
            red = Mask(Le32(Byte(at)));
            green = Mask(Le32(Byte(at + 4)));
            blue = Mask(Le32(Byte(at + 8)));
            if (d.compression == kAlphaBitFields) alpha = Mask(Le32(Byte(at + 12)));
        } else if (!masks) {
            // Without masks: 5 bits each at 16 bits, 8 bits each at 32; the
            // alpha mask of a V4 or V5 header still counts at 32 bits.
            red = Mask(d.bpp == 16 ? 0x7C00 : 0xFF0000);
            green = Mask(d.bpp == 16 ? 0x03E0 : 0xFF00);
            blue = Mask(d.bpp == 16 ? 0x001F : 0xFF);
            if (d.bpp != 32) alpha = Mask();
        }
        if (d.compression == kRle8 || d.compression == kRle4)
            return Rewritten(image, problem, place.paletteAt);

        // Rows the file does not hold are samples of 0, when damage is
        // allowed and it holds a pixel's bytes at least; a palette cut short
        // fails.
        const long long size = static_cast<long long>(m_bytes.size());
        const long long height = place.rows, stride = place.stride, pixels = place.pixelsAt;
        const bool cut = (size - pixels) / stride < height;
        if (static_cast<long long>(place.paletteAt + place.entryBytes * place.colours) > size ||
            size - pixels < (d.bpp + 7) / 8 || (cut && !m_allowDamage))
            return Fail(problem, CutShort());
        // Blue, green, red (and a fourth byte, unused) each.
        std::vector<unsigned char> palette(4 * place.colours, 0);
        for (std::size_t i = 0; i < place.colours; ++i)
            std::memcpy(&palette[4 * i], Byte(place.paletteAt + place.entryBytes * i), 3);
        std::vector<unsigned char> partial;  // a row the file holds part of, or none
        const bool hasAlpha = alpha.mask != 0;
        if (!CreatePicture(image, d.width, height, hasAlpha, problem)) return false;
        unsigned char* rgb = image.GetData();
        unsigned char* a = hasAlpha ? image.GetAlpha() : nullptr;
        bool anyAlpha = false;
        const std::size_t colours = palette.size() / 4;
        for (long long y = 0; y < height; ++y) {
            const long long rowAt = pixels + y * stride;
            const unsigned char* row = Byte(static_cast<std::size_t>(std::min(rowAt, size)));
            if (rowAt + stride > size) {
                partial.assign(static_cast<std::size_t>(stride), 0);
                if (rowAt < size) std::memcpy(partial.data(), row, static_cast<std::size_t>(size - rowAt));
                row = partial.data();
            }
            const long long outY = d.height < 0 ? y : height - 1 - y;
            for (long long x = 0; x < d.width; ++x) {
                unsigned char r, g, b, alphaValue = 255;
                if (d.bpp <= 8) {
                    const long long bit = x * d.bpp;
                    const unsigned index =
                        row[bit / 8] >> (8 - d.bpp - bit % 8) & ((1u << d.bpp) - 1);
                    // A colour past the palette is black.
                    const unsigned char* c = index < colours ? &palette[4 * index] : nullptr;
                    b = c ? c[0] : 0;
                    g = c ? c[1] : 0;
                    r = c ? c[2] : 0;
                } else if (d.bpp == 24) {
                    b = row[3 * x];
                    g = row[3 * x + 1];
                    r = row[3 * x + 2];
                } else {
                    const std::uint32_t v = d.bpp == 16 ? Le16(row + 2 * x) : Le32(row + 4 * x);
                    r = red.Of(v, 0);
                    g = green.Of(v, 0);
                    b = blue.Of(v, 0);
                    alphaValue = alpha.Of(v, 255);
                }
                const std::size_t o = static_cast<std::size_t>(outY * d.width + x);
                rgb[3 * o] = r;
                rgb[3 * o + 1] = g;
                rgb[3 * o + 2] = b;
                if (a) {
                    a[o] = alphaValue;
                    anyAlpha = anyAlpha || alphaValue != 0;
                }
            }
        }
        // An alpha mask over pixels whose alpha is 0 throughout is taken
        // for one that was never filled in: the picture is opaque.
        if (a && !anyAlpha) std::memset(a, 255, static_cast<std::size_t>(d.width * height));
        if (cut) MarkDamaged(image, CutShortReason());
        return true;
    }

private:
    const unsigned char* Byte(std::size_t at) const {
        return reinterpret_cast<const unsigned char*>(m_bytes.data()) + at;
    }
    static bool Fail(wxString& problem, const wxString& why) {
        problem = why;
        return false;
    }

    // Run-length data under an OS/2 2.x or Adobe header: the same file with
    // the common 40-byte header, for the toolkit's decoder.
    bool Rewritten(wxImage& image, wxString& problem, std::size_t paletteAt) {
        const Dib& d = m_dib;
        std::string file = m_bytes.substr(0, 14);
        unsigned char h[40] = {};
        std::memcpy(h, Byte(14), std::min<std::size_t>(d.headerSize, 40));
        h[0] = 40;
        h[1] = h[2] = h[3] = 0;
        file.append(reinterpret_cast<const char*>(h), sizeof h);
        const long long shift = 40 - static_cast<long long>(d.headerSize);
        file += m_bytes.substr(std::min(paletteAt, m_bytes.size()));
        const long long offset = d.pixelsOffset + shift;
        for (int i = 0; i < 4; ++i) file[10 + i] = static_cast<char>(offset >> (8 * i) & 0xFF);
        wxMemoryInputStream stream(file.data(), file.size());
        // The toolkit's decoder trusts run-length data; the rewritten file
        // gets the checks of any other.
        const HeaderCheck check = CheckImageHeader(wxBITMAP_TYPE_BMP, stream);
        if (!check.problem.empty()) return Fail(problem, check.problem);
        stream.SeekI(0);
        wxBMPHandler toolkit;
        if (toolkit.LoadFile(&image, stream, true, -1) && image.IsOk()) return true;
        return Fail(problem, Damaged(_("its run-length data cannot be read")));
    }

    const std::string& m_bytes;
    const Dib& m_dib;
    bool m_allowDamage;
};

class BmpHandler : public wxBMPHandler {
public:
    bool LoadFile(wxImage* image, wxInputStream& stream, bool verbose, int index) override {
        const wxFileOffset start = stream.TellI();
        // The headers decide; only a file of ours is read whole.
        unsigned char head[14 + 124] = {};
        stream.Read(head, sizeof head);
        const std::string first(reinterpret_cast<const char*>(head), stream.LastRead());
        Dib dib;
        const long long left = StreamBytesLeft(stream);
        const long long size = left < 0 ? -1 : left + static_cast<long long>(first.size());
        if (start != wxInvalidOffset && ReadDib(first, dib) &&
            (Ours(dib) || PlainCutShort(dib, size))) {
            const bool allowDamage = DamageAllowed(*image);
            std::string bytes = first;
            const bool whole = ReadRest(stream, bytes);
            return RunDecoder(*image, "BMP", verbose, [&](wxImage& out, wxString& problem) {
                if (!whole) {
                    problem = Unsupported(_("a file of more than 1 GiB"));
                    return false;
                }
                return Decoder(bytes, dib, allowDamage).Decode(out, problem);
            });
        }
        if (!Rewind(stream, start)) return false;
        return wxBMPHandler::LoadFile(image, stream, verbose, index);
    }

private:
    // The rest of the stream after what `bytes` holds, up to what the
    // largest picture allowed takes at 32 bits a pixel.
    static bool ReadRest(wxInputStream& stream, std::string& bytes) {
        const long long left = StreamBytesLeft(stream);
        if (left > kMaxDibFileBytes) return false;
        char buffer[1 << 16];
        while (stream.IsOk() && !stream.Eof()) {
            stream.Read(buffer, sizeof buffer);
            bytes.append(buffer, stream.LastRead());
            if (static_cast<long long>(bytes.size()) > kMaxDibFileBytes) return false;
            if (stream.LastRead() == 0) break;
        }
        return true;
    }
};

}  // namespace

wxImageHandler* MakeBmpHandler() { return new BmpHandler; }

}  // namespace mivora

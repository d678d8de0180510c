// Header checks of the device-independent bitmaps: BMP, and the icons that
// hold them (ICO, CUR, and ANI's animated ones).
#include <algorithm>
#include <climits>
#include <vector>

#include <wx/intl.h>
#include <wx/string.h>

#include "formats/HeaderChecks.h"
#include "formats/HeaderReader.h"

namespace mivora {

namespace {

// Compressions of a device-independent bitmap that the decoder knows.
enum : long long { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitFields = 3 };

// The colour index of pixel `x` in a row of 1-, 4- or 8-bit pixels.
int DibIndex(const unsigned char* row, long long x, int bpp) {
    if (bpp == 8) return row[x];
    if (bpp == 4) return x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4;
    return row[x / 8] >> (7 - x % 8) & 1;
}

wxString PastPalette(int index, long long colors) {
    return wxString::Format(_("a pixel uses colour %d, past its %lld-colour palette"), index, colors);
}

// Walks uncompressed 1-, 4- or 8-bit rows from `at` as the decoder reads
// them (each row padded to 4 bytes; up to the end of the file, where the
// decoder gives up) for a pixel whose colour index is `colors` or more: the
// decoder looks every index up in its palette without comparing it with the
// palette's size, and reads past the entries it filled (uninitialised memory
// for up to four times `colors` entries, out of bounds beyond).
wxString FollowDibPixels(HeaderReader& in, long long at, int bpp, long long width, long long height,
                         long long colors) {
    const long long stride = (width * bpp + 31) / 32 * 4;
    const long long used = (width * bpp + 7) / 8;
    std::vector<unsigned char> row(static_cast<std::size_t>(used));
    for (long long y = 0; y < height && at < in.Size(); ++y, at += stride) {
        const long long present = std::min(used, in.Size() - at);
        if (!in.Read(at, row.data(), static_cast<std::size_t>(present))) break;
        const long long pixels = std::min(width, present * 8 / bpp);
        for (long long x = 0; x < pixels; ++x) {
            const int index = DibIndex(row.data(), x, bpp);
            if (index >= colors) return PastPalette(index, colors);
        }
    }
    return wxString();
}

// Follows the decoder's RLE8 (`bpp` 8) or RLE4 (`bpp` 4) decoding of a width
// x height bitmap from `at`, without storing pixels, up to its end-of-bitmap
// code or the end of the file (where the decoder gives up). The decoder cuts
// repeated runs at the end of a row but writes literal runs whole, on into
// the next row in memory and past its pixel buffer from the last one; after
// a delta below the last row it goes on drawing there, outside the buffer.
// It also looks every colour up in its palette unchecked (see
// FollowDibPixels). Returns what the decoder would mishandle, if any, and
// sets `end` to the offset after the last byte the decoder reads (it stops
// at the end-of-bitmap code or right after the code that completes the last
// row, leaving any end-of-row or end-of-bitmap code after it unread), or to
// -1 when the data ends first and the decoder fails. Every step reads at
// least two bytes, so the walk is linear in the file.
wxString FollowDibRle(HeaderReader& in, long long at, int bpp, long long width, long long height,
                      long long colors, long long& end) {
    end = -1;
    auto outside = [&](long long row) {
        return wxString::Format(_("its run-length data draws on row %lld of a %lld-row bitmap"),
                                row + 1, height);
    };
    for (long long row = 0; row < height; ++row) {
        long long column = 0;
        while (column < width) {
            const int count = in.Byte(at), code = in.Byte(at + 1);
            at += 2;
            if (count < 0 || code < 0) return wxString();
            if (count > 0) {  // `count` pixels of one colour (RLE4: two alternating ones)
                if (row >= height) return outside(row);
                const long long pixels = std::min<long long>(count, width - column);
                const int first = bpp == 8 ? code : code >> 4, second = code & 0x0F;
                if (first >= colors) return PastPalette(first, colors);
                if (bpp == 4 && pixels > 1 && second >= colors) return PastPalette(second, colors);
                column += pixels;
            } else if (code == 0) {  // end of row, ignored at a row's start
                if (column != 0) column = width;
            } else if (code == 1) {  // end of bitmap
                end = at;
                return wxString();
            } else if (code == 2) {  // delta: move right and down
                const int right = in.Byte(at), down = in.Byte(at + 1);
                at += 2;
                if (right < 0 || down < 0) return wxString();
                column += right;
                row += down;
                // The decoder's row counter is an int; past INT_MAX it wraps
                // to a negative row and goes on decoding.
                if (row > INT_MAX) return outside(row);
            } else {  // `code` literal pixels, padded to 16 bits
                if (row >= height) return outside(row);
                if (column + code > width)
                    return wxString::Format(_("a literal run of %d pixels crosses the end of "
                                            "row %lld"),
                                            code, row + 1);
                const long long bytes = bpp == 8 ? code : (code + 1) / 2;
                for (int k = 0; k < code; ++k) {
                    const int byte = in.Byte(at + (bpp == 8 ? k : k / 2));
                    if (byte < 0) return wxString();
                    const int index = bpp == 8 ? byte : k % 2 ? byte & 0x0F : byte >> 4;
                    if (index >= colors) return PastPalette(index, colors);
                }
                at += bytes + (bytes & 1);
                if (at > in.Size()) return wxString();  // no padding byte: the decoder fails
                column += code;
            }
        }
    }
    end = at;
    return wxString();
}

// A device-independent bitmap at `at` (after the 14-byte file header in a BMP
// file, at the image's offset in an icon), as the decoder reads it. Its
// header is 12 bytes (16-bit width and height, a bit depth, 3-byte palette
// entries) or anything else, read as the 40 bytes of the common header
// (32-bit signed width and height, bit depth, compression, colour count;
// 4-byte palette entries; then three colour masks for bit fields) and skipped
// to its stated size. An icon's height counts its mask too. With `pixels`,
// the colour indices and run-length data that the decoder will read are
// followed as well, and `end`, when given, is set to the offset after the
// last byte the decoder reads of the bitmap (an icon's mask included), or to
// -1 when the decoder fails on it.
HeaderCheck CheckDib(HeaderReader& in, long long at, bool icon, const char* format, bool pixels,
                     long long* end = nullptr) {
    if (end) *end = -1;
    long long headerSize, width, height, bpp, compression = kBiRgb, colors = 0;
    if (!in.LeInt32(at, headerSize)) return HeaderCheck();
    const bool core = headerSize == 12;
    if (core) {
        const long long w = in.Le16(at + 4), h = in.Le16(at + 6);
        bpp = in.Le16(at + 10);
        if (w < 0 || h < 0 || bpp < 0) return HeaderCheck();
        width = w >= 0x8000 ? w - 0x10000 : w;
        height = h >= 0x8000 ? h - 0x10000 : h;
    } else {
        if (!in.LeInt32(at + 4, width) || !in.LeInt32(at + 8, height)) return HeaderCheck();
        bpp = in.Le16(at + 14);
        // A BMP header of 16 to 124 bytes is read by our decoder, for which
        // an OS/2 2.x header may end after the bit depth, the fields it
        // leaves out being 0. The toolkit's decoder, which reads icons and
        // any other size (even 1 byte), reads all 40 bytes whatever the size
        // says: a check that took those fields for 0 would let its
        // run-length data through unchecked.
        const bool shortFieldsAreZero = !icon && headerSize >= 16 && headerSize <= 124;
        if (!shortFieldsAreZero || headerSize >= 20) compression = in.Le32(at + 16);
        if ((!shortFieldsAreZero || headerSize >= 36) && !in.LeInt32(at + 32, colors))
            return HeaderCheck();  // the decoder fails on it
    }
    if (icon) height /= 2;
    if (height == INT_MIN || width <= 0 || height == 0)
        return RefusedHeader(format, wxString::Format(_("its bitmap is %lld x %lld pixels"), width, height));
    if (bpp < 16 && (colors < 0 || colors > 256))
        return RefusedHeader(format, wxString::Format(_("a palette of %lld colours"), colors));
    HeaderCheck check = SizedHeader(width, height < 0 ? -height : height);
    if (!check.problem.empty() || !pixels) return check;

    // Only headers the decoder accepts get further (its limit of 32767 rows
    // holds for bottom-up bitmaps only).
    const bool rle = (compression == kBiRle8 && bpp == 8) || (compression == kBiRle4 && bpp == 4);
    const bool bitFields = compression == kBiBitFields && (bpp == 16 || bpp == 32);
    if (width > 32767 || height > 32767 || colors < 0 || colors > 256 ||
        (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) ||
        (compression != kBiRgb && !rle && !bitFields))
        return check;
    if (height < 0) height = -height;
    // The decoder reads the palette after the header's stated size (or after
    // the part it reads, when that is more), then skips to the pixels: in a
    // BMP file to the offset its file header gives, measured as if the
    // header were followed by the palette right away (an icon's offset
    // counts as 0). Up to 8 bits a pixel a palette of 0 colours is a full
    // one; from 16 bits up the palette is read but not used.
    const long long palette = colors == 0 && bpp <= 8 ? 1LL << bpp : colors;
    const long long paletteBytes = palette * (core ? 3 : 4);
    const long long paletteAt = at + std::max(headerSize, core ? 12LL : bitFields ? 56LL : 40LL);
    long long offset = 0;
    if (!icon && !in.LeInt32(10, offset)) return check;
    const long long pixelsAt =
        paletteAt + paletteBytes + std::max(0LL, offset - (14 + headerSize + paletteBytes));
    // The decoder fails when the palette or the first row is cut short.
    if (pixelsAt >= in.Size()) return check;

    // Uncompressed rows are read whole, padded to 4 bytes, and an icon's
    // 1-bit mask follows in rows of the same kind; run-length data ends
    // where its decoding does.
    long long pixelsEnd = pixelsAt + (width * bpp + 31) / 32 * 4 * height;
    wxString problem;
    if (bpp <= 8) {
        const long long limit = 1LL << bpp;
        if (rle)
            problem = FollowDibRle(in, pixelsAt, static_cast<int>(bpp), width, height,
                                   std::min(palette, limit), pixelsEnd);
        else if (palette < limit)  // else every index has its entry
            problem = FollowDibPixels(in, pixelsAt, static_cast<int>(bpp), width, height, palette);
    }
    if (!problem.empty()) return RefusedHeader(format, problem);
    if (end && pixelsEnd >= 0) *end = pixelsEnd + (icon ? (width + 31) / 32 * 4 * height : 0);
    return check;
}

HeaderCheck CheckIco(HeaderReader& in, long long base, const char* format, long long* end = nullptr) {
    // Directory: reserved, type, count; 16-byte entries (width, height,
    // colour count, ..., offset from the directory's start at byte 12); each
    // image is a PNG or a bitmap at its offset, wherever in the file that is.
    // The loader reads the whole directory and decodes one entry, chosen in
    // one pass: an entry at least as wide as the choice so far and with at
    // least as many colours (a width of 0 counting as 256, a colour count of
    // 0 as 255) becomes the choice. Every image's header is checked, its
    // pixels only in the chosen one; the others in the order of their
    // offsets, each once, so that thousands of entries naming one large
    // bitmap, or alternating between two far apart, cost no more than
    // reading the file once. `end`, when given, is set to the offset after
    // the last byte the loader reads (the end of the chosen image), or to -1
    // when it fails.
    if (end) *end = -1;
    const long long count = in.Le16(base + 4);
    if (count <= 0 || base + 6 + 16 * count > in.Size()) return HeaderCheck();
    std::vector<unsigned char> directory(static_cast<std::size_t>(16 * count));
    if (!in.Read(base + 6, directory.data(), directory.size())) return HeaderCheck();
    std::vector<long long> images;
    long long chosen = 0;
    int widest = 0, most = 0;
    for (long long i = 0; i < count; ++i) {
        const unsigned char* entry = directory.data() + 16 * i;
        const int width = entry[0] == 0 ? 256 : entry[0];
        const int colors = entry[2] == 0 ? 255 : entry[2];
        if (width >= widest && colors >= most) {
            chosen = i;
            widest = width;
            most = colors;
        }
        images.push_back(base + (entry[12] | entry[13] << 8 | entry[14] << 16 |
                                 static_cast<long long>(entry[15]) << 24));
    }
    static const char kPng[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    auto checkImage = [&](long long at, bool pixels, long long* imageEnd) {
        if (at >= in.Size()) return HeaderCheck();  // the loader fails on it
        if (!in.Matches(at, kPng, 8)) return CheckDib(in, at, true, format, pixels, imageEnd);
        if (imageEnd) *imageEnd = PngEnd(in, at);
        return CheckPngAt(in, at);
    };
    const long long chosenAt = images[static_cast<std::size_t>(chosen)];
    HeaderCheck check = checkImage(chosenAt, true, end);  // its size is the image's
    std::sort(images.begin(), images.end());
    images.erase(std::unique(images.begin(), images.end()), images.end());
    for (const long long at : images) {
        if (!check.problem.empty()) break;
        if (at != chosenAt) MergeHeader(check, checkImage(at, false, nullptr));
    }
    return check;
}

HeaderCheck CheckAni(HeaderReader& in) {
    // RIFF "ACON". The decoder trusts the "anih" header's frame and step
    // counts to size its tables, reads "rate" and "seq " chunks by the step
    // count rather than by their length, and looks up the first step's icon
    // without checking that there is one. Only the plain layout is accepted:
    // a 36-byte header with at most 65536 frames and 1 to 65536 steps, "rate"
    // and "seq " chunks of exactly one entry per step, sequence entries that
    // name existing icons, and either a sequence or one icon per step.
    //
    // The chunks are walked the way the decoder reads them. It pads a
    // chunk's length to even in 32 bits (0xFFFFFFFF becomes 0) and skips the
    // chunks it does not know by it, but an "icon" chunk it hands to the icon
    // loader and reads the next chunk from wherever that loader stopped,
    // whatever the chunk's length says: an icon chunk whose length covers
    // more than its icon hides the rest from a walk by the lengths, not from
    // the decoder. So the walk goes on from the end of each icon's chosen
    // image, as CheckIco finds it.
    const long long size = in.Size();
    long long steps = 0, seqAt = -1, icons = 0;
    HeaderCheck check;
    // Every chunk moves the walk on by 8 bytes or more (an icon's image ends
    // after its chunk's header), so it ends; it has no cap on the chunks,
    // which would leave the decoder reading on where the check stopped.
    long long at = 12;
    while (at + 8 <= size) {
        const long long raw = in.Le32(at + 4);
        const long long length = (raw + (raw & 1)) & 0xFFFFFFFFLL;
        if (in.Matches(at, "LIST", 4) || in.Matches(at, "RIFF", 4)) {
            at += 12;  // into the list, after its type
            continue;
        }
        if (in.Matches(at, "anih", 4)) {
            if (length != 36 || steps > 0) return RefusedHeader("ANI", _("its header chunk is malformed"));
            // The frame count sizes the decoder's image table, the step
            // count its frame table.
            const long long frames = in.Le32(at + 12);
            steps = in.Le32(at + 16);
            if (frames > 65536)
                return RefusedHeader("ANI", wxString::Format(_("its header gives %lld frames"), frames));
            if (steps < 1 || steps > 65536)
                return RefusedHeader("ANI", wxString::Format(_("its header gives %lld steps"), steps));
        } else if (in.Matches(at, "rate", 4) || in.Matches(at, "seq ", 4)) {
            if (steps == 0 || length != 4 * steps)
                return RefusedHeader("ANI", _("a rate or sequence chunk does not match its header"));
            if (in.Matches(at, "seq ", 4)) seqAt = at + 8;
        } else if (in.Matches(at, "icon", 4)) {
            ++icons;
            long long end = -1;
            MergeHeader(check, CheckIco(in, at + 8, "ANI", &end));
            if (!check.problem.empty()) return check;
            // The decoder fails on such an icon anyway.
            if (end < 0) return RefusedHeader("ANI", wxString::Format(_("icon %lld cannot be read"), icons));
            at = end;
            continue;
        }
        at += 8 + length;
    }
    if (steps == 0 || icons == 0) return RefusedHeader("ANI", _("it has no header or no icons"));
    if (seqAt < 0 && icons != steps)
        return RefusedHeader("ANI", wxString::Format(_("%lld steps but %lld icons and no sequence"), steps,
                                               icons));
    for (long long i = 0; seqAt >= 0 && i < steps; ++i) {
        const long long index = in.Le32(seqAt + 4 * i);
        if (index < 0 || index >= icons)
            return RefusedHeader("ANI", wxString::Format(_("step %lld shows icon %lld of %lld"), i + 1,
                                                   index, icons));
    }
    return check;
}

}  // namespace

HeaderCheck CheckBmpHeader(wxInputStream& stream) {
    return ReadHeader(stream, [](HeaderReader& in) { return CheckDib(in, 14, false, "BMP", true); });
}

HeaderCheck CheckIcoHeader(wxInputStream& stream) {
    return ReadHeader(stream, [](HeaderReader& in) { return CheckIco(in, 0, "ICO"); });
}

HeaderCheck CheckCurHeader(wxInputStream& stream) {
    return ReadHeader(stream, [](HeaderReader& in) { return CheckIco(in, 0, "CUR"); });
}

HeaderCheck CheckAniHeader(wxInputStream& stream) { return ReadHeader(stream, CheckAni); }

}  // namespace mivora

#include "formats/ImageHeader.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include <wx/intl.h>
#include <wx/filename.h>
#include <wx/mstream.h>
#include <wx/txtstrm.h>

#include "support/LogCapture.h"
#include "formats/ModernFormats.h"
#include "pipeline/TargetSize.h"

namespace mivora {

namespace {

// Random access to a stream through a window of 64 KiB, so that walking a
// file's structure costs a few reads, not one per field. Offsets count from
// the position the stream had when the reader was made; the reader puts the
// stream back there when it goes away.
class Reader {
public:
    explicit Reader(wxInputStream& stream) : m_stream(stream) {
        m_stream.Reset();
        m_start = m_stream.TellI();
        if (m_start == wxInvalidOffset) m_start = 0;
        const wxFileOffset length = m_stream.GetLength();
        m_size = length == wxInvalidOffset ? LLONG_MAX : std::max<long long>(0, length - m_start);
    }
    ~Reader() {
        m_stream.Reset();
        m_stream.SeekI(m_start);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    long long Size() const { return m_size; }

    // All `n` bytes at `offset`, or false when the file ends first.
    bool Read(long long offset, void* out, std::size_t n) {
        if (offset < 0 || n > static_cast<std::size_t>(LLONG_MAX - offset)) return false;
        unsigned char* dst = static_cast<unsigned char*>(out);
        while (n > 0) {
            if (!Cover(offset)) return false;
            const std::size_t at = static_cast<std::size_t>(offset - m_windowStart);
            const std::size_t take = std::min(n, m_windowLength - at);
            std::memcpy(dst, m_window.data() + at, take);
            dst += take;
            offset += static_cast<long long>(take);
            n -= take;
        }
        return true;
    }
    // The byte at `offset`, or -1 past the end.
    int Byte(long long offset) {
        unsigned char b;
        return Read(offset, &b, 1) ? b : -1;
    }
    long long Le16(long long offset) { return Number(offset, 2, false); }
    long long Le32(long long offset) { return Number(offset, 4, false); }
    long long Be16(long long offset) { return Number(offset, 2, true); }
    long long Be32(long long offset) { return Number(offset, 4, true); }
    // A little-endian signed 32-bit field; false past the end.
    bool LeInt32(long long offset, long long& value) {
        const long long raw = Le32(offset);
        if (raw < 0) return false;
        value = raw >= 0x80000000LL ? raw - 0x100000000LL : raw;
        return true;
    }
    bool Matches(long long offset, const char* text, std::size_t n) {
        char buffer[16];
        return n <= sizeof buffer && Read(offset, buffer, n) && std::memcmp(buffer, text, n) == 0;
    }

private:
    // Unsigned big- or little-endian number of `n` bytes; -1 past the end.
    long long Number(long long offset, int n, bool bigEndian) {
        unsigned char b[4];
        if (!Read(offset, b, static_cast<std::size_t>(n))) return -1;
        long long value = 0;
        for (int i = 0; i < n; ++i) value = value << 8 | b[bigEndian ? i : n - 1 - i];
        return value;
    }
    bool Cover(long long offset) {
        if (m_windowLength > 0 && offset >= m_windowStart &&
            offset < m_windowStart + static_cast<long long>(m_windowLength))
            return true;
        if (offset >= m_size) return false;
        m_window.resize(1 << 16);
        m_stream.Reset();
        m_windowLength = 0;
        if (m_stream.SeekI(m_start + offset) == wxInvalidOffset) return false;
        m_stream.Read(m_window.data(), m_window.size());
        m_windowStart = offset;
        m_windowLength = m_stream.LastRead();
        return m_windowLength > 0;
    }

    wxInputStream& m_stream;
    wxFileOffset m_start = 0;
    long long m_size = 0;
    std::vector<unsigned char> m_window;
    long long m_windowStart = 0;
    std::size_t m_windowLength = 0;
};

HeaderCheck Sized(long long width, long long height) {
    HeaderCheck check;
    check.sized = true;
    check.width = width;
    check.height = height;
    const wxString problem = PixelLimitProblem(width, height);
    if (!problem.empty())
        check.problem = wxString::Format(_("the image is %lld x %lld, which %s"), width, height, problem);
    return check;
}

HeaderCheck Refused(const char* format, const wxString& why) {
    HeaderCheck check;
    // TRANSLATORS: %s is the format (GIF, TGA, ...), followed by what is wrong with the file.
    check.problem = wxString::Format(_("the %s file is damaged or hostile: %s"), format, why);
    return check;
}

// Folds a sub-check into a whole-file check: the first problem wins, the
// first size found is the file's.
void Merge(HeaderCheck& into, const HeaderCheck& part) {
    if (!into.sized && part.sized) {
        into.sized = true;
        into.width = part.width;
        into.height = part.height;
    }
    if (into.problem.empty()) into.problem = part.problem;
}

// ---------------------------------------------------------------- PNG, JPEG

HeaderCheck CheckPng(Reader& in, long long at = 0) {
    // Signature, then the IHDR chunk: length 13, "IHDR", width, height.
    if (in.Be32(at + 8) == 13 && in.Matches(at + 12, "IHDR", 4)) {
        const long long width = in.Be32(at + 16), height = in.Be32(at + 20);
        if (width >= 0 && height >= 0) return Sized(width, height);
    }
    return HeaderCheck();  // libpng reports a damaged header itself
}

HeaderCheck CheckJpeg(Reader& in) {
    // The marker segments up to the first start-of-frame. A truncated JPEG of
    // a few hundred bytes claiming 16385 x 16385 makes the decoder allocate
    // and fill 800 MB, so the claim is what counts.
    long long at = 2;
    for (int segments = 0; segments < 65536; ++segments) {
        int marker = in.Byte(at++);
        // libjpeg skips whatever stands before a marker ("extraneous bytes
        // before marker", a warning), so the frame header it decodes by may
        // follow a few stray bytes; the walk skips them too.
        while (marker >= 0 && marker != 0xFF) marker = in.Byte(at++);
        if (marker != 0xFF) break;
        while (marker == 0xFF) marker = in.Byte(at++);
        if (marker < 0 || marker == 0xD9 || marker == 0xDA) break;      // end, or scan data
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;  // no length
        const long long length = in.Be16(at);
        if (length < 2) break;
        const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                                  marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            const long long height = in.Be16(at + 3), width = in.Be16(at + 5);
            // A height of 0 is given later (DNL); libjpeg copes with that.
            if (width > 0 && height > 0) return Sized(width, height);
            break;
        }
        at += length;
    }
    return HeaderCheck();
}

// ---------------------------------------------------------------- GIF

// Follows the toolkit's GIF decoder through one frame's LZW data exactly as
// it reads it, without storing pixels: codes are read in sub-blocks, every
// sub-block the decoder needs is read whole, and decoding stops at the
// end-of-information code, at an empty or missing sub-block, or when the
// frame's width x height pixels are written. Returns the offset at which the
// decoder goes on reading block types (it does not skip the rest of the
// frame's data), or -1 when the decoder gives up on the file, which ends the
// load harmlessly. Sets `corrupt` for data the decoder would mishandle.
long long FollowGifLzw(Reader& in, long long at, int bits, long long pixels, bool& corrupt) {
    static const int kAlphabet = 4096 + 1;
    std::vector<int> length(kAlphabet, 0);  // decoded length of each table entry
    const int clear = 1 << bits, end = clear + 1;
    int codeBits = bits + 1, free = clear + 2, max = (1 << codeBits) - 1, last = -1;
    int restBits = 0, restBytes = 0;
    unsigned lastByte = 0;
    long long written = 0;
    for (;;) {
        // getcode(): the next code of codeBits bits.
        int code = static_cast<int>((lastByte >> (8 - restBits)) & ((1u << codeBits) - 1));
        bool finished = false;
        while (codeBits > restBits) {
            if (restBytes == 0) {
                restBytes = in.Byte(at++);
                // At the end of the file the decoder takes the failed read's
                // -1 for a sub-block of 4 GiB and reads it into its 256-byte
                // buffer.
                if (restBytes < 0) {
                    corrupt = true;
                    return -1;
                }
                if (restBytes == 0) {  // empty sub-block: the end of the data
                    finished = true;
                    break;
                }
                if (at + restBytes > in.Size()) return -1;  // short read: decoding ends at the file's end
            }
            lastByte = static_cast<unsigned>(in.Byte(at++));
            code += static_cast<int>((lastByte & ((1u << (codeBits - restBits)) - 1)) << restBits);
            --restBytes;
            restBits += 8;
        }
        // The decoder reads each sub-block whole, so it goes on after the
        // current one, however few of its bytes it used.
        if (finished) return at;
        restBits -= codeBits;
        if (code == end) return at + restBytes;
        if (code == clear) {
            codeBits = bits + 1;
            free = clear + 2;
            max = (1 << codeBits) - 1;
            last = -1;
            continue;
        }
        // A code past the next free entry, or a first code after a clear that
        // is not a literal, makes the decoder walk table entries it never
        // wrote (uninitialised memory, read out of bounds).
        if (code > free || (last == -1 && code >= clear)) {
            corrupt = true;
            return -1;
        }
        auto lengthOf = [&](int c) { return c < clear ? 1 : length[c]; };
        // The KwKwK case: the last string plus its first byte.
        const int produced = code == free ? lengthOf(last) + 1 : lengthOf(code);
        if (produced > kAlphabet) return -1;  // the decoder's stack guard fails the file
        if (last != -1 && free <= max) {
            length[free] = lengthOf(last) + 1;
            ++free;
            if (free > max && codeBits < 12) {
                ++codeBits;
                max = (1 << codeBits) - 1;
            }
        }
        written += produced;
        if (written >= pixels) return at + restBytes;
        last = code;
    }
}

HeaderCheck CheckGif(Reader& in) {
    HeaderCheck check;
    unsigned char version[3];
    if (!in.Read(3, version, 3) || in.Size() < 13) return check;
    const bool animated = std::memcmp(version, "89a", 3) >= 0;  // all frames are decoded
    // The logical screen is checked, but the image is the first frame.
    const long long screenWidth = in.Le16(6), screenHeight = in.Le16(8);
    if (screenWidth > 0 && screenHeight > 0) {
        const HeaderCheck screen = Sized(screenWidth, screenHeight);
        if (!screen.problem.empty()) return screen;
    }
    const int screenFlags = in.Byte(10);
    long long at = 13;
    if (screenFlags & 0x80) at += 3LL * (2 << (screenFlags & 7));

    long long frames = 0, totalPixels = 0;
    for (;;) {
        const int type = in.Byte(at++);
        if (type < 0 || type == ';') break;
        if (type == '!') {
            const int label = in.Byte(at++);
            if (label == 0xF9) {  // graphic control: read as a fixed 6 bytes
                at += 6;
                continue;
            }
            // Other extensions: sub-blocks up to an empty one.
            int size;
            while ((size = in.Byte(at++)) > 0) at += size;
            if (size < 0) break;
            continue;
        }
        if (type != ',') continue;  // the decoder skips stray bytes one at a time
        unsigned char descriptor[9];
        if (!in.Read(at, descriptor, sizeof descriptor)) break;
        at += sizeof descriptor;
        ++frames;
        const long long width = descriptor[4] | descriptor[5] << 8;
        const long long height = descriptor[6] | descriptor[7] << 8;
        if (width == 0 || height == 0)
            return Refused("GIF", wxString::Format("frame %lld is %lld x %lld pixels", frames, width,
                                                   height));
        HeaderCheck frame = Sized(width, height);
        if (!frame.problem.empty()) return frame;
        totalPixels += width * height;
        if (totalPixels > kMaxAnimationPixels)
            return Refused("GIF", wxString::Format("its %lld frames hold more than %lld pixels",
                                                   frames, kMaxAnimationPixels));
        if (frames == 1) Merge(check, frame);
        if (descriptor[8] & 0x80) at += 3LL * (2 << (descriptor[8] & 7));
        const int bits = in.Byte(at++);
        // At the end of the file the decoder takes the failed read's -1 for
        // the code size.
        if (bits < 0) return Refused("GIF", wxString::Format("frame %lld is cut short", frames));
        if (bits == 0 || bits > 11)
            return Refused("GIF", wxString::Format("frame %lld has an LZW code size of %d "
                                                   "(possible: 1 to 11)",
                                                   frames, bits));
        bool corrupt = false;
        at = FollowGifLzw(in, at, bits, width * height, corrupt);
        if (corrupt)
            return Refused("GIF", wxString::Format("the compressed data of frame %lld is cut "
                                                   "short or uses codes it has not defined",
                                                   frames));
        if (at < 0 || !animated) break;
    }
    return check;
}

// ---------------------------------------------------------------- IFF

HeaderCheck CheckIff(Reader& in) {
    // The decoder reads the file into memory and walks its chunks up to the
    // first BODY; BMHD, CMAP and CAMG before it set what the BODY means.
    if (in.Size() > kMaxIffFileBytes)
        return Refused("IFF", wxString::Format("it is larger than %lld bytes", kMaxIffFileBytes));
    const long long size = in.Size();
    bool haveHeader = false, haveCamg = false;
    long long width = 0, height = 0, camg = 0, colors = 0;
    int planes = 0, transparent = -1;
    long long at = 12;
    while (at + 8 <= size) {
        const long long raw = in.Be32(at + 4);
        if (raw < 0) break;
        const long long chunkLength = (raw + 1) & 0xFFFFFFFELL;
        const bool truncated = at + 8 + chunkLength > size;
        if (in.Matches(at, "BMHD", 4)) {
            if (chunkLength < 14 || truncated) break;
            width = in.Be16(at + 8);
            height = in.Be16(at + 10);
            planes = in.Byte(at + 16);
            transparent = static_cast<int>(in.Be16(at + 20));
            haveHeader = true;
        } else if (in.Matches(at, "CMAP", 4)) {
            if (truncated) break;
            colors = chunkLength / 3;
        } else if (in.Matches(at, "CAMG", 4)) {
            if (chunkLength < 4 || truncated) break;
            camg = in.Be32(at + 8);
            haveCamg = true;
        } else if (in.Matches(at, "BODY", 4)) {
            if (!haveHeader) break;
            if (width == 0 || height == 0 || planes == 0)
                return Refused("IFF", wxString::Format("its header gives %lld x %lld pixels in %d "
                                                       "planes",
                                                       width, height, planes));
            if (planes > 8 && planes != 24)
                return Refused("IFF", wxString::Format("%d bit planes", planes));
            if (truncated) return Refused("IFF", "its BODY chunk is cut short");
            HeaderCheck check = Sized(width, height);
            if (!check.problem.empty()) return check;
            // The palette the decoder ends up with: normal, extra-half-brite
            // and HAM pictures get one padded to their colour count, HAM8 and
            // 24-bit ones keep the file's (none without a CMAP chunk).
            const bool ham8 = planes == 8 && haveCamg && (camg & 0x800);
            const bool ehb = planes > 5 && planes < 8 && haveCamg && (camg & 0x80);
            const bool ham = planes > 5 && planes < 8 && haveCamg && !(camg & 0x80) && (camg & 0x800);
            long long palette = colors;
            if (planes != 24 && !ham8) {
                const long long needed = ehb ? 64 : ham ? 16 : 1LL << planes;
                palette = std::max(palette, needed);
            }
            if (palette == 0)
                return Refused("IFF", "a 24-bit or HAM8 picture without a colour map");
            if (transparent >= palette)
                return Refused("IFF", wxString::Format("its transparent colour %d is past its "
                                                       "%lld-colour palette",
                                                       transparent, palette));
            return check;
        }
        at += 8 + chunkLength;
    }
    return HeaderCheck();  // no usable BODY: the decoder reports a format error
}

// ---------------------------------------------------------------- TGA

HeaderCheck CheckTga(Reader& in) {
    unsigned char h[18];
    if (!in.Read(0, h, sizeof h)) return Refused("TGA", "its header is cut short");
    const int colorType = h[1], imageType = h[2];
    const long long paletteStart = h[3] | h[4] << 8;
    const int paletteBits = h[7];
    const long long width = (h[12] | h[13] << 8) - (h[8] | h[9] << 8);
    const long long height = (h[14] | h[15] << 8) - (h[10] | h[11] << 8);
    const int bpp = h[16];
    if (width <= 0 || height <= 0)
        return Refused("TGA", wxString::Format("its origin leaves %lld x %lld pixels", width, height));
    const bool mapped = colorType == 1;
    if (mapped && paletteStart != 0)
        return Refused("TGA", wxString::Format("its colour map starts at entry %lld", paletteStart));
    if ((imageType == 1 || imageType == 9) && !mapped)
        return Refused("TGA", "colour-mapped pixels without a colour map");
    // The decoder allocates alpha from the colour-map type, but writes it from
    // the pixel layout; the two must agree.
    const bool alphaAllocated = mapped ? (paletteBits == 16 || paletteBits == 32)
                                       : (bpp == 16 || bpp == 32);
    const bool alphaWritten = ((imageType == 1 || imageType == 9 || imageType == 3 ||
                                imageType == 11) && bpp == 16) ||
                              ((imageType == 2 || imageType == 10) && (bpp == 16 || bpp == 32));
    if (alphaWritten && !alphaAllocated)
        return Refused("TGA", "its pixels carry alpha that its header does not announce");
    return Sized(width, height);
}

// ---------------------------------------------------------------- PCX

HeaderCheck CheckPcx(Reader& in) {
    unsigned char h[128];
    // The decoder reads its 128-byte header without checking that it got it.
    if (!in.Read(0, h, sizeof h)) return Refused("PCX", "its header is cut short");
    if (h[1] < 5) return HeaderCheck();                  // refused by the decoder
    const int planes = h[65], bits = h[3];
    if (bits != 8 || (planes != 1 && planes != 3)) return HeaderCheck();
    const long long xMin = h[4] | h[5] << 8, yMin = h[6] | h[7] << 8;
    const long long xMax = h[8] | h[9] << 8, yMax = h[10] | h[11] << 8;
    const long long bytesPerLine = h[66] | h[67] << 8;
    if (xMax < xMin || yMax < yMin)
        return Refused("PCX", "its window ends before it starts");
    const long long width = xMax - xMin + 1, height = yMax - yMin + 1;
    if (width > bytesPerLine)
        return Refused("PCX", wxString::Format("it is %lld pixels wide with %lld bytes per line",
                                               width, bytesPerLine));
    HeaderCheck check = Sized(width, height);
    if (!check.problem.empty() || h[2] == 0) return check;
    // Run-length data: the decoder fills each scan line from runs of up to 63
    // bytes and trusts that none crosses the line's end (and past the file's
    // end it reads 0xFF, which is a run of 63).
    const long long line = bytesPerLine * planes;
    long long at = 128;
    for (long long y = 0; y < height; ++y) {
        long long left = line;
        while (left > 0) {
            const int data = in.Byte(at++);
            if (data < 0) return Refused("PCX", "its image data is cut short");
            if ((data & 0xC0) != 0xC0) {
                --left;
                continue;
            }
            const int run = data & 0x3F;
            if (in.Byte(at++) < 0) return Refused("PCX", "its image data is cut short");
            if (run > left)
                return Refused("PCX", wxString::Format("a run of %d bytes crosses the end of scan "
                                                       "line %lld",
                                                       run, y + 1));
            left -= run;
        }
    }
    return check;
}

// ---------------------------------------------------------------- BMP, ICO, CUR, ANI

// Compressions of a device-independent bitmap that the decoder knows.
enum : long long { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitFields = 3 };

// The colour index of pixel `x` in a row of 1-, 4- or 8-bit pixels.
int DibIndex(const unsigned char* row, long long x, int bpp) {
    if (bpp == 8) return row[x];
    if (bpp == 4) return x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4;
    return row[x / 8] >> (7 - x % 8) & 1;
}

wxString PastPalette(int index, long long colors) {
    return wxString::Format("a pixel uses colour %d, past its %lld-colour palette", index, colors);
}

// Walks uncompressed 1-, 4- or 8-bit rows from `at` as the decoder reads
// them (each row padded to 4 bytes; up to the end of the file, where the
// decoder gives up) for a pixel whose colour index is `colors` or more: the
// decoder looks every index up in its palette without comparing it with the
// palette's size, and reads past the entries it filled (uninitialised memory
// for up to four times `colors` entries, out of bounds beyond).
wxString FollowDibPixels(Reader& in, long long at, int bpp, long long width, long long height,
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
wxString FollowDibRle(Reader& in, long long at, int bpp, long long width, long long height,
                      long long colors, long long& end) {
    end = -1;
    auto outside = [&](long long row) {
        return wxString::Format("its run-length data draws on row %lld of a %lld-row bitmap",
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
                    return wxString::Format("a literal run of %d pixels crosses the end of "
                                            "row %lld",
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
HeaderCheck CheckDib(Reader& in, long long at, bool icon, const char* format, bool pixels,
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
        compression = in.Le32(at + 16);
        if (!in.LeInt32(at + 32, colors)) return HeaderCheck();  // the decoder fails on it
    }
    if (icon) height /= 2;
    if (height == INT_MIN || width <= 0 || height == 0)
        return Refused(format, wxString::Format("its bitmap is %lld x %lld pixels", width, height));
    if (bpp < 16 && (colors < 0 || colors > 256))
        return Refused(format, wxString::Format("a palette of %lld colours", colors));
    HeaderCheck check = Sized(width, height < 0 ? -height : height);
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
    if (!problem.empty()) return Refused(format, problem);
    if (end && pixelsEnd >= 0) *end = pixelsEnd + (icon ? (width + 31) / 32 * 4 * height : 0);
    return check;
}

// Where libpng stops reading a PNG at `at` that it loads: it reads the
// signature, then chunk after chunk (length, type, data and CRC, whole
// whatever the chunk holds) up to and including "IEND"; a PNG that runs on
// past the file's end stops there. -1 for a chunk length that libpng
// refuses.
long long PngEnd(Reader& in, long long at) {
    at += 8;
    while (at < in.Size()) {
        const long long length = in.Be32(at);
        if (length < 0) break;
        if (length > 0x7FFFFFFF) return -1;
        const bool last = in.Matches(at + 4, "IEND", 4);
        at += 12 + length;
        if (last) return at;
    }
    return in.Size();
}

HeaderCheck CheckIco(Reader& in, long long base, const char* format, long long* end = nullptr) {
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
        return CheckPng(in, at);
    };
    const long long chosenAt = images[static_cast<std::size_t>(chosen)];
    HeaderCheck check = checkImage(chosenAt, true, end);  // its size is the image's
    std::sort(images.begin(), images.end());
    images.erase(std::unique(images.begin(), images.end()), images.end());
    for (const long long at : images) {
        if (!check.problem.empty()) break;
        if (at != chosenAt) Merge(check, checkImage(at, false, nullptr));
    }
    return check;
}

HeaderCheck CheckAni(Reader& in) {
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
            if (length != 36 || steps > 0) return Refused("ANI", "its header chunk is malformed");
            // The frame count sizes the decoder's image table, the step
            // count its frame table.
            const long long frames = in.Le32(at + 12);
            steps = in.Le32(at + 16);
            if (frames > 65536)
                return Refused("ANI", wxString::Format("its header gives %lld frames", frames));
            if (steps < 1 || steps > 65536)
                return Refused("ANI", wxString::Format("its header gives %lld steps", steps));
        } else if (in.Matches(at, "rate", 4) || in.Matches(at, "seq ", 4)) {
            if (steps == 0 || length != 4 * steps)
                return Refused("ANI", "a rate or sequence chunk does not match its header");
            if (in.Matches(at, "seq ", 4)) seqAt = at + 8;
        } else if (in.Matches(at, "icon", 4)) {
            ++icons;
            long long end = -1;
            Merge(check, CheckIco(in, at + 8, "ANI", &end));
            if (!check.problem.empty()) return check;
            // The decoder fails on such an icon anyway.
            if (end < 0) return Refused("ANI", wxString::Format("icon %lld cannot be read", icons));
            at = end;
            continue;
        }
        at += 8 + length;
    }
    if (steps == 0 || icons == 0) return Refused("ANI", "it has no header or no icons");
    if (seqAt < 0 && icons != steps)
        return Refused("ANI", wxString::Format("%lld steps but %lld icons and no sequence", steps,
                                               icons));
    for (long long i = 0; seqAt >= 0 && i < steps; ++i) {
        const long long index = in.Le32(seqAt + 4 * i);
        if (index < 0 || index >= icons)
            return Refused("ANI", wxString::Format("step %lld shows icon %lld of %lld", i + 1,
                                                   index, icons));
    }
    return check;
}

// ---------------------------------------------------------------- PNM, TIFF, XPM

// The PNM decoder reads its header through a text stream: the rest of the
// line after the magic number is skipped, "#" lines are skipped only right
// there and after the size, the numbers are words read with the stream's
// operator>> (the maximum value into 16 bits, then divided by). How that
// stream splits words at odd bytes and line ends is its own, so the header is
// read here with the same classes in the same order, from a copy of the
// file's first 64 KiB.
HeaderCheck CheckPnm(Reader& in) {
    const std::size_t length = static_cast<std::size_t>(std::min<long long>(in.Size(), 1 << 16));
    std::vector<char> head(length);
    if (length == 0 || !in.Read(0, head.data(), length)) return HeaderCheck();
    wxMemoryInputStream memory(head.data(), head.size());
    wxBufferedInputStream stream(memory);
    wxTextInputStream text(stream);
    auto skipComments = [&]() {
        while (stream.Peek() == '#') text.ReadLine();
    };
    skipComments();
    stream.GetC();  // 'P'
    stream.GetC();  // '2', '3', '5' or '6', as the recogniser found
    text.ReadLine();
    skipComments();
    wxUint32 width = 0, height = 0;
    text >> width >> height;
    skipComments();
    wxUint16 maxValue = 0;
    text >> maxValue;
    if (maxValue == 0) return Refused("PNM", "its maximum sample value is 0");
    return Sized(width, height);
}

HeaderCheck CheckTiff(Reader& in) {
    // The first directory (the image the loader reads): ImageWidth (256) and
    // ImageLength (257), each a SHORT or a LONG.
    const bool big = in.Matches(0, "MM", 2);
    auto u16 = [&](long long at) { return big ? in.Be16(at) : in.Le16(at); };
    auto u32 = [&](long long at) { return big ? in.Be32(at) : in.Le32(at); };
    const long long directory = u32(4);
    const long long count = directory < 0 ? -1 : u16(directory);
    long long width = -1, height = -1;
    for (long long i = 0; i < count; ++i) {
        const long long entry = directory + 2 + 12 * i;
        const long long tag = u16(entry), type = u16(entry + 2);
        if (tag != 256 && tag != 257) continue;
        const long long value = type == 3 ? u16(entry + 8) : type == 4 ? u32(entry + 8) : -1;
        (tag == 256 ? width : height) = value;
    }
    if (width < 0 || height < 0) return HeaderCheck();  // libtiff reports what is missing
    return Sized(width, height);
}

HeaderCheck CheckXpm(Reader& in) {
    // The first string of the file holds "width height colours chars-per-pixel".
    long long at = 0;
    const long long limit = std::min<long long>(in.Size(), 1 << 16);
    while (at < limit && in.Byte(at) != '"') ++at;
    if (at >= limit) return HeaderCheck();
    ++at;
    long long values[4];
    for (long long& value : values) {
        int c = in.Byte(at);
        while (c == ' ' || c == '\t') c = in.Byte(++at);
        if (c < '0' || c > '9') return Refused("XPM", "its first string gives no size");
        value = 0;
        while (c >= '0' && c <= '9') {
            value = std::min<long long>(value * 10 + (c - '0'), 1LL << 40);
            c = in.Byte(++at);
        }
    }
    HeaderCheck check = Sized(values[0], values[1]);
    if (check.problem.empty() && (values[3] < 1 || values[3] > 31 || values[2] < 1 ||
                                  values[2] > 1 << 20))
        return Refused("XPM", wxString::Format("%lld colours of %lld characters each", values[2],
                                               values[3]));
    return check;
}

}  // namespace

HeaderCheck SizedHeader(long long width, long long height) { return Sized(width, height); }

HeaderCheck RefusedHeader(const char* format, const wxString& why) { return Refused(format, why); }

HeaderCheck CheckImageHeader(wxBitmapType type, wxInputStream& stream) {
    if (type == kBitmapTypeWebp) return CheckWebpHeader(stream);
    if (type == kBitmapTypeHeif || type == kBitmapTypeAvif) return CheckHeifHeader(stream);
    Reader in(stream);
    switch (type) {
        case wxBITMAP_TYPE_PNG: return CheckPng(in);
        case wxBITMAP_TYPE_JPEG: return CheckJpeg(in);
        case wxBITMAP_TYPE_GIF: return CheckGif(in);
        case wxBITMAP_TYPE_IFF: return CheckIff(in);
        case wxBITMAP_TYPE_TGA: return CheckTga(in);
        case wxBITMAP_TYPE_PCX: return CheckPcx(in);
        case wxBITMAP_TYPE_BMP: return CheckDib(in, 14, false, "BMP", true);
        case wxBITMAP_TYPE_ICO: return CheckIco(in, 0, "ICO");
        case wxBITMAP_TYPE_CUR: return CheckIco(in, 0, "CUR");
        case wxBITMAP_TYPE_ANI: return CheckAni(in);
        case wxBITMAP_TYPE_PNM: return CheckPnm(in);
        case wxBITMAP_TYPE_TIFF: return CheckTiff(in);
        case wxBITMAP_TYPE_XPM: return CheckXpm(in);
        default: return HeaderCheck();
    }
}

int JpegReduction(long long width, long long height, long long leastWidth, long long leastHeight) {
    if (leastWidth <= 0 || leastHeight <= 0) return 1;
    for (int scale = 8; scale > 1; scale /= 2)
        if (width / scale >= std::max(leastWidth, 2LL) && height / scale >= std::max(leastHeight, 2LL))
            return scale;
    return 1;
}

namespace {

// Asks the JPEG decoder for 1 / scale of the picture. The toolkit's decoder
// doubles its denominator while the floor of a side over it exceeds the
// maximum, and the image loader halves again whatever comes out above it;
// libjpeg's output is the ceiling of each side over the denominator, so
// that ceiling is the maximum that stops both exactly at `scale`.
void AskForReducedJpeg(wxImage& image, long long width, long long height, int scale) {
    image.SetOption(wxIMAGE_OPTION_MAX_WIDTH, static_cast<int>((width + scale - 1) / scale));
    image.SetOption(wxIMAGE_OPTION_MAX_HEIGHT, static_cast<int>((height + scale - 1) / scale));
}

}  // namespace

bool LoadImageChecked(wxInputStream& stream, const wxString& sourceName, wxImage& image,
                      wxArrayString& reasons, HeaderCheck* header, long long maxPixels,
                      const ReducedSize& reduce) {
    stream.Reset();
    const wxFileOffset start = stream.TellI();
    const wxFileOffset length = stream.GetLength();
    const bool knownLength = start != wxInvalidOffset && length != wxInvalidOffset;
    wxArrayString log;
    bool recognised = false;
    for (wxList::compatibility_iterator node = wxImage::GetHandlers().GetFirst(); node;
         node = node->GetNext()) {
        wxImageHandler* handler = static_cast<wxImageHandler*>(node->GetData());
        // The TGA handler's recogniser reads an 18-byte header without
        // checking that it got one, and judges a shorter file by whatever the
        // rest of its buffer held; such a file is no TGA.
        if (handler->GetType() == wxBITMAP_TYPE_TGA && (!knownLength || length - start < 18))
            continue;
        stream.Reset();
        if (start != wxInvalidOffset) stream.SeekI(start);
        bool canRead;
        {
            LogCapture capture(log);
            canRead = handler->CanRead(stream);
        }
        if (!canRead) continue;
        recognised = true;
        HeaderCheck check = CheckImageHeader(handler->GetType(), stream);
        if (check.problem.empty() && check.sized && maxPixels < kMaxImagePixels &&
            check.width * check.height > maxPixels)
            check.problem = wxString::Format(_("the image is %lld x %lld, more than the %lld pixels "
                                               "allowed here"),
                                             check.width, check.height, maxPixels);
        if (!check.problem.empty()) {
            reasons.Add(check.problem);
            return false;
        }
        stream.Reset();
        if (start != wxInvalidOffset) stream.SeekI(start);
        // A fresh image for every decoder: the loader reads its size limits
        // from the image's options, which must not carry over to the next.
        image = wxImage();
        if (reduce && handler->GetType() == wxBITMAP_TYPE_JPEG && check.sized) {
            const TargetSize least = reduce(check.width, check.height);
            const int scale = JpegReduction(check.width, check.height, least.width, least.height);
            if (scale > 1) AskForReducedJpeg(image, check.width, check.height, scale);
        }
        bool loaded;
        {
            LogCapture capture(log);
            loaded = image.LoadFile(stream, handler->GetType());
        }
        if (loaded && image.IsOk()) {
            if (!sourceName.empty())
                image.SetOption(wxIMAGE_OPTION_FILENAME, wxFileName(sourceName).GetName());
            for (const wxString& message : log) reasons.Add(message);
            if (header) *header = check;
            return true;
        }
        // Like the toolkit, a file one decoder fails on is offered to the
        // next one that recognises it.
    }
    image = wxImage();
    // One reason of ours; the toolkit's messages follow it.
    reasons.Add(recognised ? _("cannot load the image")
                           : _("cannot load the image: no image format recognises the data"));
    for (const wxString& message : log) reasons.Add(message);
    return false;
}

bool ProbeImageHeader(wxInputStream& stream, HeaderCheck& header, wxArrayString& reasons) {
    stream.Reset();
    const wxFileOffset start = stream.TellI();
    const wxFileOffset length = stream.GetLength();
    const bool knownLength = start != wxInvalidOffset && length != wxInvalidOffset;
    wxArrayString log;
    for (wxList::compatibility_iterator node = wxImage::GetHandlers().GetFirst(); node;
         node = node->GetNext()) {
        wxImageHandler* handler = static_cast<wxImageHandler*>(node->GetData());
        // As in LoadImageChecked: a file too short for a TGA header is none.
        if (handler->GetType() == wxBITMAP_TYPE_TGA && (!knownLength || length - start < 18))
            continue;
        stream.Reset();
        if (start != wxInvalidOffset) stream.SeekI(start);
        bool canRead;
        {
            LogCapture capture(log);
            canRead = handler->CanRead(stream);
        }
        if (!canRead) continue;
        header = CheckImageHeader(handler->GetType(), stream);
        stream.Reset();
        if (start != wxInvalidOffset) stream.SeekI(start);
        if (!header.problem.empty()) {
            reasons.Add(header.problem);
            return false;
        }
        return true;
    }
    reasons.Add(_("cannot load the image: no image format recognises the data"));
    for (const wxString& message : log) reasons.Add(message);
    return false;
}

}  // namespace mivora

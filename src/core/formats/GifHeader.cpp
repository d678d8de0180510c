// Header check of GIF: every frame's size and LZW data, as the toolkit's
// decoder reads them.
#include <cstring>
#include <vector>

#include <wx/string.h>

#include "formats/HeaderChecks.h"
#include "formats/HeaderReader.h"

namespace mivora {

namespace {

// Follows the toolkit's GIF decoder through one frame's LZW data exactly as
// it reads it, without storing pixels: codes are read in sub-blocks, every
// sub-block the decoder needs is read whole, and decoding stops at the
// end-of-information code, at an empty or missing sub-block, or when the
// frame's width x height pixels are written. Returns the offset at which the
// decoder goes on reading block types (it does not skip the rest of the
// frame's data), or -1 when the decoder gives up on the file, which ends the
// load harmlessly. Sets `corrupt` for data the decoder would mishandle.
long long FollowGifLzw(HeaderReader& in, long long at, int bits, long long pixels, bool& corrupt) {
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

HeaderCheck CheckGif(HeaderReader& in) {
    HeaderCheck check;
    unsigned char version[3];
    if (!in.Read(3, version, 3) || in.Size() < 13) return check;
    const bool animated = std::memcmp(version, "89a", 3) >= 0;  // all frames are decoded
    // The logical screen is checked, but the image is the first frame.
    const long long screenWidth = in.Le16(6), screenHeight = in.Le16(8);
    if (screenWidth > 0 && screenHeight > 0) {
        const HeaderCheck screen = SizedHeader(screenWidth, screenHeight);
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
            return RefusedHeader("GIF", wxString::Format("frame %lld is %lld x %lld pixels", frames, width,
                                                   height));
        HeaderCheck frame = SizedHeader(width, height);
        if (!frame.problem.empty()) return frame;
        totalPixels += width * height;
        if (totalPixels > kMaxAnimationPixels)
            return RefusedHeader("GIF", wxString::Format("its %lld frames hold more than %lld pixels",
                                                   frames, kMaxAnimationPixels));
        if (frames == 1) MergeHeader(check, frame);
        if (descriptor[8] & 0x80) at += 3LL * (2 << (descriptor[8] & 7));
        const int bits = in.Byte(at++);
        // At the end of the file the decoder takes the failed read's -1 for
        // the code size.
        if (bits < 0) return RefusedHeader("GIF", wxString::Format("frame %lld is cut short", frames));
        if (bits == 0 || bits > 11)
            return RefusedHeader("GIF", wxString::Format("frame %lld has an LZW code size of %d "
                                                   "(possible: 1 to 11)",
                                                   frames, bits));
        bool corrupt = false;
        at = FollowGifLzw(in, at, bits, width * height, corrupt);
        if (corrupt)
            return RefusedHeader("GIF", wxString::Format("the compressed data of frame %lld is cut "
                                                   "short or uses codes it has not defined",
                                                   frames));
        if (at < 0 || !animated) break;
    }
    return check;
}

}  // namespace

HeaderCheck CheckGifHeader(wxInputStream& stream) { return ReadHeader(stream, CheckGif); }

}  // namespace mivora

// Header check of GIF: every frame's size and LZW data, as the toolkit's
// decoder reads them.
#include <algorithm>
#include <cstring>
#include <vector>

#include <wx/intl.h>
#include <wx/string.h>

#include "formats/DecodeDamage.h"
#include "formats/HeaderChecks.h"
#include "formats/HeaderReader.h"

namespace mivora {

namespace {

// What following one frame's LZW data found.
struct GifLzwWalk {
    bool corrupt = false;    // data the decoder would mishandle
    long long written = 0;   // pixels the decoder writes (at most the frame's)
    int maxLiteral = -1;     // the highest colour index among them
    bool fileEnded = false;  // the data stopped at the end of the file,
    long long cutAt = -1;    // where its last whole sub-block ends
};

// Follows the toolkit's GIF decoder through one frame's LZW data exactly as
// it reads it, without storing pixels: codes are read in sub-blocks, every
// sub-block the decoder needs is read whole, and decoding stops at the
// end-of-information code, at an empty or missing sub-block, or when the
// frame's width x height pixels are written. Returns the offset at which the
// decoder goes on reading block types (it does not skip the rest of the
// frame's data), or -1 when the decoder gives up on the file, which ends the
// load harmlessly. Sets `walk.corrupt` for data the decoder would mishandle
// (among them a file that ends where a sub-block's length should be).
// The decoder leaves the pixels it never wrote as its buffer held them
// (uninitialised memory): `walk.written` says how many it writes.
long long FollowGifLzw(HeaderReader& in, long long at, int bits, long long pixels, GifLzwWalk& walk) {
    static const int kAlphabet = 4096 + 1;
    std::vector<int> length(kAlphabet, 0);  // decoded length of each table entry
    const int clear = 1 << bits, end = clear + 1;
    int codeBits = bits + 1, free = clear + 2, max = (1 << codeBits) - 1, last = -1;
    int restBits = 0, restBytes = 0;
    unsigned lastByte = 0;
    long long& written = walk.written;
    for (;;) {
        // getcode(): the next code of codeBits bits.
        int code = static_cast<int>((lastByte >> (8 - restBits)) & ((1u << codeBits) - 1));
        bool finished = false;
        while (codeBits > restBits) {
            if (restBytes == 0) {
                restBytes = in.Byte(at++);
                // At the end of the file the decoder takes the failed read's
                // -1 for a sub-block of 4 GiB and reads it into its 256-byte
                // buffer; a sub-block cut short ends its decoding. Either way
                // the data stops at the start of that sub-block.
                if (restBytes < 0 || (restBytes > 0 && at + restBytes > in.Size())) {
                    walk.corrupt = restBytes < 0;
                    walk.fileEnded = true;
                    walk.cutAt = at - 1;
                    return -1;
                }
                if (restBytes == 0) {  // empty sub-block: the end of the data
                    finished = true;
                    break;
                }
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
            walk.corrupt = true;
            return -1;
        }
        // Every string is made of literals sent before it, so the literals
        // alone bound the colour indices.
        if (code < clear) walk.maxLiteral = std::max(walk.maxLiteral, code);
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
        if (written >= pixels) {
            written = pixels;
            return at + restBytes;
        }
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
    const int globalColours = screenFlags & 0x80 ? 2 << (screenFlags & 7) : 0;
    long long at = 13 + 3LL * globalColours;
    GifFirstFrame& first = check.gif;

    // The picture is the first frame; the decoder reads every frame of an
    // animation, so a damaged later one fails the file. Then the first frame
    // alone is decoded from a copy that ends after it.
    long long frames = 0, totalPixels = 0, largestWidth = screenWidth, largestHeight = screenHeight;
    auto later = [&](const wxString& problem) {
        if (frames == 1) return RefusedHeader("GIF", problem);
        first.laterProblem = problem;
        return check;
    };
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
            return later(wxString::Format(_("frame %lld is %lld x %lld pixels"), frames, width, height));
        HeaderCheck frame = SizedHeader(width, height);
        if (!frame.problem.empty()) {
            if (frames == 1) return frame;
            return later(wxString::Format(_("frame %lld is %lld x %lld pixels"), frames, width, height));
        }
        // The decoder widens the screen to the first frame and refuses a
        // later frame that does not fit in it.
        if (frames == 1) {
            largestWidth = std::max(largestWidth, width);
            largestHeight = std::max(largestHeight, height);
        } else if (width > largestWidth || height > largestHeight) {
            return later(wxString::Format(_("frame %lld is larger than its screen"), frames));
        }
        totalPixels += width * height;
        if (totalPixels > kMaxAnimationPixels)
            return later(wxString::Format(_("its %lld frames hold more than %lld pixels"), frames,
                                          kMaxAnimationPixels));
        if (frames == 1) {
            MergeHeader(check, frame);
            // Other readers show the first frame at its place on the screen;
            // a screen that cannot hold the frame (or of no size) means
            // nothing, and the frame is the picture.
            const long long left = descriptor[0] | descriptor[1] << 8;
            const long long top = descriptor[2] | descriptor[3] << 8;
            if (screenWidth >= width && screenHeight >= height &&
                (screenWidth > width || screenHeight > height || left > 0 || top > 0)) {
                first.screenWidth = screenWidth;
                first.screenHeight = screenHeight;
                first.left = left;
                first.top = top;
                check.width = screenWidth;
                check.height = screenHeight;
            }
        }
        const int localColours = descriptor[8] & 0x80 ? 2 << (descriptor[8] & 7) : 0;
        at += 3LL * localColours;
        const int bits = in.Byte(at++);
        // At the end of the file the decoder takes the failed read's -1 for
        // the code size.
        if (bits < 0) return later(wxString::Format(_("frame %lld is cut short"), frames));
        if (bits == 0 || bits > 11)
            return later(wxString::Format(_("frame %lld has an LZW code size of %d (possible: 1 to 11)"),
                                          frames, bits));
        GifLzwWalk walk;
        at = FollowGifLzw(in, at, bits, width * height, walk);
        // A first frame cut short is decoded, when damage is allowed, from a
        // copy that ends its data where the file's last whole sub-block does.
        if (frames == 1 && walk.fileEnded) walk.corrupt = false;
        if (walk.corrupt)
            return later(wxString::Format(_("the compressed data of frame %lld is cut short or uses "
                                          "codes it has not defined"),
                                          frames));
        if (frames == 1) {
            // The decoder looks every pixel up in a 256-entry palette of which
            // only the file's colours were filled in.
            const int colours = localColours ? localColours : globalColours;
            if (colours == 0) {
                first.greyShades = 1 << std::max(bits, 1);
            } else if (walk.maxLiteral >= colours) {
                return RefusedHeader("GIF", wxString::Format(_("a pixel of frame 1 uses colour %d, past its "
                                                       "%d-colour palette"),
                                                       walk.maxLiteral, colours));
            }
            if (walk.written < width * height) {
                check.damage = walk.fileEnded ? CutShortReason() : CorruptDataReason();
                first.decodedPixels = walk.written;
                first.interlaced = (descriptor[8] & 0x40) != 0;
            }
            first.end = walk.fileEnded ? walk.cutAt : at;
            first.endData = walk.fileEnded;
        }
        if (at < 0 || !animated) break;
    }
    return check;
}

}  // namespace

HeaderCheck CheckGifHeader(wxInputStream& stream) { return ReadHeader(stream, CheckGif); }

}  // namespace mivora

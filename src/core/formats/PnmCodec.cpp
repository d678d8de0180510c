// PNM files the toolkit's decoder refuses or reads wrong, read by our own
// decoder: bitmaps (PBM, plain P1 and binary P4), which it does not know;
// the plain forms of PGM and PPM (P2, P3), whose samples it stores without
// scaling them by the maximum value; binary PGM and PPM with more than 8
// bits a sample (a maximum value above 255: two bytes a sample, most
// significant first), which it reads a byte a sample; and binary files of 8
// bits whose data ends early, which it takes for whole. Samples are scaled
// to 8 bits by the maximum value. Every other PNM file (binary, 8 bits,
// whole) is still the toolkit's.
#include "formats/PnmCodec.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <wx/imagpnm.h>
#include <wx/intl.h>

#include "formats/DecodeDamage.h"
#include "formats/DecoderSupport.h"

namespace mivora {

namespace {

struct PnmHeader {
    int magic = 0;  // '1' to '6'
    long long width = 0, height = 0, maxValue = 0;  // 1 for bitmaps
    bool Plain() const { return magic >= '1' && magic <= '3'; }
    bool Bitmap() const { return magic == '1' || magic == '4'; }
    int Channels() const { return magic == '3' || magic == '6' ? 3 : 1; }
    // Bytes of a row of binary data.
    long long RowBytes() const {
        if (Bitmap()) return (width + 7) / 8;
        return width * Channels() * (maxValue > 255 ? 2 : 1);
    }
};

bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A decimal number after white space and "#" comments (which run to the end
// of their line); `next` is the byte after it, which must be white space.
bool ReadNumber(ByteStream& in, long long& value, int& next) {
    int c = in.Get();
    for (;;) {
        while (IsSpace(c)) c = in.Get();
        if (c != '#') break;
        while (c >= 0 && c != '\n' && c != '\r') c = in.Get();
    }
    if (c < '0' || c > '9') return false;
    value = 0;
    while (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        if (value > 1LL << 40) return false;
        c = in.Get();
    }
    next = c;
    return IsSpace(c);
}

// The header of a PNM file; false when it is none. One white-space byte
// ends it.
bool ReadHeader(ByteStream& in, PnmHeader& header) {
    if (in.Get() != 'P') return false;
    header.magic = in.Get();
    if (header.magic < '1' || header.magic > '6') return false;
    int next = 0;
    if (!ReadNumber(in, header.width, next) || !ReadNumber(in, header.height, next)) return false;
    if (header.Bitmap()) {
        header.maxValue = 1;
        return true;
    }
    return ReadNumber(in, header.maxValue, next);
}

// The next sample of a plain file: a decimal number after white space and
// comments (a bitmap's are single digits, which need nothing between them).
// 1 when read, 0 at the end of the file, -1 at anything else.
int ReadPlainSample(ByteStream& in, bool bitmap, unsigned& value) {
    int c = in.Get();
    for (;;) {
        while (IsSpace(c)) c = in.Get();
        if (c != '#') break;
        while (c >= 0 && c != '\n' && c != '\r') c = in.Get();
    }
    if (c < 0) return 0;
    if (c < '0' || c > '9') return -1;
    if (bitmap) {
        value = c == '0' ? 0 : 1;
        return c <= '1' ? 1 : -1;
    }
    unsigned long long v = 0;
    int next;
    for (;;) {
        v = std::min<unsigned long long>(v * 10 + (c - '0'), 1u << 20);
        next = in.Get();
        if (next < '0' || next > '9') break;
        c = next;
    }
    if (next >= 0 && !IsSpace(next) && next != '#') return -1;
    value = static_cast<unsigned>(v);
    return 1;
}

// Whether the binary picture whose header `in` has just read ends before
// its last pixel. The toolkit's decoder leaves what such a file lacks as it
// was allocated and takes the picture for whole.
bool CutShortAt(const PnmHeader& header, const ByteStream& in, long long size) {
    if (header.Plain() || size < 0 || header.width <= 0 || header.height <= 0) return false;
    if (static_cast<unsigned long long>(size) < in.Offset()) return true;
    const unsigned long long left = static_cast<unsigned long long>(size) - in.Offset();
    return left / static_cast<unsigned long long>(header.RowBytes()) <
           static_cast<unsigned long long>(header.height);
}

bool Decode(const PnmHeader& header, ByteStream& in, wxImage& image, wxString& problem,
            long long size, bool allowDamage) {
    if (header.maxValue < 1 || header.maxValue > 65535) {
        problem = Damaged(wxString::Format(_("its maximum sample value is %lld"), header.maxValue));
        return false;
    }
    const int channels = header.Channels();
    const int sampleBytes = header.maxValue > 255 ? 2 : 1;
    const long long rowBytes = header.RowBytes();
    // A binary picture the file cannot hold is refused before it is
    // allocated, unless damage is allowed; then it is decoded as far as its
    // data goes, from one pixel on, the rest samples of 0.
    if (!header.Plain() && header.width > 0 && header.height > 0 && size >= 0) {
        const unsigned long long left =
            static_cast<unsigned long long>(size) - std::min<unsigned long long>(size, in.Offset());
        if (left < static_cast<unsigned long long>(header.Bitmap() ? 1 : channels * sampleBytes) ||
            (!allowDamage && CutShortAt(header, in, size))) {
            problem = CutShort();
            return false;
        }
    }
    if (!CreatePicture(image, header.width, header.height, false, problem)) return false;
    std::vector<unsigned char> row(header.Plain() ? 0 : static_cast<std::size_t>(rowBytes));
    unsigned char* out = image.GetData();
    const unsigned max = static_cast<unsigned>(header.maxValue);
    auto scaled = [max](unsigned raw) {
        const unsigned v = std::min<unsigned>(raw, max);
        return static_cast<unsigned char>((v * 255u + max / 2) / max);
    };
    bool ended = false;
    long long decoded = 0;  // pixels the data holds
    for (long long y = 0; y < header.height && !ended; ++y) {
        if (header.Plain()) {
            for (long long x = 0; x < header.width && !ended; ++x) {
                unsigned char sample[3] = {};
                for (int k = 0; k < channels && !ended; ++k) {
                    unsigned raw = 0;
                    const int got = ReadPlainSample(in, header.Bitmap(), raw);
                    if (got < 0) {
                        image.Destroy();
                        problem = Damaged(_("its samples are not all numbers"));
                        return false;
                    }
                    ended = got == 0;
                    // A bitmap's 1 is black.
                    sample[k] = header.Bitmap() ? (raw ? 0 : 255) : scaled(raw);
                }
                if (ended) break;
                ++decoded;
                unsigned char* p = out + 3 * (y * header.width + x);
                for (int k = 0; k < 3; ++k) p[k] = sample[channels == 3 ? k : 0];
            }
            continue;
        }
        const long long got = static_cast<long long>(in.ReadUpTo(row.data(), row.size()));
        const long long pixelsGot =
            header.Bitmap() ? std::min(header.width, got * 8) : got / (channels * sampleBytes);
        decoded += pixelsGot;
        if (got < rowBytes) ended = true;
        unsigned char* p = out + 3 * y * header.width;
        for (long long x = 0; x < pixelsGot; ++x) {
            unsigned char sample[3];
            if (header.Bitmap()) {
                sample[0] = row[static_cast<std::size_t>(x / 8)] >> (7 - x % 8) & 1 ? 0 : 255;
            } else {
                for (int k = 0; k < channels; ++k) {
                    const std::size_t at = static_cast<std::size_t>(sampleBytes * (x * channels + k));
                    sample[k] = scaled(sampleBytes == 2 ? row[at] << 8 | row[at + 1] : row[at]);
                }
            }
            for (int k = 0; k < 3; ++k) *p++ = sample[channels == 3 ? k : 0];
        }
    }
    if (ended && decoded < header.width * header.height) {
        // What the data did not reach: samples of 0.
        if (!allowDamage || decoded == 0) {
            image.Destroy();
            problem = CutShort();
            return false;
        }
        std::memset(out + 3 * decoded, 0,
                    static_cast<std::size_t>(3 * (header.width * header.height - decoded)));
        MarkDamaged(image, CutShortReason());
    }
    return true;
}

// Whether the file whose header `in` reads is ours, `size` bytes from there.
bool Ours(ByteStream& in, long long size, PnmHeader& header) {
    return ReadHeader(in, header) && (header.magic <= '4' || header.maxValue > 255 ||
                                      CutShortAt(header, in, size));
}

class PnmHandler : public wxPNMHandler {
protected:
    // The toolkit's recogniser knows grey and colour files only.
    bool DoCanRead(wxInputStream& stream) override {
        const wxFileOffset start = stream.TellI();
        unsigned char magic[2] = {};
        stream.Read(magic, 2);
        if (stream.LastRead() == 2 && magic[0] == 'P' && (magic[1] == '1' || magic[1] == '4'))
            return true;
        if (!Rewind(stream, start)) return false;
        return wxPNMHandler::DoCanRead(stream);
    }

public:
    bool LoadFile(wxImage* image, wxInputStream& stream, bool verbose, int index) override {
        const wxFileOffset start = stream.TellI();
        const long long size = StreamBytesLeft(stream);
        const bool allowDamage = DamageAllowed(*image);
        PnmHeader header;
        {
            ByteStream in(stream);
            if (Ours(in, size, header))
                return RunDecoder(*image, "PNM", verbose, [&](wxImage& out, wxString& problem) {
                    return Decode(header, in, out, problem, size, allowDamage);
                });
        }
        // Binary, eight bits a sample, whole: the toolkit's decoder, from
        // the start.
        if (!Rewind(stream, start)) return false;
        return wxPNMHandler::LoadFile(image, stream, verbose, index);
    }
};

}  // namespace

bool PnmDecodedByUs(wxInputStream& stream, long long& width, long long& height) {
    const wxFileOffset start = stream.TellI();
    if (start == wxInvalidOffset) return false;
    PnmHeader header;
    bool ours;
    {
        ByteStream in(stream);
        ours = Ours(in, StreamBytesLeft(stream), header);
    }
    Rewind(stream, start);
    width = header.width;
    height = header.height;
    return ours;
}

wxImageHandler* MakePnmHandler() { return new PnmHandler; }

}  // namespace mivora

// PGM and PPM files in binary form with more than 8 bits a sample (a
// maximum value above 255: two bytes a sample, most significant first),
// read by our own decoder and scaled to 8 bits by their maximum value. The
// toolkit's decoder reads such files a byte a sample and divides by the
// maximum, which leaves them black. Binary files of 8 bits whose data ends
// early are ours too: the toolkit's decoder takes them for whole. Every
// other PNM file is still its own.
#include "formats/PnmCodec.h"

#include <algorithm>
#include <vector>

#include <wx/imagpnm.h>
#include <wx/intl.h>

#include "formats/DecodeDamage.h"
#include "formats/DecoderSupport.h"

namespace mivora {

namespace {

struct PnmHeader {
    int magic = 0;  // '5' (grey) or '6' (RGB)
    long long width = 0, height = 0, maxValue = 0;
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

// The header of a binary PGM or PPM; false when it is none.
bool ReadHeader(ByteStream& in, PnmHeader& header) {
    if (in.Get() != 'P') return false;
    header.magic = in.Get();
    if (header.magic != '5' && header.magic != '6') return false;
    int next = 0;
    return ReadNumber(in, header.width, next) && ReadNumber(in, header.height, next) &&
           ReadNumber(in, header.maxValue, next);  // one white-space byte ends the header
}

// Whether the binary picture whose header `in` has just read ends before
// its last pixel. The toolkit's decoder leaves what such a file lacks as it
// was allocated and takes the picture for whole.
bool CutShortAt(const PnmHeader& header, const ByteStream& in, long long size) {
    const long long bytes = header.maxValue > 255 ? 2 : 1, channels = header.magic == '6' ? 3 : 1;
    if (size < 0 || header.width <= 0 || header.height <= 0) return false;
    const unsigned long long left = static_cast<unsigned long long>(size) - in.Offset();
    return left / static_cast<unsigned long long>(header.width * bytes * channels) <
           static_cast<unsigned long long>(header.height);
}

bool Decode(const PnmHeader& header, ByteStream& in, wxImage& image, wxString& problem,
            long long size, bool allowDamage) {
    if (header.maxValue < 1 || header.maxValue > 65535) {
        problem = Damaged(wxString::Format(_("its maximum sample value is %lld"), header.maxValue));
        return false;
    }
    const int channels = header.magic == '6' ? 3 : 1;
    const int sampleBytes = header.maxValue > 255 ? 2 : 1;
    const long long pixelBytes = channels * sampleBytes;
    const long long rowBytes = header.width * pixelBytes;
    // A picture the file cannot hold is refused before it is allocated,
    // unless damage is allowed; then it is decoded as far as its data goes,
    // from one pixel on, the rest samples of 0.
    if (header.width > 0 && header.height > 0 && size >= 0) {
        const unsigned long long left = static_cast<unsigned long long>(size) - in.Offset();
        if (left < static_cast<unsigned long long>(pixelBytes) ||
            (!allowDamage && CutShortAt(header, in, size))) {
            problem = CutShort();
            return false;
        }
    }
    if (!CreatePicture(image, header.width, header.height, false, problem)) return false;
    std::vector<unsigned char> row(static_cast<std::size_t>(rowBytes));
    unsigned char* out = image.GetData();
    const unsigned max = static_cast<unsigned>(header.maxValue);
    bool ended = false;
    long long decoded = 0;  // pixels the data holds
    for (long long y = 0; y < header.height; ++y) {
        const long long got =
            ended ? 0 : static_cast<long long>(in.ReadUpTo(row.data(), row.size()));
        decoded += got / pixelBytes;
        if (got < rowBytes) {
            ended = true;
            if (!allowDamage || decoded == 0) {
                image.Destroy();
                problem = CutShort();
                return false;
            }
            std::fill(row.begin() + got / pixelBytes * pixelBytes, row.end(), 0);
        }
        for (long long x = 0; x < header.width; ++x) {
            unsigned char sample[3];
            for (int k = 0; k < channels; ++k) {
                const std::size_t at = static_cast<std::size_t>(sampleBytes * (x * channels + k));
                const unsigned raw = sampleBytes == 2 ? row[at] << 8 | row[at + 1] : row[at];
                const unsigned v = std::min<unsigned>(raw, max);
                sample[k] = static_cast<unsigned char>((v * 255u + max / 2) / max);
            }
            for (int k = 0; k < 3; ++k) *out++ = sample[channels == 3 ? k : 0];
        }
    }
    if (ended) MarkDamaged(image, CutShortReason());
    return true;
}

// Whether the file whose header `in` reads is ours, `size` bytes from there.
bool Ours(ByteStream& in, long long size, PnmHeader& header) {
    return ReadHeader(in, header) && (header.maxValue > 255 || CutShortAt(header, in, size));
}

class PnmHandler : public wxPNMHandler {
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
        // Eight bits a sample, whole, or text: the toolkit's decoder, from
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

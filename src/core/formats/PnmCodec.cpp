// PGM and PPM files in binary form with more than 8 bits a sample (a
// maximum value above 255: two bytes a sample, most significant first),
// read by our own decoder and scaled to 8 bits by their maximum value. The
// toolkit's decoder reads such files a byte a sample and divides by the
// maximum, which leaves them black; every other PNM file is still its own.
#include "formats/PnmCodec.h"

#include <algorithm>
#include <vector>

#include <wx/imagpnm.h>
#include <wx/intl.h>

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

bool Decode(const PnmHeader& header, ByteStream& in, wxImage& image, wxString& problem,
            long long size) {
    if (header.maxValue < 1 || header.maxValue > 65535) {
        problem = Damaged(wxString::Format(_("its maximum sample value is %lld"), header.maxValue));
        return false;
    }
    const int channels = header.magic == '6' ? 3 : 1;
    const long long rowBytes = header.width * channels * 2;
    if (header.width > 0 && header.height > 0 && size >= 0 &&
        static_cast<unsigned long long>(header.height) * rowBytes >
            static_cast<unsigned long long>(size) - in.Offset()) {
        problem = CutShort();
        return false;
    }
    if (!CreatePicture(image, header.width, header.height, false, problem)) return false;
    std::vector<unsigned char> row(static_cast<std::size_t>(rowBytes));
    unsigned char* out = image.GetData();
    const unsigned max = static_cast<unsigned>(header.maxValue);
    for (long long y = 0; y < header.height; ++y) {
        if (!in.Read(row.data(), row.size())) {
            image.Destroy();
            problem = CutShort();
            return false;
        }
        for (long long x = 0; x < header.width; ++x) {
            unsigned char sample[3];
            for (int k = 0; k < channels; ++k) {
                const std::size_t at = static_cast<std::size_t>(2 * (x * channels + k));
                const unsigned v = std::min<unsigned>(row[at] << 8 | row[at + 1], max);
                sample[k] = static_cast<unsigned char>((v * 255u + max / 2) / max);
            }
            for (int k = 0; k < 3; ++k) *out++ = sample[channels == 3 ? k : 0];
        }
    }
    return true;
}

class PnmHandler : public wxPNMHandler {
public:
    bool LoadFile(wxImage* image, wxInputStream& stream, bool verbose, int index) override {
        const wxFileOffset start = stream.TellI();
        const long long size = StreamBytesLeft(stream);
        PnmHeader header;
        {
            ByteStream in(stream);
            if (ReadHeader(in, header) && header.maxValue > 255)
                return RunDecoder(*image, "PNM", verbose, [&](wxImage& out, wxString& problem) {
                    return Decode(header, in, out, problem, size);
                });
        }
        // Eight bits a sample or text: the toolkit's decoder, from the start.
        if (!Rewind(stream, start)) return false;
        return wxPNMHandler::LoadFile(image, stream, verbose, index);
    }
};

}  // namespace

wxImageHandler* MakePnmHandler() { return new PnmHandler; }

}  // namespace mivora

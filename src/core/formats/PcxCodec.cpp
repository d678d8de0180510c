// PCX files of fewer than 8 bits a pixel, which the toolkit's decoder
// refuses, read by our own decoder: 1 bit in 1 plane (black and white), 1
// bit in 2 to 4 planes (EGA's 16 colours, plane 0 the lowest bit of the
// colour index), 2 or 4 bits in one plane; the colours of the indexed ones
// come from the 16-entry palette in the header. The 8-bit files (one plane
// with a palette at the end, or three planes of RGB) are still the
// toolkit's.
#include "formats/PcxCodec.h"

#include <algorithm>
#include <vector>

#include <wx/imagpcx.h>
#include <wx/intl.h>

#include "formats/DecodeDamage.h"
#include "formats/DecoderSupport.h"

namespace mivora {

namespace {

bool Ours(int bits, int planes) {
    return (bits == 1 && planes >= 1 && planes <= 4) || ((bits == 2 || bits == 4) && planes == 1);
}

bool Decode(ByteStream& in, const unsigned char* h, long long size, bool allowDamage,
            wxImage& image, wxString& problem) {
    const int bits = h[3], planes = h[65];
    const long long xMin = h[4] | h[5] << 8, yMin = h[6] | h[7] << 8;
    const long long xMax = h[8] | h[9] << 8, yMax = h[10] | h[11] << 8;
    const long long bytesPerLine = h[66] | h[67] << 8;
    const bool rle = h[2] == 1;
    const long long width = xMax - xMin + 1, height = yMax - yMin + 1;
    if (xMax < xMin || yMax < yMin) {
        problem = Damaged(_("its window ends before it starts"));
        return false;
    }
    if (width * bits > bytesPerLine * 8) {
        problem = wxString::Format(
            _("the file is damaged (%s)"),
            wxString::Format(_("%lld pixels wide with %lld bytes per line"), width, bytesPerLine));
        return false;
    }
    const long long line = bytesPerLine * planes;
    // The least the pixels take (a run codes at most 63 bytes in 2): a
    // picture the file cannot hold is refused before it is allocated, unless
    // damage is allowed; then it is decoded as far as its data goes, the rest
    // samples of 0.
    const long long least = rle ? (line * height + 62) / 63 * 2 : line * height;
    if (size >= 0 && (size <= 128 || (!allowDamage && least > size - 128))) {
        problem = CutShort();
        return false;
    }
    if (!CreatePicture(image, width, height, false, problem)) return false;
    unsigned char palette[16][3];
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 3; ++k) palette[i][k] = h[16 + 3 * i + k];
    if (bits == 1 && planes == 1) {
        palette[0][0] = palette[0][1] = palette[0][2] = 0;
        palette[1][0] = palette[1][1] = palette[1][2] = 255;
    }
    std::vector<unsigned char> data(static_cast<std::size_t>(line));
    unsigned char* out = image.GetData();
    int run = 0, value = 0;  // a run may go on into the next scan line
    // Where the data ends, the scan lines are zeros, cleared once: a line may
    // be far wider than its pixels.
    bool ended = false, cleared = false;
    for (long long y = 0; y < height; ++y) {
        if (ended && !cleared) {
            std::fill(data.begin(), data.end(), 0);
            cleared = true;
        }
        for (long long i = 0; i < line && !ended; ++i) {
            if (!rle) {
                value = in.Get();
            } else if (run > 0) {
                --run;
            } else {
                value = in.Get();
                if (value >= 0 && (value & 0xC0) == 0xC0) {
                    run = (value & 0x3F) - 1;
                    value = in.Get();
                    if (run < 0) {  // a run of 0: nothing to write
                        run = 0;
                        --i;
                        continue;
                    }
                }
            }
            if (value < 0) {
                ended = true;
                if (!allowDamage || (y == 0 && i == 0)) {
                    image.Destroy();
                    problem = CutShort();
                    return false;
                }
                std::fill(data.begin() + i, data.end(), 0);
                break;
            }
            data[static_cast<std::size_t>(i)] = static_cast<unsigned char>(value);
        }
        for (long long x = 0; x < width; ++x) {
            int index = 0;
            if (bits == 1) {
                for (int p = 0; p < planes; ++p)
                    index |=
                        (data[static_cast<std::size_t>(p * bytesPerLine + x / 8)] >> (7 - x % 8) &
                         1)
                        << p;
            } else {
                const long long bit = x * bits;
                index = data[static_cast<std::size_t>(bit / 8)] >> (8 - bits - bit % 8) &
                        ((1 << bits) - 1);
            }
            for (int k = 0; k < 3; ++k) *out++ = palette[index][k];
        }
    }
    if (ended) MarkDamaged(image, CutShortReason());
    return true;
}

class PcxHandler : public wxPCXHandler {
public:
    bool LoadFile(wxImage* image, wxInputStream& stream, bool verbose, int index) override {
        const wxFileOffset start = stream.TellI();
        const long long size = StreamBytesLeft(stream);
        {
            ByteStream in(stream);
            unsigned char h[128];
            const bool allowDamage = DamageAllowed(*image);
            if (start != wxInvalidOffset && in.Read(h, sizeof h) && h[0] == 10 && Ours(h[3], h[65]))
                return RunDecoder(*image, "PCX", verbose, [&](wxImage& out, wxString& problem) {
                    return Decode(in, h, size, allowDamage, out, problem);
                });
        }
        if (!Rewind(stream, start)) return false;
        return wxPCXHandler::LoadFile(image, stream, verbose, index);
    }
};

}  // namespace

bool PcxDecodedByUs(int bitsPerPixel, int planes) {
    return Ours(bitsPerPixel, planes);
}

wxImageHandler* MakePcxHandler() { return new PcxHandler; }

}  // namespace mivora

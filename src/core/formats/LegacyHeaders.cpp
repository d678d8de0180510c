// Header checks of the legacy formats: IFF (ILBM), TGA and PCX.
#include <algorithm>

#include <wx/intl.h>
#include <wx/string.h>

#include "formats/DecodeDamage.h"
#include "formats/HeaderChecks.h"
#include "formats/HeaderReader.h"
#include "formats/PcxCodec.h"

namespace mivora {

namespace {

HeaderCheck CheckIff(HeaderReader& in) {
    // The decoder reads the file into memory and walks its chunks up to the
    // first BODY; BMHD, CMAP and CAMG before it set what the BODY means.
    if (in.Size() > kMaxIffFileBytes)
        return RefusedHeader("IFF", wxString::Format(_("it is larger than %lld bytes"), kMaxIffFileBytes));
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
                return RefusedHeader("IFF", wxString::Format(_("its header gives %lld x %lld pixels in %d "
                                                       "planes"),
                                                       width, height, planes));
            if (planes > 8 && planes != 24)
                return RefusedHeader("IFF", wxString::Format(_("%d bit planes"), planes));
            if (truncated) return RefusedHeader("IFF", _("its BODY chunk is cut short"));
            HeaderCheck check = SizedHeader(width, height);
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
                return RefusedHeader("IFF", _("a 24-bit or HAM8 picture without a colour map"));
            if (transparent >= palette)
                return RefusedHeader("IFF", wxString::Format(_("its transparent colour %d is past its "
                                                       "%lld-colour palette"),
                                                       transparent, palette));
            return check;
        }
        at += 8 + chunkLength;
    }
    return HeaderCheck();  // no usable BODY: the decoder reports a format error
}

// ---------------------------------------------------------------- TGA

HeaderCheck CheckTga(HeaderReader& in) {
    unsigned char h[18];
    if (!in.Read(0, h, sizeof h)) return RefusedHeader("TGA", _("its header is cut short"));
    const int colorType = h[1], imageType = h[2];
    const long long paletteStart = h[3] | h[4] << 8;
    const int paletteBits = h[7];
    // The origin is where a display puts the picture, not a part of it.
    const long long width = h[12] | h[13] << 8, height = h[14] | h[15] << 8;
    const int bpp = h[16];
    if (width <= 0 || height <= 0)
        return RefusedHeader("TGA", wxString::Format(_("it is %lld x %lld pixels"), width, height));
    const bool mapped = colorType == 1;
    if (mapped && paletteStart != 0)
        return RefusedHeader("TGA", wxString::Format(_("its colour map starts at entry %lld"), paletteStart));
    if ((imageType == 1 || imageType == 9) && !mapped)
        return RefusedHeader("TGA", _("colour-mapped pixels without a colour map"));
    // The decoder allocates alpha from the colour-map type, but writes it from
    // the pixel layout; the two must agree.
    const bool alphaAllocated = mapped ? (paletteBits == 16 || paletteBits == 32)
                                       : (bpp == 16 || bpp == 32);
    const bool alphaWritten = ((imageType == 1 || imageType == 9 || imageType == 3 ||
                                imageType == 11) && bpp == 16) ||
                              ((imageType == 2 || imageType == 10) && (bpp == 16 || bpp == 32));
    if (alphaWritten && !alphaAllocated)
        return RefusedHeader("TGA", _("its pixels carry alpha that its header does not announce"));
    return SizedHeader(width, height);
}

// ---------------------------------------------------------------- PCX

HeaderCheck CheckPcx(HeaderReader& in) {
    unsigned char h[128];
    // The decoder reads its 128-byte header without checking that it got it.
    if (!in.Read(0, h, sizeof h)) return RefusedHeader("PCX", _("its header is cut short"));
    const int planes = h[65], bits = h[3];
    const long long xMin = h[4] | h[5] << 8, yMin = h[6] | h[7] << 8;
    const long long xMax = h[8] | h[9] << 8, yMax = h[10] | h[11] << 8;
    const long long bytesPerLine = h[66] | h[67] << 8;
    // Our decoder of the fewer-bit variants, of any version, checks its own
    // data; their size counts here.
    if (PcxDecodedByUs(bits, planes) && xMax >= xMin && yMax >= yMin)
        return SizedHeader(xMax - xMin + 1, yMax - yMin + 1);
    if (h[1] < 5) return HeaderCheck();  // refused by the decoder
    if (bits != 8 || (planes != 1 && planes != 3)) return HeaderCheck();
    if (xMax < xMin || yMax < yMin)
        return RefusedHeader("PCX", _("its window ends before it starts"));
    const long long width = xMax - xMin + 1, height = yMax - yMin + 1;
    if (width > bytesPerLine)
        return RefusedHeader("PCX", wxString::Format(_("it is %lld pixels wide with %lld bytes per line"),
                                               width, bytesPerLine));
    HeaderCheck check = SizedHeader(width, height);
    if (!check.problem.empty()) return check;
    // The decoder reads data past the file's end as 0xFF (which is a run of
    // 63), or leaves what it could not read black, and takes the picture for
    // whole; it reads the palette of a one-plane picture from the file's
    // last 769 bytes wherever the data ends, and without them from wherever
    // its seek left it. A file cut short is refused: a one-plane picture has
    // lost its palette with it, which no decoder can make up; a three-plane
    // one is refused alike, even where damage is allowed.
    const long long line = bytesPerLine * planes;
    long long at = 128;
    if (h[2] == 0) {
        at += line * height;
        if (at > in.Size()) check.problem = CutShortReason();
    } else {
        // Run-length data: the decoder fills each scan line from runs of up
        // to 63 bytes and trusts that none crosses the line's end.
        for (long long y = 0; y < height && check.problem.empty(); ++y) {
            long long left = line;
            while (left > 0) {
                const int data = in.Byte(at++);
                if (data < 0 || ((data & 0xC0) == 0xC0 && in.Byte(at++) < 0)) {
                    check.problem = CutShortReason();
                    break;
                }
                if ((data & 0xC0) != 0xC0) {
                    --left;
                    continue;
                }
                const int run = data & 0x3F;
                if (run > left)
                    return RefusedHeader("PCX", wxString::Format(_("a run of %d bytes crosses the end of scan "
                                                           "line %lld"),
                                                           run, y + 1));
                left -= run;
            }
        }
    }
    if (check.problem.empty() && planes == 1 && in.Size() - at < 769) check.problem = CutShortReason();
    return check;
}

}  // namespace

HeaderCheck CheckIffHeader(wxInputStream& stream) { return ReadHeader(stream, CheckIff); }
HeaderCheck CheckTgaHeader(wxInputStream& stream) { return ReadHeader(stream, CheckTga); }
HeaderCheck CheckPcxHeader(wxInputStream& stream) { return ReadHeader(stream, CheckPcx); }

}  // namespace mivora

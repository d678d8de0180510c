// Header checks of PNG, JPEG, PNM, TIFF and XPM.
#include <algorithm>
#include <vector>

#include <wx/intl.h>
#include <wx/mstream.h>
#include <wx/txtstrm.h>

#include "formats/DecodeDamage.h"
#include "formats/HeaderChecks.h"
#include "formats/HeaderReader.h"
#include "formats/PnmCodec.h"

namespace mivora {

HeaderCheck CheckPngAt(HeaderReader& in, long long at) {
    // Signature, then the IHDR chunk: length 13, "IHDR", width, height.
    if (in.Be32(at + 8) == 13 && in.Matches(at + 12, "IHDR", 4)) {
        const long long width = in.Be32(at + 16), height = in.Be32(at + 20);
        if (width >= 0 && height >= 0) return SizedHeader(width, height);
    }
    return HeaderCheck();  // libpng reports a damaged header itself
}

long long PngEnd(HeaderReader& in, long long at) {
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

namespace {

HeaderCheck CheckJpeg(HeaderReader& in) {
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
            if (width > 0 && height > 0) return SizedHeader(width, height);
            break;
        }
        at += length;
    }
    return HeaderCheck();
}

// ---------------------------------------------------------------- PNM, TIFF, XPM

// The PNM decoder reads its header through a text stream: the rest of the
// line after the magic number is skipped, "#" lines are skipped only right
// there and after the size, the numbers are words read with the stream's
// operator>> (the maximum value into 16 bits, then divided by). How that
// stream splits words at odd bytes and line ends is its own, so the header is
// read here with the same classes in the same order, from a copy of the
// file's first 64 KiB.
HeaderCheck CheckPnm(HeaderReader& in) {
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
    if (maxValue == 0) return RefusedHeader("PNM", _("its maximum sample value is 0"));
    return SizedHeader(width, height);
}

HeaderCheck CheckTiff(HeaderReader& in) {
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
        // A tag given twice counts with its larger value, whichever one
        // libtiff takes; an entry of another type does not hide a valid one.
        long long& side = tag == 256 ? width : height;
        side = std::max(side, value);
    }
    if (width < 0 || height < 0) return HeaderCheck();  // libtiff reports what is missing
    return SizedHeader(width, height);
}

HeaderCheck CheckXpm(HeaderReader& in) {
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
        if (c < '0' || c > '9') return RefusedHeader("XPM", _("its first string gives no size"));
        value = 0;
        while (c >= '0' && c <= '9') {
            value = std::min<long long>(value * 10 + (c - '0'), 1LL << 40);
            c = in.Byte(++at);
        }
    }
    HeaderCheck check = SizedHeader(values[0], values[1]);
    if (check.problem.empty() && (values[3] < 1 || values[3] > 31 || values[2] < 1 ||
                                  values[2] > 1 << 20))
        return RefusedHeader("XPM", wxString::Format(_("%lld colours of %lld characters each"), values[2],
                                               values[3]));
    return check;
}

}  // namespace

namespace {

// True when the PNG's chunks run past the end of the file before an IEND
// chunk. Most files end with IEND, which settles it without a walk.
bool PngCutShort(HeaderReader& in) {
    static const char kEnd[] = "\0\0\0\0IEND\xAE\x42\x60\x82";
    if (in.Size() >= 20 && in.Matches(in.Size() - 12, kEnd, 12)) return false;
    long long at = 8;
    while (at + 8 <= in.Size()) {
        const long long length = in.Be32(at);
        if (length < 0 || length > 0x7FFFFFFF) return false;  // libpng's own error
        if (in.Matches(at + 4, "IEND", 4)) return false;
        at += 12 + length;
    }
    return true;
}

}  // namespace

HeaderCheck CheckPngHeader(wxInputStream& stream) {
    return ReadHeader(stream, [](HeaderReader& in) {
        HeaderCheck check = CheckPngAt(in, 0);
        // The toolkit's decoder reads a PNG cut short until libpng fails on
        // the missing bytes, and gives nothing of it.
        if (check.sized && check.problem.empty() && PngCutShort(in)) check.damage = CutShortReason();
        return check;
    });
}

HeaderCheck CheckJpegHeader(wxInputStream& stream) { return ReadHeader(stream, CheckJpeg); }
HeaderCheck CheckPnmHeader(wxInputStream& stream) {
    // A file our decoder reads is sized as it reads the header, which the
    // toolkit's decoder reads otherwise (it skips the rest of the first line).
    long long width = 0, height = 0;
    if (PnmDecodedByUs(stream, width, height)) return SizedHeader(width, height);
    return ReadHeader(stream, CheckPnm);
}
HeaderCheck CheckTiffHeader(wxInputStream& stream) { return ReadHeader(stream, CheckTiff); }
HeaderCheck CheckXpmHeader(wxInputStream& stream) { return ReadHeader(stream, CheckXpm); }

}  // namespace mivora

#include "formats/ImageHeader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/mstream.h>

#include "formats/DecodeDamage.h"
#include "formats/GifFallback.h"
#include "formats/DecoderSupport.h"
#include "formats/FormatTable.h"
#include "formats/JpegWarnings.h"
#include "formats/PngMend.h"
#include "formats/PixelLimits.h"
#include "support/LogCapture.h"
#include "support/OutputCapture.h"

namespace mivora {

HeaderCheck CheckImageHeader(wxBitmapType type, wxInputStream& stream) {
    const FormatRow* row = FindFormat(type);
    return row && row->checkHeader ? row->checkHeader(stream) : HeaderCheck();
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

namespace {

// A stream that notes when its reader asks for bytes past the end: a JPEG
// decoder that does was given a file cut short (the toolkit's decoder then
// makes up an end marker and libjpeg greys out the rest, warning only if no
// other warning came first).
class EndWatchingStream : public wxFilterInputStream {
public:
    explicit EndWatchingStream(wxInputStream& stream) : wxFilterInputStream(stream) {}
    bool HitEnd() const { return m_hitEnd; }
    wxFileOffset GetLength() const override { return m_parent_i_stream->GetLength(); }
    bool IsSeekable() const override { return m_parent_i_stream->IsSeekable(); }

protected:
    // A short read ends the data (so that wxInputStream::Read does not ask
    // again for the rest of the same request); a request that gets nothing
    // at all is one for bytes past the end.
    size_t OnSysRead(void* buffer, size_t size) override {
        const size_t got = m_parent_i_stream->Read(buffer, size).LastRead();
        if (got < size) {
            const wxStreamError error = m_parent_i_stream->GetLastError();
            m_lasterror = error == wxSTREAM_NO_ERROR ? wxSTREAM_EOF : error;
        }
        if (got == 0 && size > 0) m_hitEnd = true;
        return got;
    }
    wxFileOffset OnSysSeek(wxFileOffset offset, wxSeekMode mode) override {
        m_parent_i_stream->Reset();
        return m_parent_i_stream->SeekI(offset, mode);
    }
    wxFileOffset OnSysTell() const override { return m_parent_i_stream->TellI(); }

private:
    bool m_hitEnd = false;
};

// The copy of a GIF whose first frame the decoder reads as `gif` says: up
// to the end of that frame's data, ended with an empty sub-block when the
// file ends inside it, then the trailer; with a grey ramp as its global
// colour table when it has none. False when the file cannot be read.
bool MendedGif(wxInputStream& stream, wxFileOffset start, const GifFirstFrame& gif,
               std::string& bytes) {
    const wxFileOffset length = stream.GetLength();
    if (start == wxInvalidOffset || length == wxInvalidOffset) return false;
    const long long size = length - start;
    const long long keep = gif.end > 0 && gif.end <= size ? gif.end : size;
    if (keep < 13) return false;
    bytes.assign(static_cast<std::size_t>(keep), '\0');
    stream.Reset();
    if (stream.SeekI(start) == wxInvalidOffset) return false;
    stream.Read(&bytes[0], bytes.size());
    if (stream.LastRead() != bytes.size()) return false;
    if (gif.endData) bytes += '\0';
    bytes += ';';
    if (gif.greyShades > 0) {
        const int shades = std::min(gif.greyShades, 256);
        int sizeBits = 0;
        while ((2 << sizeBits) < shades) ++sizeBits;
        std::string table;
        for (int i = 0; i < (2 << sizeBits); ++i)
            table.append(3, static_cast<char>(i * 255 / ((2 << sizeBits) - 1)));
        // The size bits the flags had, without a table, meant nothing.
        bytes[10] = static_cast<char>((static_cast<unsigned char>(bytes[10]) & 0x78) | 0x80 | sizeBits);
        bytes.insert(13, table);
    }
    return true;
}

// The registered handlers whose recognisers take `stream`, in the toolkit's
// order. Each one found leaves the stream at the position it started at;
// what the recognisers log goes to `log`.
class RecognisingHandlers {
public:
    RecognisingHandlers(wxInputStream& stream, wxArrayString& log)
        : m_stream(stream), m_log(log), m_node(wxImage::GetHandlers().GetFirst()) {
        stream.Reset();
        m_start = stream.TellI();
        const wxFileOffset length = stream.GetLength();
        m_knownLength = m_start != wxInvalidOffset && length != wxInvalidOffset;
        m_length = m_knownLength ? length - m_start : 0;
    }
    // The next handler that recognises the data; nullptr after the last.
    wxImageHandler* Next() {
        for (; m_node; m_node = m_node->GetNext()) {
            wxImageHandler* handler = static_cast<wxImageHandler*>(m_node->GetData());
            // The TGA handler's recogniser reads an 18-byte header without
            // checking that it got one, and judges a shorter file by whatever
            // the rest of its buffer held; such a file is no TGA.
            if (handler->GetType() == wxBITMAP_TYPE_TGA && (!m_knownLength || m_length < 18))
                continue;
            Rewind();
            bool canRead;
            {
                LogCapture capture(m_log);
                canRead = handler->CanRead(m_stream);
            }
            if (!canRead) continue;
            m_node = m_node->GetNext();
            return handler;
        }
        return nullptr;
    }
    // The stream back where it started.
    void Rewind() {
        m_stream.Reset();
        if (m_start != wxInvalidOffset) m_stream.SeekI(m_start);
    }
    wxFileOffset Start() const { return m_start; }

private:
    wxInputStream& m_stream;
    wxArrayString& m_log;
    wxList::compatibility_iterator m_node;
    wxFileOffset m_start = wxInvalidOffset;
    bool m_knownLength = false;
    wxFileOffset m_length = 0;
};

// The pixels a GIF decoder never wrote, the first `decoded` of the frame in
// the order it writes them (by interlace pass when `interlaced`), made
// transparent (the mask colour) where the picture has a mask, else black,
// instead of whatever its buffer held.
void FillUndecoded(wxImage& image, long long decoded, bool interlaced) {
    const int width = image.GetWidth(), height = image.GetHeight();
    if (decoded < 0 || width <= 0) return;
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(height));
    if (interlaced) {
        for (const auto& [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
            for (int y = first; y < height; y += step) rows.push_back(y);
    } else {
        for (int y = 0; y < height; ++y) rows.push_back(y);
    }
    unsigned char fill[3] = {0, 0, 0};
    if (image.HasMask()) {
        fill[0] = image.GetMaskRed();
        fill[1] = image.GetMaskGreen();
        fill[2] = image.GetMaskBlue();
    }
    unsigned char* rgb = image.GetData();
    const long long total = static_cast<long long>(width) * height;
    for (long long k = decoded; k < total; ++k) {
        const long long at = static_cast<long long>(rows[static_cast<std::size_t>(k / width)]) * width +
                             k % width;
        std::memcpy(rgb + 3 * at, fill, 3);
    }
}

// The file from `start` to its end, up to the largest GIF read whole.
bool ReadWhole(wxInputStream& stream, wxFileOffset start, std::string& bytes) {
    constexpr std::size_t kMostBytes = 256u << 20;
    if (!Rewind(stream, start)) return false;
    char buffer[1 << 16];
    while (stream.IsOk() && !stream.Eof()) {
        stream.Read(buffer, sizeof buffer);
        bytes.append(buffer, stream.LastRead());
        if (bytes.size() > kMostBytes) return false;
        if (stream.LastRead() == 0) break;
    }
    return true;
}

// The first frame at its place on the logical screen, the rest of the
// screen transparent: the frame's mask colour, or one it does not use.
void PlaceOnScreen(wxImage& frame, const GifFirstFrame& gif) {
    if (gif.screenWidth <= 0 || gif.screenHeight <= 0 || !frame.IsOk()) return;
    unsigned char r = 0, g = 0, b = 0;
    if (frame.HasMask()) {
        r = frame.GetMaskRed();
        g = frame.GetMaskGreen();
        b = frame.GetMaskBlue();
    } else if (!frame.FindFirstUnusedColour(&r, &g, &b)) {
        return;  // every colour is used: no way to show the rest as transparent
    }
    const int width = static_cast<int>(gif.screenWidth), height = static_cast<int>(gif.screenHeight);
    wxImage screen(width, height, false);
    if (!screen.IsOk()) return;
    unsigned char* to = screen.GetData();
    for (long long i = 0; i < static_cast<long long>(width) * height; ++i) {
        to[3 * i] = r;
        to[3 * i + 1] = g;
        to[3 * i + 2] = b;
    }
    const unsigned char* from = frame.GetData();
    const long long left = gif.left, top = gif.top;
    const long long columns = std::min<long long>(frame.GetWidth(), width - left);
    for (long long y = 0; y < frame.GetHeight() && top + y < height && columns > 0; ++y)
        std::memcpy(to + 3 * ((top + y) * width + left), from + 3 * y * frame.GetWidth(),
                    static_cast<std::size_t>(3 * columns));
    screen.SetMaskColour(r, g, b);
#if wxUSE_PALETTE
    if (frame.HasPalette()) screen.SetPalette(frame.GetPalette());
#endif
    frame = screen;
}

wxString GifMendWarning(const GifFirstFrame& gif) {
    if (!gif.laterProblem.empty())
        // TRANSLATORS: %s says what is wrong with the later frame.
        return wxString::Format(_("the GIF file is damaged after its first frame (%s); the first "
                                  "frame, which is whole, is read"),
                                gif.laterProblem);
    return wxString();
}

}  // namespace

bool LoadImageChecked(wxInputStream& stream, const wxString& sourceName, wxImage& image,
                      wxArrayString& reasons, HeaderCheck* header, long long maxPixels,
                      const ReducedSize& reduce, bool allowDamaged) {
    wxArrayString log;
    RecognisingHandlers handlers(stream, log);
    const wxFileOffset start = handlers.Start();
    bool recognised = false;
    TakeDecoderProblem();  // none left from an earlier load
    auto tooLarge = [&](long long width, long long height) {
        return wxString::Format(_("the image is %lld x %lld, more than the %lld pixels allowed here"),
                                width, height, maxPixels);
    };
    // The first frame of a GIF through giflib, where the toolkit's decoder
    // fails on a file the header walk let through; `failure` is giflib's
    // reason when it cannot read it either. (A file the walk refuses stays
    // refused: its data is damaged or hostile, whoever decodes it.)
    auto viaGiflib = [&](wxString& failure) {
        std::string bytes;
        if (!ReadWhole(stream, start, bytes)) return false;
        wxImage decoded;
        wxString damage;
        if (!DecodeGifFirstFrame(bytes, decoded, damage, failure)) return false;
        const long long width = decoded.GetWidth(), height = decoded.GetHeight();
        if (width * height > maxPixels) failure = tooLarge(width, height);
        if (!damage.empty() && !allowDamaged) failure = damage;
        if (!failure.empty()) return false;
        MarkDamaged(decoded, damage);
        if (!sourceName.empty())
            decoded.SetOption(wxIMAGE_OPTION_FILENAME, wxFileName(sourceName).GetName());
        image = decoded;
        if (header) *header = SizedHeader(width, height);
        return true;
    };
    while (wxImageHandler* handler = handlers.Next()) {
        recognised = true;
        HeaderCheck check = CheckImageHeader(handler->GetType(), stream);
        if (check.problem.empty() && check.sized && maxPixels < kMaxImagePixels &&
            check.width * check.height > maxPixels)
            check.problem = tooLarge(check.width, check.height);
        if (!check.problem.empty()) {
            reasons.Add(check.problem);
            return false;
        }
        std::string mended;
        // A PNG whose picture data is all there, and only its end is not,
        // is whole; it is decoded from a copy with an end.
        wxString endMissing;
        if (handler->GetType() == wxBITMAP_TYPE_PNG && !check.damage.empty()) {
            bool whole = false;
            if (Rewind(stream, start) && MendedPng(stream, mended, &whole) && whole) {
                check.damage.clear();
                endMissing = _("the PNG file ends after its picture data without the chunk that "
                               "ends it; the picture is whole");
            } else {
                mended.clear();
            }
        }
        // Damage the header walk sees is not decoded for nothing.
        if (!check.damage.empty() && !allowDamaged) {
            reasons.Add(check.damage);
            return false;
        }
        const bool gif = handler->GetType() == wxBITMAP_TYPE_GIF;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (gif && check.gif.Mended() && mended.empty() &&
                !MendedGif(stream, start, check.gif, mended))
                break;
            // A PNG cut short gives nothing through libpng; its picture data
            // as far as it goes does, from a copy made whole.
            if (handler->GetType() == wxBITMAP_TYPE_PNG && !check.damage.empty() &&
                mended.empty() && !(Rewind(stream, start) && MendedPng(stream, mended))) {
                reasons.Add(check.damage);
                return false;
            }
            wxMemoryInputStream mendedStream(mended.data(), mended.size());
            wxInputStream& source = mended.empty() ? stream : mendedStream;
            source.Reset();
            if (mended.empty() && start != wxInvalidOffset) source.SeekI(start);
            // A fresh image for every decoder: the loader reads its size
            // limits from the image's options, which must not carry over to
            // the next.
            image = wxImage();
            if (reduce && handler->GetType() == wxBITMAP_TYPE_JPEG && check.sized) {
                const TargetSize least = reduce(check.width, check.height);
                const int scale =
                    JpegReduction(check.width, check.height, least.width, least.height);
                if (scale > 1) AskForReducedJpeg(image, check.width, check.height, scale);
            }
            if (allowDamaged) AllowDamage(image);
            const bool jpeg = handler->GetType() == wxBITMAP_TYPE_JPEG;
            EndWatchingStream watched(source);
            bool loaded;
            wxArrayString printed;  // what the libraries wrote to standard error
            {
                LogCapture capture(log);
                OutputCapture output;
                loaded = image.LoadFile(jpeg ? watched : source, handler->GetType());
                output.Finish(printed);
            }
            // libjpeg printed its first warning only (and its end-of-file
            // one not at all): a JPEG that warned, or ended early, is read
            // once more for every warning, which replace what it printed.
            JpegWarnings warnings;
            if (jpeg && loaded && image.IsOk() && (!printed.empty() || watched.HitEnd()) &&
                Rewind(stream, start)) {
                warnings = ReadJpegWarnings(stream, OutputCapture::kMostLines);
                if (warnings.read) {
                    for (const wxString& line : printed)
                        if (warnings.messages.Index(line) == wxNOT_FOUND) warnings.messages.Add(line);
                    printed = warnings.messages;
                }
            }
            for (const wxString& line : printed) log.Add(line);
            if (loaded && image.IsOk()) {
                wxString damage = check.damage;
                if (damage.empty()) damage = TakeDamage(image);  // our own decoders'
                if (damage.empty())
                    damage = warnings.read ? warnings.damage
                                           : DamageInMessages(handler->GetType(), printed);
                if (damage.empty() && jpeg && watched.HitEnd())
                    damage = CutShortReason();
                if (!damage.empty() && !allowDamaged) {
                    image = wxImage();
                    reasons.Add(damage);
                    for (const wxString& message : log) reasons.Add(message);
                    return false;
                }
                if (gif) {
                    FillUndecoded(image, check.gif.decodedPixels, check.gif.interlaced);
                    PlaceOnScreen(image, check.gif);
                }
                MarkDamaged(image, damage);
                if (!sourceName.empty())
                    image.SetOption(wxIMAGE_OPTION_FILENAME, wxFileName(sourceName).GetName());
                if (check.gif.greyShades > 0)
                    reasons.Add(wxString::Format(_("the GIF file has no colour table; its picture "
                                                   "is read in %d shades of grey"),
                                                 std::min(check.gif.greyShades, 256)));
                if (!mended.empty() && !check.gif.laterProblem.empty())
                    reasons.Add(GifMendWarning(check.gif));
                if (!endMissing.empty()) reasons.Add(endMissing);
                for (const wxString& message : log) reasons.Add(message);
                if (header) *header = check;
                return true;
            }
            // An animation the decoder fails on for a reason the walk did not
            // foresee is tried once more as its first frame alone.
            if (!gif || !mended.empty() || check.gif.end <= 0) break;
            check.gif.laterProblem = _("a later frame cannot be decoded");
        }
        if (handler->GetType() == wxBITMAP_TYPE_GIF) {
            wxString failure;
            if (viaGiflib(failure)) return true;
        }
        // Like the toolkit, a file one decoder fails on is offered to the
        // next one that recognises it.
    }
    image = wxImage();
    // One reason of ours; the toolkit's messages follow it.
    // (what our own decoder found, when it was one of them)
    const wxString decoderProblem = TakeDecoderProblem();
    reasons.Add(!decoderProblem.empty() ? decoderProblem
                : recognised            ? _("cannot load the image")
                                        : _("cannot load the image: no image format recognises the data"));
    // Our decoders log their problem too ("PNM: ..."); it is the reason already.
    for (const wxString& message : log)
        if (decoderProblem.empty() || !message.EndsWith(": " + decoderProblem)) reasons.Add(message);
    return false;
}

bool ProbeImageHeader(wxInputStream& stream, HeaderCheck& header, wxArrayString& reasons) {
    wxArrayString log;
    RecognisingHandlers handlers(stream, log);
    if (wxImageHandler* handler = handlers.Next()) {
        header = CheckImageHeader(handler->GetType(), stream);
        handlers.Rewind();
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

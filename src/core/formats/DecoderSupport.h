// What the decoders of our own (TGA, DIB, PCX, PNM, TIFF) share: a buffered
// reader of the source stream that says when the file ends early, the
// allocation of the picture under the pixel limit, and the replacement of one
// of the toolkit's handlers by ours in its place among the handlers.
//
// Each decoder runs behind its format's header check (formats/ImageHeader),
// in the worker, like the toolkit's; they also check what they rely on
// themselves, so that a decoder called on its own cannot be led out of its
// buffers either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <wx/image.h>
#include <wx/stream.h>
#include <wx/string.h>

namespace mivora {

// Sequential reads through a window of 64 KiB, from the stream's current
// position. A read that the file cannot satisfy fails and leaves the reader
// at the end.
class ByteStream {
public:
    explicit ByteStream(wxInputStream& stream) : m_stream(stream) {}
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    // All `n` bytes, or false when the file ends first.
    bool Read(void* out, std::size_t n) { return ReadUpTo(out, n) == n; }
    // Up to `n` bytes; fewer only where the file ends. Returns how many.
    std::size_t ReadUpTo(void* out, std::size_t n);
    // The next byte, or -1 at the end of the file.
    int Get() {
        if (m_at == m_length && !Fill()) return -1;
        return m_buffer[m_at++];
    }
    bool Skip(std::size_t n);
    // Bytes read so far.
    unsigned long long Offset() const { return m_consumed + m_at; }

private:
    bool Fill();

    wxInputStream& m_stream;
    std::vector<unsigned char> m_buffer;
    std::size_t m_at = 0, m_length = 0;
    unsigned long long m_consumed = 0;
};

// The bytes from the stream's position to its end; -1 when unknown.
long long StreamBytesLeft(wxInputStream& stream);

// Creates `image` as a width x height picture (with an alpha plane when
// asked), or gives the reason it cannot be: a side of 0 or less, the pixel
// limit, no memory.
bool CreatePicture(wxImage& image, long long width, long long height, bool alpha,
                   wxString& problem);

// `value` of `bits` bits (1 to 32) scaled to 8 bits, rounded to nearest.
inline unsigned char ScaleToByte(std::uint32_t value, int bits) {
    if (bits == 8) return static_cast<unsigned char>(value);
    const std::uint64_t max = bits >= 32 ? 0xFFFFFFFFull : (1ull << bits) - 1;
    if (value > max) value = static_cast<std::uint32_t>(max);
    return static_cast<unsigned char>((value * 255ull + max / 2) / max);
}

// Puts `replacement` in the place of the registered handler of the same
// bitmap type (deleting that one), so that the order in which formats are
// recognised stays the toolkit's; without such a handler it is added at the
// end. Takes ownership. InitImageHandlers calls it for the rows that make a
// handler.
void ReplaceImageHandler(wxImageHandler* replacement);

// The reasons a decoder of ours gives: a variant it does not read, a file
// that contradicts itself (`what` says how, in the format's own terms), and
// one whose data ends before the picture does.
wxString Unsupported(const wxString& what);
wxString Damaged(const wxString& what);
wxString CutShort();

// Runs one of our decoders on `image`, which is emptied first: on failure
// it is left empty, the reason `decode` gave is kept for TakeDecoderProblem
// and, when `verbose`, logged as the toolkit logs its own ("FORMAT:
// reason").
bool RunDecoder(wxImage& image, const char* format, bool verbose,
                const std::function<bool(wxImage&, wxString&)>& decode);

// The reason the last of our decoders to fail on this thread gave, which
// the checked load makes the file's first reason; taking it clears it.
wxString TakeDecoderProblem();

// Puts `stream` back at `start` for the toolkit's decoder; false when it
// cannot go back.
bool Rewind(wxInputStream& stream, wxFileOffset start);

}  // namespace mivora

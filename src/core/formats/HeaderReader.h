// The reader the header checks walk a file's structure with, and the pieces
// of one family's check that another family's uses (an icon can hold a PNG).
// For the header checks' own files only.
#pragma once

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include <wx/stream.h>

#include "formats/HeaderCheck.h"

namespace mivora {

// Random access to a stream through a window of 64 KiB, so that walking a
// file's structure costs a few reads, not one per field. Offsets count from
// the position the stream had when the reader was made; the reader puts the
// stream back there when it goes away.
class HeaderReader {
public:
    explicit HeaderReader(wxInputStream& stream) : m_stream(stream) {
        m_stream.Reset();
        m_start = m_stream.TellI();
        if (m_start == wxInvalidOffset) m_start = 0;
        const wxFileOffset length = m_stream.GetLength();
        m_size = length == wxInvalidOffset ? LLONG_MAX : std::max<long long>(0, length - m_start);
    }
    ~HeaderReader() {
        m_stream.Reset();
        m_stream.SeekI(m_start);
    }
    HeaderReader(const HeaderReader&) = delete;
    HeaderReader& operator=(const HeaderReader&) = delete;

    long long Size() const { return m_size; }

    // All `n` bytes at `offset`, or false when the file ends first.
    bool Read(long long offset, void* out, std::size_t n) {
        if (offset < 0 || n > static_cast<std::size_t>(LLONG_MAX - offset)) return false;
        unsigned char* dst = static_cast<unsigned char*>(out);
        while (n > 0) {
            if (!Cover(offset)) return false;
            const std::size_t at = static_cast<std::size_t>(offset - m_windowStart);
            const std::size_t take = std::min(n, m_windowLength - at);
            std::memcpy(dst, m_window.data() + at, take);
            dst += take;
            offset += static_cast<long long>(take);
            n -= take;
        }
        return true;
    }
    // The byte at `offset`, or -1 past the end.
    int Byte(long long offset) {
        unsigned char b;
        return Read(offset, &b, 1) ? b : -1;
    }
    long long Le16(long long offset) { return Number(offset, 2, false); }
    long long Le32(long long offset) { return Number(offset, 4, false); }
    long long Be16(long long offset) { return Number(offset, 2, true); }
    long long Be32(long long offset) { return Number(offset, 4, true); }
    // A little-endian signed 32-bit field; false past the end.
    bool LeInt32(long long offset, long long& value) {
        const long long raw = Le32(offset);
        if (raw < 0) return false;
        value = raw >= 0x80000000LL ? raw - 0x100000000LL : raw;
        return true;
    }
    bool Matches(long long offset, const char* text, std::size_t n) {
        char buffer[16];
        return n <= sizeof buffer && Read(offset, buffer, n) && std::memcmp(buffer, text, n) == 0;
    }

private:
    // Unsigned big- or little-endian number of `n` bytes; -1 past the end.
    long long Number(long long offset, int n, bool bigEndian) {
        unsigned char b[4];
        if (!Read(offset, b, static_cast<std::size_t>(n))) return -1;
        long long value = 0;
        for (int i = 0; i < n; ++i) value = value << 8 | b[bigEndian ? i : n - 1 - i];
        return value;
    }
    bool Cover(long long offset) {
        if (m_windowLength > 0 && offset >= m_windowStart &&
            offset < m_windowStart + static_cast<long long>(m_windowLength))
            return true;
        if (offset >= m_size) return false;
        m_window.resize(1 << 16);
        m_stream.Reset();
        m_windowLength = 0;
        if (m_stream.SeekI(m_start + offset) == wxInvalidOffset) return false;
        m_stream.Read(m_window.data(), m_window.size());
        m_windowStart = offset;
        m_windowLength = m_stream.LastRead();
        return m_windowLength > 0;
    }

    wxInputStream& m_stream;
    wxFileOffset m_start = 0;
    long long m_size = 0;
    std::vector<unsigned char> m_window;
    long long m_windowStart = 0;
    std::size_t m_windowLength = 0;
};

// `check` on a reader of `stream`, which it puts back where it was: the
// header checks of formats/HeaderChecks.h are these over their walks.
inline HeaderCheck ReadHeader(wxInputStream& stream, HeaderCheck (*check)(HeaderReader& in)) {
    HeaderReader in(stream);
    return check(in);
}

// The PNG at `at` (0: the file; an icon's image elsewhere): the size its
// IHDR chunk states.
HeaderCheck CheckPngAt(HeaderReader& in, long long at);
// Where libpng stops reading a PNG at `at` that it loads: it reads the
// signature, then chunk after chunk (length, type, data and CRC, whole
// whatever the chunk holds) up to and including "IEND"; a PNG that runs on
// past the file's end stops there. -1 for a chunk length that libpng
// refuses.
long long PngEnd(HeaderReader& in, long long at);

}  // namespace mivora

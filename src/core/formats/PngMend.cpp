/*
 * Rebuilds a PNG whose picture data is cut short or damaged. MendedPng reads the IHDR, uses
 * PngDataSize to find how many bytes of filtered rows the picture needs, keeps each whole chunk
 * that comes before the data, and streams the IDAT contents through a Recompressor. The
 * Recompressor inflates at most that many bytes and deflates them again as they arrive. Finish
 * pads any missing data with zeros and writes fresh IDAT chunks, and an IEND closes the result;
 * chunks after the data are dropped.
 */
#include "formats/PngMend.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <zlib.h>

namespace mivora {

namespace {

// The size of the stack buffers for inflate and deflate output and of the zero padding: 64 KiB.
constexpr std::size_t kPiece = 1 << 16;
// The data of each IDAT chunk written.
constexpr std::size_t kChunk = 1 << 20;

// Up to `n` bytes from the stream; fewer only where the file ends.
std::size_t ReadUpTo(wxInputStream& stream, unsigned char* out, std::size_t n) {
    std::size_t got = 0;
    // Stops on a stream error or a read of zero bytes, so the count is only what actually arrived.
    while (got < n && stream.IsOk()) {
        stream.Read(out + got, n - got);
        if (stream.LastRead() == 0) break;
        got += stream.LastRead();
    }
    return got;
}

std::uint32_t Be32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

void PutBe32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
}

// Appends a chunk of `type` holding `data` (with its CRC) to `out`.
void AppendChunk(std::string& out, const char* type, const unsigned char* data, std::size_t size) {
    PutBe32(out, static_cast<std::uint32_t>(size));
    const std::size_t typeAt = out.size();
    out.append(type, 4);
    out.append(reinterpret_cast<const char*>(data), size);
    // A chunk's CRC covers its type and data but not its length, so it starts at `typeAt`.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + typeAt),
                            static_cast<uInt>(4 + size));
    PutBe32(out, static_cast<std::uint32_t>(crc));
}

// The picture data decompressed from the file's IDAT bytes as they come,
// up to the size the header gives, and compressed again into IDAT chunks.
class Recompressor {
public:
    // `m_left` counts the decompressed bytes still expected.
    explicit Recompressor(unsigned long long expected) : m_left(expected) {
        m_inflateOk = inflateInit(&m_in) == Z_OK;
        m_deflateOk = deflateInit(&m_out, Z_BEST_SPEED) == Z_OK;
    }
    ~Recompressor() {
        if (m_inflateOk) inflateEnd(&m_in);
        if (m_deflateOk) deflateEnd(&m_out);
    }
    Recompressor(const Recompressor&) = delete;
    Recompressor& operator=(const Recompressor&) = delete;

    bool Ok() const { return m_inflateOk && m_deflateOk; }

    // Compressed picture data from the file; what follows an error in it,
    // or the end of its stream, is not used.
    void Feed(const unsigned char* data, std::size_t size) {
        // Once the zlib stream has ended or enough data has arrived, any further input is ignored.
        if (m_ended || m_left == 0) return;
        m_in.next_in = const_cast<Bytef*>(data);
        m_in.avail_in = static_cast<uInt>(size);
        unsigned char raw[kPiece];
        while (m_in.avail_in > 0 && m_left > 0) {
            m_in.next_out = raw;
            // Capping the output at m_left keeps inflate from producing past the expected size:
            // with 1000 bytes left, at most 1000 are produced.
            m_in.avail_out = static_cast<uInt>(std::min<unsigned long long>(sizeof raw, m_left));
            const int status = inflate(&m_in, Z_NO_FLUSH);
            const std::size_t produced = static_cast<std::size_t>(m_in.next_out - raw);
            m_decompressed += produced;
            // Each piece goes straight to deflate, so only compressed data is held in memory.
            Compress(raw, produced);
            // Output produced before an error or before the stream's end has already been kept;
            // nothing after that point is used.
            if (status == Z_STREAM_END || (status != Z_OK && status != Z_BUF_ERROR)) {
                m_ended = true;
                return;
            }
            // inflate made no progress, so this returns rather than loop, and waits for the next
            // Feed.
            if (status == Z_BUF_ERROR && produced == 0) return;
        }
    }

    // Bytes of picture data decompressed so far.
    unsigned long long Decompressed() const { return m_decompressed; }

    // Pads the data with zero bytes to the expected size and appends the
    // IDAT chunks to `png`.
    void Finish(std::string& png) {
        // Rows that fall wholly in the padding have filter byte 0 and zero samples.
        static const unsigned char zeros[kPiece] = {};
        while (m_left > 0)
            Compress(zeros, static_cast<std::size_t>(std::min<unsigned long long>(kPiece, m_left)));
        // Z_FINISH flushes the remaining output and ends the zlib stream.
        Deflate(nullptr, 0, Z_FINISH);
        // Splits the data into IDAT chunks of at most 1 MiB: 2.5 MiB becomes chunks of 1, 1 and
        // 0.5 MiB.
        for (std::size_t at = 0; at < m_data.size(); at += kChunk)
            AppendChunk(png, "IDAT", reinterpret_cast<const unsigned char*>(m_data.data() + at),
                        std::min(m_data.size() - at, kChunk));
    }

private:
    void Compress(const unsigned char* data, std::size_t size) {
        // Clamping keeps m_left from wrapping below zero when the data runs past the expected
        // size.
        m_left -= std::min<unsigned long long>(m_left, size);
        Deflate(data, size, Z_NO_FLUSH);
    }
    void Deflate(const unsigned char* data, std::size_t size, int flush) {
        m_out.next_in = const_cast<Bytef*>(data);
        m_out.avail_in = static_cast<uInt>(size);
        unsigned char piece[kPiece];
        int status;
        do {
            m_out.next_out = piece;
            m_out.avail_out = sizeof piece;
            status = deflate(&m_out, flush);
            m_data.append(reinterpret_cast<const char*>(piece),
                          static_cast<std::size_t>(m_out.next_out - piece));
        } while (m_out.avail_out == 0 || (flush == Z_FINISH && status == Z_OK));
    }
    z_stream m_in{}, m_out{};
    bool m_inflateOk = false, m_deflateOk = false, m_ended = false;
    unsigned long long m_left, m_decompressed = 0;
    std::string m_data;  // compressed, not yet in a chunk
};

}  // namespace

// Returns -1 for an unknown colour type, a depth that type does not allow, or an empty side. Each
// row is one filter byte plus its packed samples: 10 pixels of 8-bit RGB give 1 + 30 = 31 bytes.
long long PngDataSize(long long width, long long height, int bitDepth, int colourType,
                      bool interlaced) {
    int channels;
    switch (colourType) {
        case 0: channels = 1; break;
        case 2: channels = 3; break;
        case 3: channels = 1; break;
        case 4: channels = 2; break;
        case 6: channels = 4; break;
        default: return -1;
    }
    const bool depthOk = colourType == 0   ? bitDepth == 1 || bitDepth == 2 || bitDepth == 4 ||
                                                 bitDepth == 8 || bitDepth == 16
                         : colourType == 3 ? bitDepth == 1 || bitDepth == 2 || bitDepth == 4 ||
                                                 bitDepth == 8
                                           : bitDepth == 8 || bitDepth == 16;
    if (!depthOk || width <= 0 || height <= 0) return -1;
    const long long bitsPerPixel = static_cast<long long>(channels) * bitDepth;
    auto rows = [&](long long w, long long h) {
        return w > 0 && h > 0 ? h * (1 + (w * bitsPerPixel + 7) / 8) : 0;
    };
    if (!interlaced) return rows(width, height);
    // Adam7: each pass's first column and row, and its steps.
    static const int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                      {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    long long total = 0;
    for (const auto& p : kPasses)
        total += rows((width - p[0] + p[2] - 1) / p[2], (height - p[1] + p[3] - 1) / p[3]);
    return total;
}

bool MendedPng(wxInputStream& stream, std::string& bytes, bool* whole) {
    bytes.clear();
    if (whole) *whole = false;
    // An 8-byte signature, then the IHDR's length and type, its 13 data bytes and its CRC.
    unsigned char head[8 + 8 + 13 + 4];
    if (ReadUpTo(stream, head, sizeof head) != sizeof head || Be32(head + 8) != 13 ||
        std::memcmp(head + 12, "IHDR", 4) != 0)
        return false;
    const unsigned char* ihdr = head + 16;
    // The IHDR holds width and height at offsets 0 and 4, bit depth at 8, colour type at 9 and
    // interlace method at 12.
    const long long size = PngDataSize(Be32(ihdr), Be32(ihdr + 4), ihdr[8], ihdr[9], ihdr[12] == 1);
    if (size <= 0) return false;
    // The signature and IHDR are copied unchanged, CRC included.
    bytes.assign(reinterpret_cast<const char*>(head), sizeof head);

    Recompressor data(static_cast<unsigned long long>(size));
    if (!data.Ok()) return false;
    std::vector<unsigned char> piece(kPiece);
    bool inData = false;
    for (;;) {
        unsigned char chunk[8];
        if (ReadUpTo(stream, chunk, 8) != 8) break;
        const std::uint32_t length = Be32(chunk);
        const bool idat = std::memcmp(chunk + 4, "IDAT", 4) == 0;
        // The chunks after the picture data are not needed for it.
        if (inData && !idat) break;
        // PNG chunk lengths are at most 2^31 - 1, so a larger one stops the reading.
        if (length > 0x7FFFFFFFu) break;
        if (idat) {
            inData = true;
            std::uint32_t left = length;
            // Starting `got` at 1 makes the loop run at least once.
            std::size_t got = 1;
            while (left > 0 && got > 0) {
                got = ReadUpTo(stream, piece.data(), std::min<std::size_t>(left, kPiece));
                data.Feed(piece.data(), got);
                left -= static_cast<std::uint32_t>(got);
            }
            // The IDAT's CRC is read and discarded, because the data goes into new chunks with new
            // CRCs.
            if (left > 0 || ReadUpTo(stream, chunk, 4) != 4) break;  // the file ends in it
            continue;
        }
        // A chunk before the picture data, kept whole with its CRC, or
        // not at all when the file ends inside it.
        const std::size_t at = bytes.size();
        bytes.append(reinterpret_cast<const char*>(chunk), 8);
        unsigned long long left = static_cast<unsigned long long>(length) + 4;
        while (left > 0) {
            const std::size_t got = ReadUpTo(
                stream, piece.data(), static_cast<std::size_t>(std::min<unsigned long long>(left, kPiece)));
            if (got == 0) break;
            bytes.append(reinterpret_cast<const char*>(piece.data()), got);
            left -= got;
        }
        if (left > 0) {
            // Removes the partly read chunk, so only whole chunks are kept.
            bytes.resize(at);
            break;
        }
    }
    // With no picture data at all, there is nothing to mend and `bytes` is left empty.
    if (data.Decompressed() == 0) {
        bytes.clear();
        return false;
    }
    // Decompressed() can only reach the expected size, never pass it, because Feed caps inflate's
    // output.
    if (whole) *whole = data.Decompressed() >= static_cast<unsigned long long>(size);
    data.Finish(bytes);
    static const unsigned char kNothing[1] = {};
    AppendChunk(bytes, "IEND", kNothing, 0);
    return true;
}

}  // namespace mivora

#include "formats/PngWriter.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <zlib.h>

namespace mivora {

namespace {

using Bytes = std::vector<std::uint8_t>;

// A band holds about this many bytes of filtered rows: a 2560-pixel-wide
// photograph has 11 of them, enough for the threads of a machine.
constexpr std::size_t kBandBytes = std::size_t{1} << 20;
// Bands whose streams come to less than this on average are given up for a
// single stream: a band costs its stream up to about 150 bytes, while its
// IDAT chunks save 12 bytes in every 8 KiB against libpng's.
constexpr std::size_t kLeastBandOutput = std::size_t{256} << 10;
constexpr std::size_t kWindowBytes = 32768;  // deflate's window
// The picture data is cut into IDAT chunks of at most this many bytes
// (libpng's are 8 KiB, 12 bytes of chunk frame each).
constexpr std::size_t kIdatBytes = std::size_t{1} << 18;
constexpr int kDefaultLevel = 6;  // zlib's default, which the toolkit's saver leaves

std::atomic<unsigned> g_threads{1};

void PutBig32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

class ChunkWriter {
public:
    explicit ChunkWriter(wxOutputStream& out) : m_out(out) {}

    void Write(const std::uint8_t* data, std::size_t size) {
        m_out.Write(data, size);
        if (m_out.LastWrite() != size) m_failed = true;
    }

    void Chunk(const char type[4], const std::uint8_t* data, std::size_t size) {
        std::uint8_t head[8];
        PutBig32(head, static_cast<std::uint32_t>(size));
        std::memcpy(head + 4, type, 4);
        uLong crc = crc32(0, head + 4, 4);
        if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
        std::uint8_t tail[4];
        PutBig32(tail, static_cast<std::uint32_t>(crc));
        Write(head, 8);
        if (size > 0) Write(data, size);
        Write(tail, 4);
    }

    // The zlib stream, cut into IDAT chunks as it comes.
    void Picture(const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const std::size_t take = std::min(size, kIdatBytes - m_idat.size());
            m_idat.insert(m_idat.end(), data, data + take);
            data += take;
            size -= take;
            if (m_idat.size() == kIdatBytes) FlushPicture();
        }
    }

    void FlushPicture() {
        if (m_idat.empty()) return;
        Chunk("IDAT", m_idat.data(), m_idat.size());
        m_idat.clear();
    }

    bool Failed() const { return m_failed; }

private:
    wxOutputStream& m_out;
    Bytes m_idat;
    bool m_failed = false;
};

// The signed size of a filtered byte, as libpng's heuristic weighs it.
inline unsigned Weight(std::uint8_t v) { return v < 128 ? v : 256u - v; }

inline std::uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    if (pb <= pc) return static_cast<std::uint8_t>(b);
    return static_cast<std::uint8_t>(c);
}

// Filters one row of `size` bytes (`prior` the row above, zeros for the
// first) into `out`: its filter byte, then the row, with the filter of the
// five whose output has the smallest sum of signed sizes, the first of
// equals (libpng's adaptive choice).
void FilterRow(const std::uint8_t* row, const std::uint8_t* prior, std::size_t size, unsigned bpp,
               std::uint8_t* out, std::uint8_t* trial[4]) {
    unsigned best = 0;
    unsigned long bestSum = 0;
    for (std::size_t i = 0; i < size; ++i) bestSum += Weight(row[i]);
    std::uint8_t* sub = trial[0];
    std::uint8_t* up = trial[1];
    std::uint8_t* avg = trial[2];
    std::uint8_t* paeth = trial[3];
    unsigned long sums[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < bpp && i < size; ++i) {
        sub[i] = row[i];
        up[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
        avg[i] = static_cast<std::uint8_t>(row[i] - (prior[i] >> 1));
        paeth[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
    }
    for (std::size_t i = bpp; i < size; ++i) {
        sub[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
        up[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
        avg[i] = static_cast<std::uint8_t>(row[i] - ((row[i - bpp] + prior[i]) >> 1));
        paeth[i] = static_cast<std::uint8_t>(row[i] - Paeth(row[i - bpp], prior[i], prior[i - bpp]));
    }
    for (unsigned f = 0; f < 4; ++f) {
        unsigned long sum = 0;
        for (std::size_t i = 0; i < size; ++i) sum += Weight(trial[f][i]);
        sums[f] = sum;
    }
    for (unsigned f = 0; f < 4; ++f)
        if (sums[f] < bestSum) {
            bestSum = sums[f];
            best = f + 1;
        }
    out[0] = static_cast<std::uint8_t>(best);
    std::memcpy(out + 1, best == 0 ? row : trial[best - 1], size);
}

// One band of rows, filtered and compressed alone.
struct Band {
    int firstRow = 0;
    int rows = 0;
    Bytes deflated;
    std::uint32_t adler = 1;
    std::size_t filteredSize = 0;
    bool ok = false;
};

struct Picture {
    const wxImage* image;
    int width, height;
    unsigned channels;  // 3 or 4
    bool mask;
    std::uint8_t maskRed, maskGreen, maskBlue;
};

// The bytes of row `y` as the PNG holds them: RGB, or RGBA with the alpha
// plane (opaque without one) and the mask colour transparent.
const std::uint8_t* RowBytes(const Picture& picture, int y, Bytes& buffer) {
    const std::uint8_t* rgb =
        picture.image->GetData() + static_cast<std::size_t>(y) * picture.width * 3;
    if (picture.channels == 3) return rgb;
    const std::uint8_t* alpha = picture.image->GetAlpha();
    if (alpha) alpha += static_cast<std::size_t>(y) * picture.width;
    buffer.resize(static_cast<std::size_t>(picture.width) * 4);
    std::uint8_t* out = buffer.data();
    for (int x = 0; x < picture.width; ++x, rgb += 3, out += 4) {
        out[0] = rgb[0];
        out[1] = rgb[1];
        out[2] = rgb[2];
        std::uint8_t a = alpha ? alpha[x] : 255;
        if (picture.mask && rgb[0] == picture.maskRed && rgb[1] == picture.maskGreen &&
            rgb[2] == picture.maskBlue)
            a = 0;
        out[3] = a;
    }
    return buffer.data();
}

// Filters rows `first` ... `first + count - 1` into `out` (`count` times the
// filtered row's size).
void FilterRows(const Picture& picture, int first, int count, std::uint8_t* out) {
    const std::size_t rowSize = static_cast<std::size_t>(picture.width) * picture.channels;
    Bytes trialStore(rowSize * 4), priorBuffer, rowBuffer;
    std::uint8_t* trial[4];
    for (unsigned f = 0; f < 4; ++f) trial[f] = trialStore.data() + f * rowSize;
    const Bytes zeros(first == 0 ? rowSize : 0, 0);
    const std::uint8_t* prior = first == 0 ? zeros.data() : RowBytes(picture, first - 1, priorBuffer);
    for (int k = 0; k < count; ++k) {
        const std::uint8_t* row = RowBytes(picture, first + k, rowBuffer);
        FilterRow(row, prior, rowSize, picture.channels, out + k * (rowSize + 1), trial);
        // The row kept as the next one's prior (RGBA rows live in a buffer).
        if (picture.channels == 4) {
            priorBuffer.swap(rowBuffer);
            prior = priorBuffer.data();
        } else {
            prior = row;
        }
    }
}

// A band's deflate stream, as the one stream of the whole picture would
// have it: the band's rows compressed with the 32 KiB before them as the
// dictionary (the window a single stream would see), and ended, unless it is
// the last, with a sync flush (an empty stored block) so that the next
// band's stream follows on at a byte boundary. This costs the single stream
// a block header and 5 bytes a band.
void CompressBand(const Picture& picture, int level, bool last, Band& band) {
    const std::size_t filteredRow = static_cast<std::size_t>(picture.width) * picture.channels + 1;
    Bytes filtered(filteredRow * band.rows);
    FilterRows(picture, band.firstRow, band.rows, filtered.data());
    Bytes dictionary;
    if (band.firstRow > 0) {
        const int before = static_cast<int>(std::min<std::size_t>(
            band.firstRow, (kWindowBytes + filteredRow - 1) / filteredRow));
        dictionary.resize(filteredRow * before);
        FilterRows(picture, band.firstRow - before, before, dictionary.data());
        if (dictionary.size() > kWindowBytes)
            dictionary.erase(dictionary.begin(), dictionary.end() - kWindowBytes);
    }
    z_stream z{};
    // zlib's defaults as libpng sets them for filtered rows.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) return;
    bool ok = dictionary.empty() ||
              deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size())) ==
                  Z_OK;
    band.deflated.resize(deflateBound(&z, filtered.size()) + 16);
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(filtered.size());
    z.next_out = band.deflated.data();
    z.avail_out = static_cast<uInt>(band.deflated.size());
    const int rc = ok ? deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH) : Z_STREAM_ERROR;
    ok = (last ? rc == Z_STREAM_END : rc == Z_OK) && z.avail_in == 0;
    band.deflated.resize(z.total_out);
    band.deflated.shrink_to_fit();
    deflateEnd(&z);
    band.adler = adler32(1, filtered.data(), static_cast<uInt>(filtered.size()));
    band.filteredSize = filtered.size();
    band.ok = ok;
}

// The whole picture as one stream, filtered and compressed a band's rows at
// a time, as libpng streams it.
bool CompressWhole(const Picture& picture, int level, int rowsPerBand, Band& whole) {
    const std::size_t filteredRow = static_cast<std::size_t>(picture.width) * picture.channels + 1;
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) return false;
    Bytes filtered, chunk(std::size_t{1} << 16);
    whole = Band();
    whole.rows = picture.height;
    bool ok = true;
    for (int y = 0; ok && y < picture.height; y += rowsPerBand) {
        const int rows = std::min(rowsPerBand, picture.height - y);
        const bool last = y + rows == picture.height;
        filtered.resize(filteredRow * rows);
        FilterRows(picture, y, rows, filtered.data());
        whole.adler = static_cast<std::uint32_t>(
            adler32(whole.adler, filtered.data(), static_cast<uInt>(filtered.size())));
        whole.filteredSize += filtered.size();
        z.next_in = filtered.data();
        z.avail_in = static_cast<uInt>(filtered.size());
        int rc;
        do {
            z.next_out = chunk.data();
            z.avail_out = static_cast<uInt>(chunk.size());
            rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            whole.deflated.insert(whole.deflated.end(), chunk.data(),
                                  chunk.data() + (chunk.size() - z.avail_out));
        } while (rc == Z_OK && (z.avail_out == 0 || (last && rc != Z_STREAM_END)));
        ok = (last ? rc == Z_STREAM_END : rc == Z_OK || rc == Z_BUF_ERROR) && z.avail_in == 0;
    }
    deflateEnd(&z);
    whole.ok = ok;
    return ok;
}

// The bands of a picture, `rowsPerBand` rows each, compressed on up to
// `threads` threads.
bool CompressBands(const Picture& picture, int level, int rowsPerBand, unsigned threads,
                   std::vector<Band>& bands) {
    bands.clear();
    for (int y = 0; y < picture.height; y += rowsPerBand) {
        Band band;
        band.firstRow = y;
        band.rows = std::min(rowsPerBand, picture.height - y);
        bands.push_back(std::move(band));
    }
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, bands.size()));
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t k; (k = next++) < bands.size();)
            CompressBand(picture, level, k + 1 == bands.size(), bands[k]);
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers) helper.join();
    return std::all_of(bands.begin(), bands.end(), [](const Band& band) { return band.ok; });
}

}  // namespace

void SetPngThreads(unsigned threads) { g_threads = std::max(1u, threads); }
unsigned PngThreads() { return g_threads; }

bool OwnPngWriterTakes(const wxImage& image) {
    if (!image.IsOk()) return false;
#if wxUSE_PALETTE
    if (image.HasPalette()) return false;
#endif
    for (const wxChar* option :
         {wxIMAGE_OPTION_PNG_FORMAT, wxIMAGE_OPTION_PNG_BITDEPTH, wxIMAGE_OPTION_PNG_FILTER,
          wxIMAGE_OPTION_PNG_COMPRESSION_MEM_LEVEL, wxIMAGE_OPTION_PNG_COMPRESSION_STRATEGY,
          wxIMAGE_OPTION_PNG_COMPRESSION_BUFFER_SIZE})
        if (image.HasOption(option)) return false;
    return true;
}

bool WritePng(const wxImage& image, const PngWriteOptions& options, wxOutputStream& out,
              wxString& error) {
    if (!image.IsOk() || image.GetWidth() <= 0 || image.GetHeight() <= 0) {
        error = "no image to encode";
        return false;
    }
    Picture picture{&image, image.GetWidth(), image.GetHeight(), 3, image.HasMask(), 0, 0, 0};
    if (image.HasAlpha() || picture.mask) picture.channels = 4;
    if (picture.mask) {
        picture.maskRed = image.GetMaskRed();
        picture.maskGreen = image.GetMaskGreen();
        picture.maskBlue = image.GetMaskBlue();
    }
    const int level = options.level >= 0 && options.level <= 9 ? options.level : kDefaultLevel;

    // The bands, from the picture's size alone.
    const std::size_t filteredRow = static_cast<std::size_t>(picture.width) * picture.channels + 1;
    const int rowsPerBand = static_cast<int>(
        std::min<std::size_t>(picture.height, std::max<std::size_t>(
                                                  1, (kBandBytes + filteredRow - 1) / filteredRow)));
    std::vector<Band> bands;
    if (!CompressBands(picture, level, rowsPerBand,
                       options.threads ? options.threads : PngThreads(), bands)) {
        error = "cannot compress the picture data";
        return false;
    }
    // A picture that compresses so well that the bands' few bytes each
    // would weigh is compressed as one stream instead, the stream libpng
    // makes.
    std::size_t compressed = 0;
    for (const Band& band : bands) compressed += band.deflated.size();
    if (bands.size() > 1 && compressed < bands.size() * kLeastBandOutput) {
        bands.resize(1);
        if (!CompressWhole(picture, level, rowsPerBand, bands.front())) {
            error = "cannot compress the picture data";
            return false;
        }
    }

    ChunkWriter chunks(out);
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunks.Write(signature, sizeof signature);
    std::uint8_t header[13];
    PutBig32(header, static_cast<std::uint32_t>(picture.width));
    PutBig32(header + 4, static_cast<std::uint32_t>(picture.height));
    header[8] = 8;                                   // bits a sample
    header[9] = picture.channels == 4 ? 6 : 2;       // RGBA or RGB
    header[10] = header[11] = header[12] = 0;        // deflate, adaptive filters, no interlace
    chunks.Chunk("IHDR", header, sizeof header);
    // As the toolkit's saver writes them: every sample significant, and the
    // resolution in dots a metre.
    const std::uint8_t significant[4] = {8, 8, 8, 8};
    chunks.Chunk("sBIT", significant, picture.channels);
    if (options.dpi > 0) {
        const auto perMetre = static_cast<std::uint32_t>(static_cast<int>(options.dpi * (10000.0 / 254)));
        std::uint8_t phys[9];
        PutBig32(phys, perMetre);
        PutBig32(phys + 4, perMetre);
        phys[8] = 1;  // metres
        chunks.Chunk("pHYs", phys, sizeof phys);
    }
    // The zlib stream: its header (the level's hint as zlib writes it), the
    // bands' deflate streams one after the other, the Adler-32 of them all.
    const std::uint8_t zlibHeader[2] = {0x78, static_cast<std::uint8_t>(level < 2 ? 0x01
                                                                        : level < 6 ? 0x5E
                                                                        : level == 6 ? 0x9C
                                                                                     : 0xDA)};
    chunks.Picture(zlibHeader, 2);
    uLong adler = 1;
    for (const Band& band : bands) {
        chunks.Picture(band.deflated.data(), band.deflated.size());
        adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filteredSize));
    }
    std::uint8_t trailer[4];
    PutBig32(trailer, static_cast<std::uint32_t>(adler));
    chunks.Picture(trailer, 4);
    chunks.FlushPicture();
    chunks.Chunk("IEND", nullptr, 0);
    if (chunks.Failed()) {
        error = "cannot write the encoded bytes";
        return false;
    }
    return true;
}

}  // namespace mivora

/*
 * Helpers shared by the container codecs. Peek and ReadWhole read from a wxInputStream and then
 * seek it back, so a later decoder starts where the stream started. ToImage and Interleaved
 * convert between interleaved 8-bit rows and wxImage's separate RGB and alpha planes. IntOption
 * and ExifFrom turn save options and EXIF blocks into the form the libraries take.
 */
#include "formats/CodecSupport.h"

#include <algorithm>
#include <cstring>

#include <wx/intl.h>

#include "pixels/ScaleSmooth.h"

namespace mivora::codec {

std::string Peek(wxInputStream& stream, std::size_t n) {
    std::string bytes(n, '\0');
    stream.Read(&bytes[0], n);
    // A stream that ends early gives fewer than n bytes.
    bytes.resize(stream.LastRead());
    // Reading to the end leaves the stream in an end or error state, which is cleared so that the
    // seek back can work.
    stream.Reset();
    // Seeks back by the bytes actually read, relative to where reading stopped.
    stream.SeekI(-static_cast<wxFileOffset>(bytes.size()), wxFromCurrent);
    return bytes;
}

bool ReadWhole(wxInputStream& stream, std::string& bytes, wxString& problem) {
    const wxFileOffset start = stream.TellI();
    const wxFileOffset length = stream.GetLength();
    // When the position and length are known, an oversized file is refused before anything is
    // read, and the buffer is reserved once.
    if (start != wxInvalidOffset && length != wxInvalidOffset) {
        if (length - start > kMaxContainerFileBytes) {
            problem = wxString::Format(_("the file is larger than %lld MiB"),
                                       kMaxContainerFileBytes >> 20);
            return false;
        }
        // The clamp to 0 covers a position past the stated length.
        bytes.reserve(static_cast<std::size_t>(std::max<wxFileOffset>(0, length - start)));
    }
    char buffer[65536];
    while (true) {
        stream.Read(buffer, sizeof buffer);
        const std::size_t got = stream.LastRead();
        if (got == 0) break;
        // This check covers streams without a length. It runs before appending, so bytes never
        // exceed the bound; the message shows 1 GiB >> 20 = 1024 MiB.
        if (bytes.size() + got > static_cast<std::size_t>(kMaxContainerFileBytes)) {
            problem = wxString::Format(_("the file is larger than %lld MiB"),
                                       kMaxContainerFileBytes >> 20);
            return false;
        }
        bytes.append(buffer, got);
    }
    // Only a stream that reported a position is put back.
    if (start != wxInvalidOffset) {
        stream.Reset();
        stream.SeekI(start);
    }
    return true;
}

bool ToImage(const Byte* pixels, int width, int height, std::size_t stride, bool alpha,
             wxImage& image) {
    // The data is not cleared, since every byte is written below.
    if (!image.Create(width, height, false)) return false;
    Byte* rgb = image.GetData();
    Byte* a = nullptr;
    if (alpha) {
        image.SetAlpha();
        a = image.GetAlpha();
    }
    const int channels = alpha ? 4 : 3;
    for (int y = 0; y < height; ++y) {
        const Byte* row = pixels + static_cast<std::size_t>(y) * stride;
        // Rows are read at `stride`, which may exceed width x 3 with padding, so each row is
        // copied separately.
        if (!alpha) {
            std::memcpy(rgb + static_cast<std::size_t>(y) * width * 3, row,
                        static_cast<std::size_t>(width) * 3);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const Byte* p = row + static_cast<std::size_t>(x) * channels;
            Byte* q = rgb + (static_cast<std::size_t>(y) * width + x) * 3;
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
            a[static_cast<std::size_t>(y) * width + x] = p[3];
        }
    }
    return true;
}

std::vector<Byte> Interleaved(const wxImage& source, bool& alpha) {
    wxImage image = source;
    if (image.HasMask()) {
        // The mask is turned into alpha on a separate copy, so the caller's source keeps its mask.
        image = source.Copy();
        MaskIntoAlpha(image);
    }
    alpha = image.HasAlpha();
    const std::size_t pixels = static_cast<std::size_t>(image.GetWidth()) * image.GetHeight();
    const Byte* rgb = image.GetData();
    if (!alpha) return std::vector<Byte>(rgb, rgb + pixels * 3);
    const Byte* a = image.GetAlpha();
    std::vector<Byte> out(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        out[4 * i] = rgb[3 * i];
        out[4 * i + 1] = rgb[3 * i + 1];
        out[4 * i + 2] = rgb[3 * i + 2];
        out[4 * i + 3] = a[i];
    }
    return out;
}

int IntOption(const wxImage& image, const char* name, int lo, int hi) {
    if (!image.HasOption(name)) return 0;
    const int value = image.GetOptionInt(name);
    // A value out of range counts as unset and gives 0.
    return value >= lo && value <= hi ? value : 0;
}

std::string ExifFrom(const Byte* p, std::size_t n) {
    // The prefix is dropped only when present; other blocks pass through unchanged.
    if (n >= 6 && std::memcmp(p, "Exif\0\0", 6) == 0) {
        p += 6;
        n -= 6;
    }
    return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace mivora::codec

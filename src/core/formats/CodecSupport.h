// What our own codecs (formats/WebpFormat.cpp, formats/HeifFormat.cpp) share:
// reading a container whole within a bound, and moving pixels between the
// libraries' interleaved rows and wxImage's planes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/stream.h>
#include <wx/string.h>

namespace mivora {

// A HEIF or WebP file is read into memory whole before it is parsed; larger
// files are refused.
inline constexpr long long kMaxContainerFileBytes = 1LL << 30;

namespace codec {

using Byte = unsigned char;

inline std::uint32_t Le32(const Byte* p) {
    return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint32_t Be32(const Byte* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// The first `n` bytes of `stream` (fewer when it ends first), the stream put
// back where it was.
std::string Peek(wxInputStream& stream, std::size_t n);

// The rest of `stream`, at most kMaxContainerFileBytes; false (with `problem`)
// when there is more. The stream is put back where it was when it can seek.
bool ReadWhole(wxInputStream& stream, std::string& bytes, wxString& problem);

// Copies interleaved 8-bit RGB or RGBA rows into a new image.
bool ToImage(const Byte* pixels, int width, int height, std::size_t stride, bool alpha,
             wxImage& image);

// The pixels of `source` as interleaved RGB or RGBA (a mask becomes alpha).
std::vector<Byte> Interleaved(const wxImage& source, bool& alpha);

// The integer save option `name` of `image` when it is set and within
// [lo, hi]; 0 otherwise (the library's default).
int IntOption(const wxImage& image, const char* name, int lo, int hi);

// An EXIF block as a TIFF structure: containers may keep the JPEG segment's
// "Exif\0\0" in front of it.
std::string ExifFrom(const Byte* p, std::size_t n);

}  // namespace codec
}  // namespace mivora

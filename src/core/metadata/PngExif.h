// The EXIF of a PNG's eXIf chunk. The chunk holds a TIFF structure; some
// writers put the "Exif\0\0" that starts a JPEG's APP1 segment before it,
// which other readers skip, and so does this one.
#pragma once

#include <cstddef>
#include <cstring>

namespace mivora {

// Where the TIFF structure of an eXIf chunk of `size` bytes at `data` starts.
inline std::size_t PngExifStart(const unsigned char* data, std::size_t size) {
    static const char kJpegPrefix[6] = {'E', 'x', 'i', 'f', '\0', '\0'};
    return size > sizeof kJpegPrefix && std::memcmp(data, kJpegPrefix, sizeof kJpegPrefix) == 0
               ? sizeof kJpegPrefix
               : 0;
}

}  // namespace mivora

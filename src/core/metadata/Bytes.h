// Runs of bytes inside a buffer and their big-endian numbers, as the
// metadata code of every format reads and writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace mivora::metadata_io {

using Byte = unsigned char;

// A run of bytes inside a buffer that outlives it.
struct Span {
    const Byte* data = nullptr;
    std::size_t size = 0;
    bool empty() const { return size == 0; }
};

inline std::uint32_t Be16(const Byte* p) { return static_cast<std::uint32_t>(p[0]) << 8 | p[1]; }
inline std::uint32_t Be32(const Byte* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
inline void PutBe16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v >> 8 & 0xFF);
    s += static_cast<char>(v & 0xFF);
}
inline void PutBe32(std::string& s, std::uint32_t v) {
    PutBe16(s, v >> 16);
    PutBe16(s, v & 0xFFFF);
}

inline bool StartsWith(Span s, const char* prefix, std::size_t n) {
    return s.size >= n && std::memcmp(s.data, prefix, n) == 0;
}
inline std::string ToString(Span s) { return std::string(reinterpret_cast<const char*>(s.data), s.size); }

}  // namespace mivora::metadata_io

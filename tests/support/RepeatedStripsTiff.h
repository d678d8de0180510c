// A TIFF whose every strip fails the same way, for the tests of what is
// said about it.
#pragma once

#include <string>

namespace mivora::test {

// A 16 x 150 TIFF of 8-bit RGB (with unassociated alpha when `alpha`), one
// row a strip, every strip the same 8 bytes of LZW codes that decode to
// nothing: libtiff says the same "Using code not yet in table" for each.
inline std::string TiffOfOneBadStripRepeated(bool alpha) {
    const int width = 16, strips = 150, samples = alpha ? 4 : 3;
    const std::string strip(8, '\xFF');
    std::string tiff("II*\0", 4);
    const auto u16 = [&](unsigned v) {
        tiff += static_cast<char>(v & 0xFF);
        tiff += static_cast<char>(v >> 8);
    };
    const auto u32 = [&](unsigned v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    const unsigned entries = alpha ? 12 : 11;
    const unsigned bitsAt = 8 + 2 + entries * 12 + 4, offsetsAt = bitsAt + 2 * samples,
                   countsAt = offsetsAt + 4 * strips, dataAt = countsAt + 4 * strips;
    u32(8);
    u16(entries);
    const auto entry = [&](unsigned tag, unsigned type, unsigned count, unsigned value) {
        u16(tag);
        u16(type);
        u32(count);
        if (type == 3 && count == 1) {
            u16(value);
            u16(0);
        } else {
            u32(value);
        }
    };
    entry(256, 3, 1, width);
    entry(257, 3, 1, strips);
    entry(258, 3, samples, bitsAt);
    entry(259, 3, 1, 5);  // LZW
    entry(262, 3, 1, 2);  // RGB
    entry(273, 4, strips, offsetsAt);
    entry(277, 3, 1, samples);
    entry(278, 3, 1, 1);
    entry(279, 4, strips, countsAt);
    entry(284, 3, 1, 1);
    entry(296, 3, 1, 1);
    if (alpha) entry(338, 3, 1, 2);  // unassociated alpha
    u32(0);
    for (int i = 0; i < samples; ++i) u16(8);
    for (int i = 0; i < strips; ++i) u32(dataAt + i * static_cast<unsigned>(strip.size()));
    for (int i = 0; i < strips; ++i) u32(static_cast<unsigned>(strip.size()));
    for (int i = 0; i < strips; ++i) tiff += strip;
    return tiff;
}

}  // namespace mivora::test

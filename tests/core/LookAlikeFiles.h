// Builders for valid files of the less common variants of old formats (TGA
// of every origin, BMP with colour masks and OS/2 headers, 16-bit PNM, PCX
// of fewer than 8 bits, TIFF of unusual samples), written from each format's
// own definition: bytes built by hand, and for TIFF libtiff's writer. Each
// encodes a reference picture (LookAlikePicture), so a decoder's result can
// be compared with it. Shared by the tests and the fuzzing seed corpus.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <tiffio.h>
#include <unistd.h>
#include <wx/image.h>

#include "HostileFiles.h"

namespace mivora::lookalike {

using hostile::Put16le;
using hostile::Put32le;

// A 5 x 3 picture: runs of equal pixels (for run-length coding), distinct
// rows and columns (for the origins), and an alpha value per pixel.
inline wxImage LookAlikePicture(bool alpha = false) {
    static const unsigned char kRgb[15][3] = {
        {255, 0, 0},  {255, 0, 0},  {255, 0, 0},   {0, 255, 0},   {0, 0, 255},
        {10, 20, 30}, {40, 50, 60}, {70, 80, 90},  {70, 80, 90},  {255, 255, 255},
        {0, 0, 0},    {0, 0, 0},    {128, 64, 32}, {200, 100, 0}, {5, 250, 128}};
    static const unsigned char kAlpha[15] = {255, 255, 255, 0,   128, 255, 64, 255,
                                             255, 32,  255, 255, 200, 255, 16};
    wxImage image(5, 3);
    if (alpha) image.SetAlpha();
    for (int i = 0; i < 15; ++i) {
        image.SetRGB(i % 5, i / 5, kRgb[i][0], kRgb[i][1], kRgb[i][2]);
        if (alpha) image.SetAlpha(i % 5, i / 5, kAlpha[i]);
    }
    return image;
}

// ---------------------------------------------------------------- TGA

struct TgaVariant {
    int imageType = 2;  // 1 mapped, 2 true colour, 3 grey; + 8 run-length coded
    int bpp = 24;       // 15, 16, 24, 32 (true colour); 8 (mapped, grey); 16 (grey + alpha)
    bool right = false, top = false;  // storage order: right to left, top to bottom
    unsigned xOrigin = 0, yOrigin = 0;
    int attributeBits = 0;  // the descriptor's low four bits
};

// `image` in the storage order and pixel layout of `v`. A mapped file gets
// one map entry per pixel (24 bits; 32 with the image's alpha); 15- and
// 16-bit pixels keep the top 5 bits of each colour, the top bit the alpha
// (set: opaque) of a 16-bit one; grey is the red channel.
inline std::string TgaOf(const wxImage& image, const TgaVariant& v) {
    const int w = image.GetWidth(), h = image.GetHeight();
    const bool mapped = (v.imageType & 7) == 1, alpha = image.HasAlpha();
    const int mapBits = alpha ? 32 : 24;
    std::string s;
    s += '\0';
    s += static_cast<char>(mapped ? 1 : 0);
    s += static_cast<char>(v.imageType);
    Put16le(s, 0);
    Put16le(s, mapped ? static_cast<unsigned>(w * h) : 0);
    s += static_cast<char>(mapped ? mapBits : 0);
    Put16le(s, v.xOrigin);
    Put16le(s, v.yOrigin);
    Put16le(s, static_cast<unsigned>(w));
    Put16le(s, static_cast<unsigned>(h));
    s += static_cast<char>(v.bpp);
    s += static_cast<char>((v.right ? 0x10 : 0) | (v.top ? 0x20 : 0) | v.attributeBits);
    auto at = [&](int i) {  // stored pixel i: its position in the picture
        const int row = i / w, col = i % w;
        return std::pair<int, int>(v.right ? w - 1 - col : col, v.top ? row : h - 1 - row);
    };
    if (mapped)
        for (int i = 0; i < w * h; ++i) {
            const auto [x, y] = at(i);
            s += static_cast<char>(image.GetBlue(x, y));
            s += static_cast<char>(image.GetGreen(x, y));
            s += static_cast<char>(image.GetRed(x, y));
            if (alpha) s += static_cast<char>(image.GetAlpha(x, y));
        }
    std::vector<std::string> pixels;
    for (int i = 0; i < w * h; ++i) {
        const auto [x, y] = at(i);
        const unsigned r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
        const unsigned a = alpha ? image.GetAlpha(x, y) : 255;
        std::string p;
        if (mapped) {
            p += static_cast<char>(i);  // entry i is pixel i's colour
        } else if ((v.imageType & 7) == 3) {
            p += static_cast<char>(r);
            if (v.bpp == 16) p += static_cast<char>(a);
        } else if (v.bpp == 15 || v.bpp == 16) {
            Put16le(p, (a >= 128 ? 0x8000u : 0) | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
        } else {
            p += static_cast<char>(b);
            p += static_cast<char>(g);
            p += static_cast<char>(r);
            if (v.bpp == 32) p += static_cast<char>(a);
        }
        pixels.push_back(p);
    }
    if (!(v.imageType & 8)) {
        for (const std::string& p : pixels) s += p;
        return s;
    }
    // Runs of equal pixels as repeat packets, the rest as raw packets of
    // one pixel; packets run on from one row into the next.
    for (std::size_t i = 0; i < pixels.size();) {
        std::size_t n = 1;
        while (i + n < pixels.size() && pixels[i + n] == pixels[i] && n < 128) ++n;
        s += static_cast<char>(n > 1 ? 0x80 | (n - 1) : 0);
        s += pixels[i];
        i += n;
    }
    return s;
}

// ---------------------------------------------------------------- BMP

struct BmpVariant {
    std::uint32_t headerSize = 40;  // 16 ... 64 (OS/2 2.x), 40, 52, 56, 108, 124
    int bpp = 32;                   // 8 (a palette of the picture's colours), 16, 24, 32
    std::uint32_t compression = 3;  // 0 none, 3 BITFIELDS, 6 ALPHABITFIELDS
    std::uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};  // R, G, B, A
    bool topDown = false;
    std::string profile;           // embedded ("MBED") in a 124-byte header
    std::uint32_t colorSpace = 0;  // the V4/V5 colour space (0: calibrated RGB)
};

// The value of the 8-bit `v` under `mask`, its top bits kept.
inline std::uint32_t UnderMask(unsigned v, std::uint32_t mask) {
    if (!mask) return 0;
    int shift = 0, bits = 0;
    while (!(mask >> shift & 1)) ++shift;
    while (shift + bits < 32 && (mask >> (shift + bits) & 1)) ++bits;
    const std::uint32_t value = bits >= 8 ? v << (bits - 8) : v >> (8 - bits);
    return value << shift & mask;
}

inline std::string BmpOf(const wxImage& image, const BmpVariant& v) {
    const int w = image.GetWidth(), h = image.GetHeight();
    const bool alpha = image.HasAlpha();
    std::string header;
    Put32le(header, v.headerSize);
    Put32le(header, static_cast<std::uint32_t>(w));
    Put32le(header, static_cast<std::uint32_t>(v.topDown ? -h : h));
    Put16le(header, 1);
    Put16le(header, static_cast<unsigned>(v.bpp));
    Put32le(header, v.compression);
    const std::size_t stride = (static_cast<std::size_t>(w) * v.bpp + 31) / 32 * 4;
    Put32le(header, static_cast<std::uint32_t>(stride * h));
    Put32le(header, 2835);
    Put32le(header, 2835);
    // An OS/2 header that ends before the colour count has a full palette.
    const bool counted = v.headerSize >= 36;
    const int colours = v.bpp == 8 ? (counted ? w * h : 256) : 0;
    Put32le(header, counted ? static_cast<std::uint32_t>(colours) : 0);
    Put32le(header, 0);
    const bool masksInside = v.headerSize >= 52 && !(v.headerSize > 56 && v.headerSize <= 64);
    if (masksInside)
        for (int k = 0; k < (v.headerSize >= 56 ? 4 : 3); ++k) Put32le(header, v.masks[k]);
    if (v.headerSize >= 108) {
        Put32le(header, v.profile.empty() ? v.colorSpace : 0x4D424544);  // 'MBED'
        header.append(36 + 12, '\0');                                    // end points, gammas
    }
    if (v.headerSize >= 124) {
        Put32le(header, 4);  // intent
        Put32le(header, 0);  // the profile's offset, set below
        Put32le(header, static_cast<std::uint32_t>(v.profile.size()));
        Put32le(header, 0);
    }
    header.resize(v.headerSize, '\0');  // an OS/2 header ends where its size says
    std::string extra;                  // masks after a 40-byte header, or the palette
    if (!masksInside && (v.compression == 3 || v.compression == 6))
        for (int k = 0; k < (v.compression == 6 ? 4 : 3); ++k) Put32le(extra, v.masks[k]);
    for (int i = 0; i < colours; ++i) {
        const bool used = i < w * h;
        extra += static_cast<char>(used ? image.GetBlue(i % w, i / w) : 0);
        extra += static_cast<char>(used ? image.GetGreen(i % w, i / w) : 0);
        extra += static_cast<char>(used ? image.GetRed(i % w, i / w) : 0);
        extra += '\0';
    }
    std::string pixels;
    for (int row = 0; row < h; ++row) {
        const int y = v.topDown ? row : h - 1 - row;
        std::string line;
        for (int x = 0; x < w; ++x) {
            const unsigned r = image.GetRed(x, y), g = image.GetGreen(x, y),
                           b = image.GetBlue(x, y), a = alpha ? image.GetAlpha(x, y) : 255;
            if (v.bpp == 8) {
                line += static_cast<char>(y * w + x);
            } else if (v.bpp == 24) {
                line += static_cast<char>(b);
                line += static_cast<char>(g);
                line += static_cast<char>(r);
            } else {
                const bool masked = v.compression == 3 || v.compression == 6 || v.masks[3];
                const std::uint32_t value =
                    masked ? UnderMask(r, v.masks[0]) | UnderMask(g, v.masks[1]) |
                                 UnderMask(b, v.masks[2]) | UnderMask(a, v.masks[3])
                           : (v.bpp == 16 ? (r >> 3) << 10 | (g >> 3) << 5 | b >> 3
                                          : r << 16 | g << 8 | b);
                if (v.bpp == 16)
                    Put16le(line, value);
                else
                    Put32le(line, value);
            }
        }
        line.resize(stride, '\0');
        pixels += line;
    }
    const std::uint32_t offset = static_cast<std::uint32_t>(14 + header.size() + extra.size());
    if (v.headerSize >= 124) {  // the profile follows the pixels, at an offset from the header
        const std::uint32_t profileAt = static_cast<std::uint32_t>(offset - 14 + pixels.size());
        for (int i = 0; i < 4; ++i) header[112 + i] = static_cast<char>(profileAt >> (8 * i));
    }
    std::string s = "BM";
    Put32le(s, static_cast<std::uint32_t>(offset + pixels.size() + v.profile.size()));
    Put32le(s, 0);
    Put32le(s, offset);
    return s + header + extra + pixels + v.profile;
}

// An OS/2 1.x bitmap (a 12-byte header: 16-bit sizes, 3-byte palette
// entries) of `bits` bits a pixel whose pixel i (in rows from the top)
// is entry i modulo the palette's size, the colour of image's pixel i.
inline std::string CoreBmpOf(const wxImage& image, int bits) {
    const int w = image.GetWidth(), h = image.GetHeight(), colours = 1 << bits;
    std::string header;
    Put32le(header, 12);
    Put16le(header, static_cast<unsigned>(w));
    Put16le(header, static_cast<unsigned>(h));
    Put16le(header, 1);
    Put16le(header, static_cast<unsigned>(bits));
    std::string palette;
    for (int i = 0; i < colours; ++i) {
        const int at = i % (w * h);
        palette += static_cast<char>(image.GetBlue(at % w, at / w));
        palette += static_cast<char>(image.GetGreen(at % w, at / w));
        palette += static_cast<char>(image.GetRed(at % w, at / w));
    }
    const std::size_t stride = (static_cast<std::size_t>(w) * bits + 31) / 32 * 4;
    std::string pixels;
    for (int y = h - 1; y >= 0; --y) {
        std::string row(stride, '\0');
        for (int x = 0; x < w; ++x) {
            const int index = (y * w + x) % colours, bit = x * bits;
            row[bit / 8] = static_cast<char>(row[bit / 8] | index << (8 - bits - bit % 8));
        }
        pixels += row;
    }
    const std::uint32_t offset = static_cast<std::uint32_t>(14 + header.size() + palette.size());
    std::string s = "BM";
    Put32le(s, static_cast<std::uint32_t>(offset + pixels.size()));
    Put32le(s, 0);
    Put32le(s, offset);
    return s + header + palette + pixels;
}

// ---------------------------------------------------------------- PNM, PCX

// A binary PGM ('5', the red channel) or PPM ('6') of two bytes a sample,
// each 8-bit value scaled to `maxValue` and rounded.
inline std::string Pnm16Of(const wxImage& image, char magic, unsigned maxValue) {
    std::string s = std::string("P") + magic + "\n# sixteen bits\n" +
                    std::to_string(image.GetWidth()) + " " + std::to_string(image.GetHeight()) +
                    "\n" + std::to_string(maxValue) + "\n";
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            for (int k = 0; k < (magic == '6' ? 3 : 1); ++k) {
                const unsigned c = k == 0   ? image.GetRed(x, y)
                                   : k == 1 ? image.GetGreen(x, y)
                                            : image.GetBlue(x, y);
                hostile::Put16be(s, (c * maxValue + 127) / 255);
            }
    return s;
}

// A PCX of `bits` bits in `planes` planes whose pixel (x, y) has colour
// index `index(x, y)`, with the 16-entry header palette `palette` (48
// bytes), run-length coded.
inline std::string PcxOf(int width, int height, int bits, int planes,
                         const std::function<int(int, int)>& index, const std::string& palette) {
    std::string s(128, '\0');
    const int bytesPerLine = ((width * bits + 15) / 16) * 2;
    s[0] = 10;
    s[1] = 5;
    s[2] = 1;
    s[3] = static_cast<char>(bits);
    s[8] = static_cast<char>(width - 1);
    s[10] = static_cast<char>(height - 1);
    s.replace(16, 48, palette.substr(0, 48));
    s[65] = static_cast<char>(planes);
    s[66] = static_cast<char>(bytesPerLine);
    for (int y = 0; y < height; ++y) {
        std::string line;
        for (int p = 0; p < planes; ++p) {
            std::string plane(static_cast<std::size_t>(bytesPerLine), '\0');
            for (int x = 0; x < width; ++x) {
                const int value = planes > 1 ? (index(x, y) >> p & 1) : index(x, y);
                const int bit = x * bits;
                plane[static_cast<std::size_t>(bit / 8)] |=
                    static_cast<char>(value << (8 - bits - bit % 8));
            }
            line += plane;
        }
        // Every byte as a run of one, so that bytes with the top two bits
        // set are coded as the format requires.
        for (const char c : line) {
            s += '\xC1';
            s += c;
        }
    }
    return s;
}

// ---------------------------------------------------------------- TIFF

struct TiffVariant {
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::uint16_t bits = 8;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    std::uint16_t extra = 0;  // 0 none, EXTRASAMPLE_ASSOCALPHA or _UNASSALPHA
    bool separate = false, tiled = false;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    // Sample k of pixel (x, y), as an unsigned number of `bits` bits (or, for
    // floating point, a fraction); palette pictures give the index.
    std::function<double(int x, int y, int k)> sample;
    std::vector<std::uint16_t> palette;  // 3 x 2^bits entries: red, green, blue
    std::uint32_t tile = 16;             // the side of a tile, when tiled
    bool dropFirstStrip = false;         // its offset and byte count made 0
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint32_t rowsPerStrip = 1;
    std::string profile;  // an embedded ICC profile
    // The first two bytes of every strip or tile made 0xFF: with Deflate
    // compression no block decodes.
    bool corruptBlocks = false;
};

// Writes a width x height TIFF of `v` with libtiff and returns its bytes.
inline std::string TiffOf(int width, int height, const TiffVariant& v) {
    char name[] = "/tmp/mivora-lookalike-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return std::string();
    close(fd);
    TIFF* tif = TIFFOpen(name, "w");
    const int colours = v.photometric == PHOTOMETRIC_RGB || v.photometric == PHOTOMETRIC_CIELAB ? 3
                        : v.photometric == PHOTOMETRIC_SEPARATED                                 ? 4
                                                                                                 : 1;
    const int samples = colours + (v.extra ? 1 : 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, v.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, v.format);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, v.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG,
                 v.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, v.orientation);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, v.compression);
    if (!v.profile.empty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(v.profile.size()),
                     v.profile.data());
    if (v.extra) {
        const std::uint16_t kinds[1] = {v.extra};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, kinds);
    }
    if (!v.palette.empty())
        TIFFSetField(tif, TIFFTAG_COLORMAP, v.palette.data(), v.palette.data() + (1u << v.bits),
                     v.palette.data() + 2 * (1u << v.bits));
    if (v.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, v.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, v.tile);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, v.rowsPerStrip);
    }
    const int planes = v.separate ? samples : 1, perPixel = v.separate ? 1 : samples;
    // The samples of one row of one plane, packed at v.bits bits.
    auto rowOf = [&](int y, int plane, int columns) {
        std::vector<unsigned char> row(
            (static_cast<std::size_t>(columns) * perPixel * v.bits + 7) / 8 + 8, 0);
        for (int x = 0; x < columns; ++x)
            for (int k = 0; k < perPixel; ++k) {
                const int sample = v.separate ? plane : k;
                const double value = x < width && y < height ? v.sample(x, y, sample) : 0;
                const std::size_t i = static_cast<std::size_t>(x) * perPixel + k;
                if (v.format == SAMPLEFORMAT_IEEEFP) {
                    const float f = static_cast<float>(value);
                    std::memcpy(row.data() + 4 * i, &f, 4);
                } else if (v.bits == 8) {
                    row[i] = static_cast<unsigned char>(value);
                } else if (v.bits == 16) {
                    const std::uint16_t u = static_cast<std::uint16_t>(value);
                    std::memcpy(row.data() + 2 * i, &u, 2);
                } else if (v.bits == 32) {
                    const std::uint32_t u = static_cast<std::uint32_t>(value);
                    std::memcpy(row.data() + 4 * i, &u, 4);
                } else {
                    const std::uint32_t u = static_cast<std::uint32_t>(value);
                    for (int b = 0; b < v.bits; ++b) {
                        const std::size_t at = i * v.bits + b;
                        if (u >> (v.bits - 1 - b) & 1)
                            row[at / 8] |= static_cast<unsigned char>(0x80 >> (at % 8));
                    }
                }
            }
        return row;
    };
    if (v.tiled) {
        for (int plane = 0; plane < planes; ++plane)
            for (int ty = 0; ty < height; ty += static_cast<int>(v.tile))
                for (int tx = 0; tx < width; tx += static_cast<int>(v.tile)) {
                    std::vector<unsigned char> tile(static_cast<std::size_t>(TIFFTileSize(tif)), 0);
                    const std::size_t rowBytes = static_cast<std::size_t>(TIFFTileRowSize(tif));
                    for (int y = 0; y < static_cast<int>(v.tile); ++y) {
                        // A row of the tile: columns tx ... tx + 15.
                        std::vector<unsigned char> row;
                        {
                            std::vector<unsigned char> full =
                                rowOf(ty + y, plane, tx + static_cast<int>(v.tile));
                            // The tile's part starts at column tx (a whole byte for the
                            // depths tested tiled).
                            const std::size_t from =
                                static_cast<std::size_t>(tx) * perPixel * v.bits / 8;
                            row.assign(full.begin() + static_cast<long>(from), full.end());
                        }
                        std::memcpy(tile.data() + y * rowBytes, row.data(),
                                    std::min(rowBytes, row.size()));
                    }
                    TIFFWriteTile(tif, tile.data(), static_cast<std::uint32_t>(tx),
                                  static_cast<std::uint32_t>(ty), 0,
                                  static_cast<std::uint16_t>(plane));
                }
    } else {
        for (int plane = 0; plane < planes; ++plane)
            for (int y = 0; y < height; ++y) {
                std::vector<unsigned char> row = rowOf(y, plane, width);
                TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y),
                                  static_cast<std::uint16_t>(plane));
            }
    }
    TIFFClose(tif);
    std::vector<std::uint64_t> blocks;
    if (v.corruptBlocks) {
        if (TIFF* written = TIFFOpen(name, "r")) {
            const std::uint32_t count =
                v.tiled ? TIFFNumberOfTiles(written) : TIFFNumberOfStrips(written);
            for (std::uint32_t i = 0; i < count; ++i)
                blocks.push_back(TIFFGetStrileOffset(written, i));
            TIFFClose(written);
        }
    }
    std::string bytes;
    if (FILE* f = std::fopen(name, "rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
        std::fclose(f);
    }
    std::remove(name);
    for (const std::uint64_t at : blocks)
        if (at + 2 <= bytes.size()) bytes[at] = bytes[at + 1] = '\xFF';
    if (v.dropFirstStrip) {
        // Tag 273 (StripOffsets) of a one-row-a-strip file: its first
        // LONG offset is made 0.
        const std::size_t tag = bytes.find(std::string("\x11\x01\x04\x00", 4));
        if (tag != std::string::npos) {
            const std::uint32_t count = static_cast<unsigned char>(bytes[tag + 4]);
            std::uint32_t at = 0;
            std::memcpy(&at, bytes.data() + tag + 8, 4);
            if (count == 1)
                std::memset(&bytes[tag + 8], 0, 4);
            else if (at + 4 <= bytes.size())
                std::memset(&bytes[at], 0, 4);
        }
    }
    return bytes;
}

// The hostile classes of those decoders: data cut short, headers whose
// picture the file cannot hold, variants they do not read, and strips or
// tiles that are missing or too large.
inline std::vector<hostile::HostileClass> HostileVariants() {
    const wxImage picture = LookAlikePicture();
    TgaVariant rle;
    rle.imageType = 10;
    const std::string tgaRle = TgaOf(picture, rle);
    std::string tgaHuge = TgaOf(picture, TgaVariant());
    tgaHuge[12] = tgaHuge[13] = tgaHuge[14] = tgaHuge[15] = '\x3f';  // 16191 x 16191
    BmpVariant masks;
    const std::string bmpMasks = BmpOf(picture, masks);
    BmpVariant huffman;
    huffman.headerSize = 64;
    huffman.compression = 3;  // OS/2: Huffman 1D
    huffman.bpp = 24;
    const std::string pnm = Pnm16Of(picture, '6', 65535);
    const std::string palette(48, '\x10');
    auto index = [](int x, int y) { return (x + y) % 16; };
    std::string pcxWide = PcxOf(9, 3, 1, 4, index, palette);
    pcxWide[8] = 100;  // 101 pixels in lines of 2 bytes
    const std::string pcx = PcxOf(9, 3, 1, 4, index, palette);
    TiffVariant strips;
    strips.bits = 12;
    strips.sample = [](int x, int y, int k) { return static_cast<double>((x * 900 + y * 70 + k) % 4096); };
    strips.dropFirstStrip = true;
    TiffVariant tiles = strips;
    tiles.dropFirstStrip = false;
    tiles.tiled = true;
    tiles.tile = 16;
    std::string tiffTiles = TiffOf(5, 3, tiles);
    // TileWidth and TileLength (LONG) made 8192: a tile of 200 MB.
    for (const char* tag : {"\x42\x01\x04\x00\x01\x00\x00\x00", "\x43\x01\x04\x00\x01\x00\x00\x00",
                            "\x42\x01\x03\x00\x01\x00\x00\x00", "\x43\x01\x03\x00\x01\x00\x00\x00"}) {
        const std::size_t at = tiffTiles.find(std::string(tag, 8));
        if (at != std::string::npos) tiffTiles.replace(at + 8, 4, std::string("\0\x20\0\0", 4));
    }
    TiffVariant wide = strips;
    wide.dropFirstStrip = false;
    wide.photometric = PHOTOMETRIC_CIELAB;
    std::string mif1("\0\0\0\x18" "ftypmif1\0\0\0\0mif1heic", 24);
    mif1 += std::string(64, '\0');
    return {
        {"TGA run-length data cut short", "cut-rle.tga", tgaRle.substr(0, tgaRle.size() - 4),
         "the file is cut short; the picture is incomplete"},
        {"TGA claiming more pixels than it holds", "claims.tga", tgaHuge,
         "the file is cut short; the picture is incomplete"},
        {"BMP with colour masks cut short", "cut-masks.bmp", bmpMasks.substr(0, bmpMasks.size() - 20),
         "the file is cut short; the picture is incomplete"},
        {"BMP with OS/2 Huffman compression", "huffman.bmp", BmpOf(picture, huffman),
         "this variant of the format is not supported (OS/2 compression 3)"},
        {"16-bit PPM cut short", "cut16.ppm", pnm.substr(0, pnm.size() - 7),
         "the file is cut short; the picture is incomplete"},
        {"16-bit PGM maximum value past 16 bits", "max.pgm", "P5\n1 1\n70000\n\0\0",
         "its maximum sample value is"},
        {"PCX of 4 planes wider than its lines", "wide4.pcx", pcxWide,
         "101 pixels wide with 2 bytes per line"},
        {"PCX of 4 planes cut short", "cut4.pcx", pcx.substr(0, pcx.size() - 10),
         "the file is cut short; the picture is incomplete"},
        {"TIFF of 12 bits with a strip missing", "strip.tif", TiffOf(5, 3, strips),
         "the file is cut short; the picture is incomplete"},
        {"TIFF of 12 bits with tiles of 8192 x 8192", "tiles.tif", tiffTiles,
         "tiles of 8192 x 8192 pixels"},
        {"TIFF CIELab of 12 bits", "lab12.tif", TiffOf(5, 3, wide),
         "this variant of the format is not supported (CIELab samples"},
        {"TIFF of 65283 samples a pixel", "samples.tif", hostile::TiffOfSamples(64, 64, 65283),
         "this variant of the format is not supported (pixels of 65283 bits in 65283 samples)"},
        {"HEIF with a container-only brand and no boxes", "mif1.heic", mif1,
         "the HEIF file is damaged or hostile"},
    };
}

}  // namespace mivora::lookalike

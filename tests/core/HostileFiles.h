// Byte-exact builders for small image files, valid and hostile, and the one
// table of hostile classes (HostileClasses, at the end), shared by the
// hostile-file tests, the preview's crasher test and the fuzzing seed corpus
// (fuzz/MakeCorpus.cpp).
//
// Each hostile builder makes one class of file that the toolkit's decoders in
// wxWidgets 3.2 mishandle when fed directly (the comment says how); the
// conversion must refuse every one of them from its header with a clear
// reason, before a decoder runs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/mstream.h>
#include <zlib.h>

#include "ModernFixtures.h"

namespace mivora::hostile {

inline void Put16le(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8 & 0xFF);
}
inline void Put16be(std::string& s, unsigned v) {
    s += static_cast<char>(v >> 8 & 0xFF);
    s += static_cast<char>(v & 0xFF);
}
inline void Put32le(std::string& s, std::uint32_t v) {
    Put16le(s, v & 0xFFFF);
    Put16le(s, v >> 16);
}
inline void Put32be(std::string& s, std::uint32_t v) {
    Put16be(s, v >> 16);
    Put16be(s, v & 0xFFFF);
}

// `image` encoded by the toolkit's saver for `type`, default settings.
inline std::string Encode(const wxImage& image, wxBitmapType type) {
    wxMemoryOutputStream out;
    if (!image.SaveFile(out, type)) return std::string();
    std::string bytes(static_cast<std::size_t>(out.GetLength()), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// A small picture with distinct neighbouring pixels (and an alpha ramp).
inline wxImage SmallImage(int width, int height, bool alpha = false) {
    wxImage image(width, height);
    if (alpha) image.SetAlpha();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            image.SetRGB(x, y, static_cast<unsigned char>(x * 40), static_cast<unsigned char>(y * 60),
                         static_cast<unsigned char>(200 - x * 10));
            if (alpha) image.SetAlpha(x, y, static_cast<unsigned char>((x + y * width) * 255 /
                                                                        (width * height)));
        }
    return image;
}

// ---------------------------------------------------------------- PNG

// An 8-bit grey PNG of width x height pixels, pixel (x, y) of value
// (x * 16 + y * 40) % 256, written from the format's definition: its rows
// with filter 0, by Adam7 pass when `interlaced`, in one IDAT chunk.
inline std::string GreyPng(unsigned width, unsigned height, bool interlaced) {
    static const unsigned kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static const unsigned kWhole[1][4] = {{0, 0, 1, 1}};
    std::string raw;
    const unsigned(*passes)[4] = interlaced ? kPasses : kWhole;
    for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass)
        for (unsigned y = passes[pass][1], x0 = passes[pass][0]; y < height; y += passes[pass][3]) {
            const unsigned* p = passes[pass];
            if (x0 >= width) break;  // a pass without columns has no rows either
            raw += '\0';
            for (unsigned x = x0; x < width; x += p[2])
                raw += static_cast<char>((x * 16 + y * 40) % 256);
        }
    std::string packed(compressBound(raw.size()), '\0');
    uLongf packedSize = packed.size();
    compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedSize,
              reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9);
    packed.resize(packedSize);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    auto chunk = [&png](const char* type, const std::string& data) {
        Put32be(png, static_cast<std::uint32_t>(data.size()));
        const std::string body = type + data;
        png += body;
        Put32be(png, static_cast<std::uint32_t>(
                         crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
    };
    std::string ihdr;
    Put32be(ihdr, width);
    Put32be(ihdr, height);
    ihdr += std::string("\x08\0\0\0", 4);
    ihdr += interlaced ? '\1' : '\0';
    chunk("IHDR", ihdr);
    chunk("IDAT", packed);
    chunk("IEND", "");
    return png;
}

// ---------------------------------------------------------------- GIF

// A GIF89a of width x height pixels of colour 0 with a two-colour table. The
// LZW data sends a clear code before every pixel, so that every code is 3
// bits wide; `codes` replaces that data when given (each code 3 bits wide).
inline std::string Gif(unsigned width, unsigned height, int codeSize = 2,
                       std::vector<int> codes = {}) {
    std::string s = "GIF89a";
    Put16le(s, width);
    Put16le(s, height);
    s += '\x80';                  // global colour table of 2 entries
    s += std::string("\0\0", 2);  // background, aspect
    s += std::string("\0\0\0\xff\xff\xff", 6);
    s += ',';
    Put16le(s, 0);
    Put16le(s, 0);
    Put16le(s, width);
    Put16le(s, height);
    s += '\0';
    s += static_cast<char>(codeSize);
    if (codes.empty()) {
        for (unsigned i = 0; i < width * height; ++i) {
            codes.push_back(4);  // clear
            codes.push_back(0);
        }
        codes.push_back(5);  // end of information
    }
    std::string packed;
    unsigned bits = 0, used = 0;
    for (int code : codes) {
        bits |= static_cast<unsigned>(code) << used;
        used += 3;
        while (used >= 8) {
            packed += static_cast<char>(bits & 0xFF);
            bits >>= 8;
            used -= 8;
        }
    }
    if (used > 0) packed += static_cast<char>(bits & 0xFF);
    for (std::size_t at = 0; at < packed.size(); at += 255) {
        const std::string block = packed.substr(at, 255);
        s += static_cast<char>(block.size());
        s += block;
    }
    s += '\0';
    s += ';';
    return s;
}

// Gif(3, 2) with the pixels 0, 1, 2, 3, 1, 2 and no colour table at all:
// the decoder would look them up in a palette it never filled. The screen's
// flags are `screenFlags`, whose size bits have no meaning without a table.
inline std::string GifWithoutColourTable(unsigned char screenFlags = 0) {
    std::string s = Gif(3, 2, 2, {4, 0, 4, 1, 4, 2, 4, 3, 4, 1, 4, 2, 5});
    s[10] = static_cast<char>(screenFlags & 0x7f);  // no global colour table
    s.erase(13, 6);    // and not its two entries
    return s;
}

// Gif(3, 2) followed by a second frame with an LZW code size of 12, on
// which the decoder fails the whole file.
inline std::string GifWithBadSecondFrame() {
    std::string s = Gif(3, 2);
    s.pop_back();  // the trailer
    s += ',';
    Put16le(s, 0);
    Put16le(s, 0);
    Put16le(s, 3);
    Put16le(s, 2);
    s += '\0';
    s += '\x0c';
    s += std::string("\x01\x00\x00;", 4);
    return s;
}

// A GIF whose one-pixel frame ends its compressed data in the first of two
// sub-blocks; the decoder goes on reading block types after that sub-block,
// so the second one, never meant as anything but data, holds a frame with an
// LZW code size of 12 that a walk by the sub-block structure would not see.
inline std::string GifWithHiddenFrame() {
    std::string s = Gif(1, 1, 2, {0});
    s.resize(s.size() - 4);  // keep the code size; drop its data, terminator and trailer
    s += std::string("\x03\x00\x00\x00", 4);  // sub-block 1: the literal 0, then padding
    std::string hidden = ",";
    Put16le(hidden, 0);
    Put16le(hidden, 0);
    Put16le(hidden, 1);
    Put16le(hidden, 1);
    hidden += '\0';
    hidden += '\x0c';  // LZW code size 12
    hidden += '\x01';
    s += static_cast<char>(hidden.size());
    s += hidden;
    s += '\0';
    s += ';';
    return s;
}

// ---------------------------------------------------------------- ANI

// An "anih" header chunk of `steps` steps and `frames` frames.
inline std::string AniHeader(std::uint32_t steps, std::uint32_t frames = 1) {
    std::string s = "anih";
    Put32le(s, 36);
    Put32le(s, 36);
    Put32le(s, frames);
    Put32le(s, steps);
    for (int i = 0; i < 4; ++i) Put32le(s, 0);
    Put32le(s, 10);  // rate
    Put32le(s, 1);   // flags: icon frames
    return s;
}

// A chunk of type `id` (4 characters) holding `data`, padded to even; its
// length field says `data`'s size plus `more`.
inline std::string RiffChunk(const char* id, const std::string& data, std::uint32_t more = 0) {
    std::string s(id, 4);
    Put32le(s, static_cast<std::uint32_t>(data.size()) + more);
    s += data;
    if (data.size() % 2) s += '\0';
    return s;
}

// An animated cursor file ("RIFF" "ACON") of the given chunks.
inline std::string AniFile(const std::string& chunks) {
    return RiffChunk("RIFF", "ACON" + chunks);
}

// An animated cursor with one "anih" header of `steps` steps and `frames`
// frames and, when `ico` is not empty, that icon as its only frame.
inline std::string Ani(const std::string& ico, std::uint32_t steps, std::uint32_t frames = 1) {
    std::string chunks = AniHeader(steps, frames);
    if (!ico.empty()) chunks += RiffChunk("LIST", "fram" + RiffChunk("icon", ico));
    return AniFile(chunks);
}

// ---------------------------------------------------------------- IFF

struct Iff {
    unsigned width = 4, height = 2;
    int planes = 1;
    unsigned transparent = 0;
    int colors = 2;          // CMAP entries; negative: no CMAP chunk
    long long body = -1;     // BODY bytes present; -1: exactly one picture's worth
    long long bodyClaim = -1;  // BODY length in its header; -1: as present
};

// An uncompressed ILBM picture with all pixels 0.
inline std::string IffBytes(const Iff& f) {
    std::string chunks = "ILBM";
    chunks += "BMHD";
    Put32be(chunks, 20);
    Put16be(chunks, f.width);
    Put16be(chunks, f.height);
    Put32be(chunks, 0);  // position
    chunks += static_cast<char>(f.planes);
    chunks += std::string("\0\0\0", 3);  // masking, compression, pad
    Put16be(chunks, f.transparent);
    chunks += std::string("\x0a\x0b", 2);  // aspect
    Put16be(chunks, f.width);
    Put16be(chunks, f.height);
    if (f.colors >= 0) {
        chunks += "CMAP";
        Put32be(chunks, static_cast<std::uint32_t>(3 * f.colors));
        for (int i = 0; i < f.colors; ++i) chunks += std::string(3, static_cast<char>(i * 80));
        if (f.colors % 2) chunks += '\0';
    }
    const long long rowBytes = ((f.width + 15) / 16) * 2;
    const long long body = f.body >= 0 ? f.body : rowBytes * f.height * f.planes;
    chunks += "BODY";
    Put32be(chunks, static_cast<std::uint32_t>(f.bodyClaim >= 0 ? f.bodyClaim : body));
    chunks += std::string(static_cast<std::size_t>(body), '\0');
    std::string s = "FORM";
    Put32be(s, static_cast<std::uint32_t>(chunks.size()));
    return s + chunks;
}

// ---------------------------------------------------------------- TGA

struct Tga {
    int colorType = 0, imageType = 2;
    unsigned paletteStart = 0, paletteLength = 0;
    int paletteBits = 0;
    unsigned xOrigin = 0, width = 3, height = 2;
    int bpp = 24;
};

// The header and enough zero bytes for the colour map and the pixels.
inline std::string TgaBytes(const Tga& f) {
    std::string s;
    s += '\0';  // no image id
    s += static_cast<char>(f.colorType);
    s += static_cast<char>(f.imageType);
    Put16le(s, f.paletteStart);
    Put16le(s, f.paletteLength);
    s += static_cast<char>(f.paletteBits);
    Put16le(s, f.xOrigin);
    Put16le(s, 0);
    Put16le(s, f.width);
    Put16le(s, f.height);
    s += static_cast<char>(f.bpp);
    s += '\x20';  // top-down
    const unsigned entry = f.paletteBits == 15 ? 2 : f.paletteBits / 8;
    // All the pixels of a small picture; a header claiming a huge one gets
    // no more than 64 KiB.
    const unsigned long long data = f.paletteLength * entry + 4ULL * f.width * f.height;
    s += std::string(static_cast<std::size_t>(std::min(data, 65536ULL)), '\0');
    return s;
}

// ---------------------------------------------------------------- PCX

struct Pcx {
    unsigned width = 4, height = 2, bytesPerLine = 4;
    int planes = 3;
    bool rle = true;
    int run = 0;  // > 0: the image data is one run of this length, repeated
};

inline std::string PcxBytes(const Pcx& f) {
    std::string s(128, '\0');
    s[0] = 10;
    s[1] = 5;
    s[2] = f.rle ? 1 : 0;
    s[3] = 8;
    s[8] = static_cast<char>((f.width - 1) & 0xFF);
    s[9] = static_cast<char>((f.width - 1) >> 8);
    s[10] = static_cast<char>((f.height - 1) & 0xFF);
    s[11] = static_cast<char>((f.height - 1) >> 8);
    s[65] = static_cast<char>(f.planes);
    s[66] = static_cast<char>(f.bytesPerLine & 0xFF);
    s[67] = static_cast<char>(f.bytesPerLine >> 8);
    const unsigned line = f.bytesPerLine * f.planes;
    for (unsigned y = 0; y < f.height; ++y) {
        if (f.run > 0) {
            s += static_cast<char>(0xC0 | f.run);
            s += '\x11';
            continue;
        }
        s += std::string(line, '\x11');  // literal bytes, also when run-length coded
    }
    if (f.planes == 1) {
        s += '\x0c';
        s += std::string(768, '\x22');
    }
    return s;
}

// ---------------------------------------------------------------- BMP

// A 24-bit BMP header with the given signed width and height and palette
// size, followed by `pixels` zero bytes.
inline std::string BmpBytes(std::int32_t width, std::int32_t height, int bpp = 24,
                            std::int32_t colors = 0, std::size_t pixels = 64) {
    std::string s = "BM";
    Put32le(s, static_cast<std::uint32_t>(54 + pixels));
    Put32le(s, 0);
    Put32le(s, 54);
    Put32le(s, 40);
    Put32le(s, static_cast<std::uint32_t>(width));
    Put32le(s, static_cast<std::uint32_t>(height));
    Put16le(s, 1);
    Put16le(s, static_cast<unsigned>(bpp));
    Put32le(s, 0);  // BI_RGB
    Put32le(s, static_cast<std::uint32_t>(pixels));
    Put32le(s, 2835);
    Put32le(s, 2835);
    Put32le(s, static_cast<std::uint32_t>(colors));
    Put32le(s, 0);
    return s + std::string(pixels, '\0');
}

// A 12-byte (OS/2 1.x) header: 16-bit width and height, then 24-bit rows.
inline std::string CoreBmpBytes(unsigned width, unsigned height) {
    const unsigned row = (width * 3 + 3) / 4 * 4;
    std::string s = "BM";
    Put32le(s, 26 + row * height);
    Put32le(s, 0);
    Put32le(s, 26);
    Put32le(s, 12);
    Put16le(s, width);
    Put16le(s, height);
    Put16le(s, 1);
    Put16le(s, 24);
    return s + std::string(row * height, '\x40');
}

// A bitmap with a 40-byte header. `colors` palette entries are declared and
// written (0: the full 2^bpp, none from 16 bits up); `data` is the pixel
// data as stored, rows bottom-up or run-length codes (empty: rows of
// colour 0).
struct Dib {
    std::int32_t width = 4, height = 4;
    int bpp = 8;
    std::uint32_t compression = 0;  // 0 uncompressed, 1 RLE8, 2 RLE4
    std::uint32_t colors = 0;
    std::string data;
};

// The header, palette and pixel data of `f`; an icon's header counts its
// mask in the height.
inline std::string DibBytes(const Dib& f, bool icon = false) {
    const unsigned stride = (static_cast<unsigned>(f.width) * f.bpp + 31) / 32 * 4;
    const std::uint32_t rows = static_cast<std::uint32_t>(f.height < 0 ? -f.height : f.height);
    const std::string data = f.data.empty() ? std::string(stride * rows, '\0') : f.data;
    const unsigned colors = f.colors ? f.colors : f.bpp < 16 ? 1u << f.bpp : 0;
    std::string s;
    Put32le(s, 40);
    Put32le(s, static_cast<std::uint32_t>(f.width));
    Put32le(s, static_cast<std::uint32_t>(icon ? 2 * f.height : f.height));
    Put16le(s, 1);
    Put16le(s, static_cast<unsigned>(f.bpp));
    Put32le(s, f.compression);
    Put32le(s, static_cast<std::uint32_t>(data.size()));
    Put32le(s, 2835);
    Put32le(s, 2835);
    Put32le(s, f.colors);
    Put32le(s, 0);
    for (unsigned i = 0; i < colors; ++i) {  // blue, green, red, 0
        s += static_cast<char>(i * 40);
        s += static_cast<char>(255 - i * 20);
        s += static_cast<char>(i * 90);
        s += '\0';
    }
    return s + data;
}

inline std::string DibBmp(const Dib& f) {
    const std::string dib = DibBytes(f);
    const unsigned colors = f.colors ? f.colors : f.bpp < 16 ? 1u << f.bpp : 0;
    std::string s = "BM";
    Put32le(s, static_cast<std::uint32_t>(14 + dib.size()));
    Put32le(s, 0);
    Put32le(s, 14 + 40 + 4 * colors);
    return s + dib;
}

// An icon (`type` 1) or cursor (2) of the given images, each with an
// all-opaque mask after its pixels, or with `mask` (its AND mask as stored,
// rows bottom-up) when given.
inline std::string DibIco(const std::vector<Dib>& images, int type = 1,
                          const std::string& mask = std::string()) {
    std::string s;
    Put16le(s, 0);
    Put16le(s, static_cast<unsigned>(type));
    Put16le(s, static_cast<unsigned>(images.size()));
    std::string body;
    const std::size_t directory = 6 + 16 * images.size();
    for (const Dib& f : images) {
        std::string image = DibBytes(f, true);
        const unsigned maskStride = (static_cast<unsigned>(f.width) + 31) / 32 * 4;
        const unsigned rows = static_cast<unsigned>(f.height < 0 ? -f.height : f.height);
        image += mask.empty() ? std::string(maskStride * rows, '\0') : mask;
        s += static_cast<char>(f.width & 0xFF);
        s += static_cast<char>(f.height & 0xFF);
        s += static_cast<char>(f.bpp < 8 ? 1 << f.bpp : 0);  // colour count
        s += '\0';
        Put16le(s, 1);  // planes, or the cursor's hot spot x
        Put16le(s, static_cast<unsigned>(f.bpp));
        Put32le(s, static_cast<std::uint32_t>(image.size()));
        Put32le(s, static_cast<std::uint32_t>(directory + body.size()));
        body += image;
    }
    return s + body;
}

// A 4 x 4 32-bit icon (or cursor) with an alpha plane (every pixel partly
// opaque) and an AND mask that makes its top-left pixel transparent: the
// toolkit loads it with both a mask and alpha.
inline std::string IcoWithMaskAndAlpha(int type = 1) {
    Dib f;
    f.bpp = 32;
    for (int i = 0; i < 16; ++i) {  // blue, green, red, alpha
        f.data += static_cast<char>(i * 16);
        f.data += static_cast<char>(255 - i * 16);
        f.data += static_cast<char>(i * 8);
        f.data += static_cast<char>(64 + i * 12);
    }
    // Rows of 4 bytes, bottom-up: the last one is the top row.
    std::string mask(16, '\0');
    mask[12] = '\x80';
    return DibIco({f}, type, mask);
}

// Valid bitmaps beside the hostile classes below, which the decoder reads
// correctly. A 3 x 2 8-bit bitmap with a 2-colour palette that every pixel
// stays within, while the row padding goes past it.
inline Dib ShortPaletteDib() {
    Dib f;
    f.width = 3;
    f.height = 2;
    f.colors = 2;
    f.data = std::string("\x01\x00\x01\xff\x00\x01\x00\xff", 8);
    return f;
}

// A 4 x 4 RLE8 bitmap with a 3-colour palette, coded as encoders write it.
inline Dib Rle8Dib() {
    Dib f;
    f.compression = 1;
    f.colors = 3;
    f.data = std::string("\x04\x02\x00\x00"  // 4 x colour 2, end of row
                         // literal 0 1 2 (padded), 1 x colour 1, end of row
                         "\x00\x03\x00\x01\x02\x00\x01\x01\x00\x00"
                         "\x00\x02\x02\x01\x02\x01"  // delta 2 right, 1 down; 2 x colour 1
                         "\x00\x01",                   // end of bitmap
                         22);
    return f;
}

// A 5 x 2 RLE4 bitmap with a 4-colour palette: an odd literal run, and a
// one-pixel run whose unused second colour is past the palette.
inline Dib Rle4Dib() {
    Dib f;
    f.width = 5;
    f.height = 2;
    f.bpp = 4;
    f.compression = 2;
    f.colors = 4;
    f.data = std::string("\x00\x05\x12\x31\x20\x00\x00\x00"  // literal 1 2 3 1 2 (padded), row end
                         "\x04\x12\x01\x3f\x00\x00\x00\x01",  // 1 2 1 2, then 3; bitmap end
                         16);
    return f;
}

// An icon (or a cursor) whose chosen image, the wider of two, is an 8-bit
// bitmap declaring a 2-colour palette while its pixels use colour 255 (the
// first image, 4 x 4 and 32-bit, is never decoded). The decoder looks every
// pixel value up in the palette without comparing it with the palette's size
// and reads 253 entries past it: out of its heap block, and when the palette
// is larger, uninitialised memory of the worker that ends up in the picture.
inline std::string IcoPastPalette(int type = 1) {
    Dib small;
    small.bpp = 32;
    Dib hostile;
    hostile.width = hostile.height = 16;
    hostile.colors = 2;
    hostile.data = std::string(16 * 16, '\xff');
    return DibIco({small, hostile}, type);
}

// A 4 x 4 RLE8 BMP whose first row is a literal run of 255 pixels (then the
// end of the bitmap). The decoder writes a literal run whole, here 251 pixels
// past the row; a bottom-up bitmap's first row is the last in memory, so
// that is past the end of its pixel buffer.
inline std::string BmpRleLiteralPastRow() {
    Dib f;
    f.compression = 1;
    f.data = std::string("\x00\xff", 2) + std::string(255, '\x01') + std::string("\x00\x00\x01", 3);
    return DibBmp(f);
}

// BmpRleLiteralPastRow with a bitmap header size of `size` bytes, which the
// toolkit's decoder reads as the common 40-byte header all the same (found
// by fuzzing: a check that took the fields past a 1-byte header for 0 saw
// no run-length data, and the decoder overran the heap). The decoder
// measures the pixels' offset from the stated header size and its
// 256-colour palette, which the offset here makes the run-length data's.
inline std::string BmpRleLiteralPastRowWithHeaderSize(std::uint32_t size) {
    std::string bmp = BmpRleLiteralPastRow();
    std::string field;
    Put32le(field, 14 + size + 4 * 256);
    Put32le(field, size);
    bmp.replace(10, 8, field);
    return bmp;
}

// A 64 x 4 RLE8 BMP that moves 255 rows down (a delta), below the bitmap,
// and draws a run of 64 pixels there. The decoder goes on drawing at that row,
// which for a bottom-up bitmap is 251 rows before its pixel buffer.
inline std::string BmpRleDeltaBelow() {
    Dib f;
    f.width = 64;
    f.compression = 1;
    f.data = std::string("\x00\x02\x00\xff" "\x40\x01" "\x00\x01", 8);
    return DibBmp(f);
}

// An icon whose one image is the PNG `png`, `width` x `height` pixels (as
// icons of 256 pixels are written).
inline std::string PngIco(const std::string& png, unsigned width, unsigned height) {
    std::string s;
    Put16le(s, 0);
    Put16le(s, 1);
    Put16le(s, 1);
    s += static_cast<char>(width & 0xFF);
    s += static_cast<char>(height & 0xFF);
    s += std::string("\0\0", 2);  // colour count, reserved
    Put16le(s, 1);
    Put16le(s, 32);
    Put32le(s, static_cast<std::uint32_t>(png.size()));
    Put32le(s, 22);
    return s + png;
}

// An animated cursor laid out as drawing programs write one: a header of one
// step per icon, a rate chunk, a sequence that shows the icons last to
// first, and the icons in a "fram" list.
inline std::string AniSequence(const std::vector<std::string>& icons) {
    const std::uint32_t n = static_cast<std::uint32_t>(icons.size());
    std::string rate, sequence, frames = "fram";
    for (std::uint32_t i = 0; i < n; ++i) {
        Put32le(rate, 6);
        Put32le(sequence, n - 1 - i);
        frames += RiffChunk("icon", icons[i]);
    }
    return AniFile(AniHeader(n, n) + RiffChunk("rate", rate) + RiffChunk("seq ", sequence) +
                   RiffChunk("LIST", frames));
}

// ---------------------------------------------------------------- ANI, hostile

// A 4 x 4 icon of one 24-bit bitmap, built byte by byte.
inline std::string SmallIco() {
    Dib f;
    f.bpp = 24;
    return DibIco({f});
}

// An animated cursor of one step, without a sequence, whose one icon chunk
// has a length that also covers a second, complete icon chunk holding
// `hidden`. The decoder reads the next chunk from where the icon loader
// stopped, at the end of the first icon, not from the end the length gives,
// so it loads both: `hidden`'s bitmap reaches it unchecked by a walk by the
// lengths, and with two icons against one step it leaves that step's icon
// index at -1, which it then looks up in its image table (SIGSEGV).
inline std::string AniIconHidingIcon(const std::string& hidden) {
    const std::string inner = RiffChunk("icon", hidden);
    const std::string outer =
        RiffChunk("icon", SmallIco(), static_cast<std::uint32_t>(inner.size())) + inner;
    return AniFile(AniHeader(1) + RiffChunk("LIST", "fram" + outer));
}

// An animated cursor of one step, without a sequence: an icon, a chunk of
// unknown type whose length is 0xFFFFFFFF, and a second icon. The decoder
// pads the length to even in 32 bits, which makes it 0, and reads the second
// icon right after the chunk's header: two icons against one step, as above.
inline std::string AniLengthWrapsToZero() {
    std::string junk = "junk";
    Put32le(junk, 0xFFFFFFFFu);
    const std::string icon = RiffChunk("icon", SmallIco());
    return AniFile(AniHeader(1) + icon + junk + icon);
}

// ---------------------------------------------------------------- the table

// A JPEG whose frame header claims width x height.
inline std::string JpegClaiming(unsigned width, unsigned height) {
    std::string bytes = Encode(SmallImage(16, 16), wxBITMAP_TYPE_JPEG);
    const std::size_t sof = bytes.find("\xFF\xC0");
    if (sof == std::string::npos) return std::string();
    std::string size;
    Put16be(size, height);
    Put16be(size, width);
    bytes.replace(sof + 5, 4, size);
    return bytes;
}

// JpegClaiming(22644, 31316) with a stray byte between the segment before
// the frame header and the header's marker.
inline std::string JpegStrayByteBeforeFrame() {
    std::string bytes = JpegClaiming(22644, 31316);
    const std::size_t sof = bytes.find("\xFF\xC0");
    if (sof == std::string::npos) return std::string();
    bytes.insert(sof, 1, '\x32');
    return bytes;
}

// `jpeg` with 3 stray bytes before its first DQT marker, which libjpeg skips
// with a warning that leaves the picture whole, and a restart marker in the
// middle of its scan, where the data then reads as corrupt. libjpeg prints
// only its first warning: the second one, the damage, went unseen.
inline std::string JpegCorruptAfterAHarmlessWarning(const std::string& jpeg) {
    std::string bytes = jpeg;
    const std::size_t dqt = bytes.find("\xFF\xDB");
    const std::size_t sos = bytes.find("\xFF\xDA");
    if (dqt == std::string::npos || sos == std::string::npos) return std::string();
    const std::size_t middle = sos + (bytes.size() - sos) / 2;
    bytes.replace(middle, 2, "\xFF\xD3");
    bytes.insert(dqt, 3, '\0');
    return bytes;
}

// A little-endian TIFF whose first directory claims width x height.
// With `repeated`, each size tag is given again after the first, as an
// entry of an invalid type (found by fuzzing: the check took the last entry,
// libtiff the first).
inline std::string TiffClaiming(std::uint32_t width, std::uint32_t height, bool repeated = false) {
    std::string s = "II*";
    s += '\0';
    Put32le(s, 8);
    Put16le(s, repeated ? 4 : 2);
    for (int pass = 0; pass < (repeated ? 2 : 1); ++pass)
        for (unsigned tag : {256u, 257u}) {
            Put16le(s, tag);
            Put16le(s, pass == 0 ? 4 : 2048);  // LONG, then no type at all
            Put32le(s, 1);
            Put32le(s, tag == 256 ? width : height);
        }
    Put32le(s, 0);
    return s;
}

// A little-endian RGB TIFF of width x height pixels of `samples` samples of
// 1 bit (libtiff's default) whose one strip is not in the file (found by
// fuzzing: every sample of every pixel was read, a thousand times the work
// of an RGB picture).
inline std::string TiffOfSamples(std::uint32_t width, std::uint32_t height, std::uint16_t samples) {
    std::string s = "II*";
    s += '\0';
    Put32le(s, 8);
    const std::uint32_t entries[][3] = {
        {256, 4, width}, {257, 4, height}, {262, 3, 2}, {273, 4, 1u << 20}, {277, 3, samples},
        {279, 4, width * height * samples / 8}};
    Put16le(s, 6);
    for (const auto& e : entries) {
        Put16le(s, e[0]);
        Put16le(s, e[1]);
        Put32le(s, 1);
        if (e[1] == 3) {
            Put16le(s, e[2]);
            Put16le(s, 0);
        } else {
            Put32le(s, e[2]);
        }
    }
    Put32le(s, 0);
    return s;
}

// One class of bad file: what it is, a file name of its own (the content,
// not the extension, decides how it is read), its bytes, and what the first
// message of its failed conversion contains; or, for a class that is
// written, with `reason` null, what its first warning contains.
struct HostileClass {
    const char* what;
    const char* name;
    std::string bytes;
    const char* reason;
    const char* warning = nullptr;
};

}  // namespace mivora::hostile

namespace mivora::lookalike {
// The classes of the variants our own decoders read (LookAlikeFiles.h,
// included at the end of this file).
inline std::vector<hostile::HostileClass> HostileVariants();
}  // namespace mivora::lookalike

namespace mivora::hostile {

// Every crafted class, damaged files first. Needs the toolkit's image
// handlers (a few classes start from a file its savers write).
inline std::vector<HostileClass> HostileClasses() {
    const std::string png = Encode(SmallImage(40, 30), wxBITMAP_TYPE_PNG);
    std::string flipped = png;
    flipped[flipped.find("IDAT") + 10] ^= 0x55;  // the chunk's CRC no longer matches
    const std::string interlaced = GreyPng(13, 11, true);

    Iff iffWidth0;
    iffWidth0.width = 0;
    Iff iffPlanes0;
    iffPlanes0.planes = 0;
    Iff iffTransparent;
    iffTransparent.transparent = 60000;
    Iff iff24NoPalette;
    iff24NoPalette.planes = 24;
    iff24NoPalette.colors = -1;
    Iff iffCut;
    iffCut.bodyClaim = 400;
    Iff iffHuge;
    iffHuge.width = iffHuge.height = 60000;
    iffHuge.body = 16;
    Tga tgaOrigin;
    tgaOrigin.colorType = 1;
    tgaOrigin.imageType = 1;
    tgaOrigin.bpp = 8;
    tgaOrigin.paletteStart = 60000;
    tgaOrigin.paletteLength = 200;
    tgaOrigin.paletteBits = 32;
    Tga tgaAlpha;
    tgaAlpha.colorType = 1;
    tgaAlpha.bpp = 32;
    tgaAlpha.paletteLength = 2;
    tgaAlpha.paletteBits = 24;
    Tga tgaNoMap;
    tgaNoMap.imageType = 9;  // run-length coded indexed pixels (type 1 would read as an icon)
    tgaNoMap.bpp = 8;
    tgaNoMap.paletteLength = 300;
    Tga tgaHuge;
    tgaHuge.width = tgaHuge.height = 65535;
    Pcx pcxWide;
    pcxWide.width = 400;
    pcxWide.bytesPerLine = 2;
    Pcx pcxRun;
    pcxRun.width = pcxRun.bytesPerLine = 2;
    pcxRun.planes = 1;
    pcxRun.run = 63;
    const std::string gif = Gif(60, 40);
    const std::size_t firstBlock = 13 + 6 + 10 + 1;  // the length of the first data sub-block
    const std::string gifCut =
        gif.substr(0, firstBlock + 1 + static_cast<unsigned char>(gif[firstBlock]));
    const std::string gifCutInsideABlock = gif.substr(0, firstBlock + 1 + 255 + 1 + 100);
    const std::string jpeg = Encode(SmallImage(64, 48), wxBITMAP_TYPE_JPEG);
    const std::string pcx8 = Encode(SmallImage(4, 4), wxBITMAP_TYPE_PCX);  // 16 colours
    std::string gifBigFrame = Gif(20000, 20000, 2, {4, 0, 5});
    gifBigFrame.replace(6, 4, std::string("\x04\0\x04\0", 4));  // a 4 x 4 screen

    // WebP, HEIC and AVIF, valid ones to start from.
    const std::string webp = modern::WebpBytes(SmallImage(40, 30));
    std::string webpFlipped = webp;
    webpFlipped[20] ^= 0x55;  // the lossless bitstream's signature
    const std::string pixel = modern::WebpBytes(SmallImage(1, 1, true));
    const std::string heic = modern::HeifBytes(SmallImage(40, 30));
    modern::HeifOptions withExif;
    withExif.exif = std::string("II*\0\x08\0\0\0\0\0\0\0\0\0", 14);
    const std::string heicWithExif = modern::HeifBytes(SmallImage(40, 30), withExif);
    const std::string jxl = modern::JxlBytes(SmallImage(40, 30), 80);
    const std::string oddHeic = modern::HeifBytes(SmallImage(41, 31));  // wrapped in a grid
    modern::HeifOptions av1;
    av1.codec = heif_compression_AV1;
    std::string avifFlipped = modern::HeifBytes(SmallImage(40, 30), av1);
    avifFlipped[modern::FindBox(avifFlipped, "meta") + 3] ^= 0x55;  // its length

    std::vector<HostileClass> classes = {
        // Damaged files.
        {"text named .jpg", "notes.jpg", "just some text\n", "cannot load the image"},
        // Cut short: the picture would be incomplete (and the toolkit's
        // decoders leave what they did not read grey, or uninitialised).
        {"truncated PNG", "cut.png", png.substr(0, 70),
         "the file is cut short; the picture is incomplete"},
        {"interlaced PNG cut short", "cut-interlaced.png", interlaced.substr(0, interlaced.size() / 2),
         "the file is cut short; the picture is incomplete"},
        {"truncated JPEG", "cut.jpg", jpeg.substr(0, jpeg.size() * 6 / 10),
         "the file is cut short; the picture is incomplete"},
        {"JPEG whose corrupt data follows a harmless warning", "late.jpg",
         JpegCorruptAfterAHarmlessWarning(jpeg),
         "the picture data is corrupt; parts of the picture are missing"},
        {"GIF cut inside a data sub-block", "cutinside.gif", gifCutInsideABlock,
         "the file is cut short; the picture is incomplete"},
        {"GIF data ending before its picture", "early.gif", Gif(3, 2, 2, {4, 0, 5}),
         "the picture data is corrupt; parts of the picture are missing"},
        {"bit-flipped PNG", "flipped.png", flipped, "cannot load the image"},
        // Headers claiming more than the limits allow.
        {"PNG 100000 x 100000", "huge.png",
         std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\x01\x86\xa0\0\x01\x86\xa0\x08\x02\0\0\0\0\0\0\0",
                     33),
         "the image is 100000 x 100000, which exceeds the limit"},
        {"JPEG 16385 x 16385", "huge.jpg", JpegClaiming(16385, 16385),
         "the image is 16385 x 16385, which exceeds the limit of 268435456 pixels"},
        // Found by fuzzing: libjpeg skips stray bytes before a marker, so a
        // frame header behind one still counts (22644 x 31316 decoded 2 GB).
        {"JPEG stray byte before its frame header", "stray.jpg", JpegStrayByteBeforeFrame(),
         "the image is 22644 x 31316, which exceeds"},
        {"GIF 40000 x 40000", "huge.gif", Gif(40000, 40000, 2, {4, 0, 5}),
         "the image is 40000 x 40000, which exceeds"},
        {"BMP 30000 x 30000", "huge.bmp", BmpBytes(30000, 30000),
         "the image is 30000 x 30000, which exceeds"},
        {"BMP 1 x 70000", "tall.bmp", BmpBytes(1, -70000),
         "the image is 1 x 70000, which exceeds the limit of 65535 pixels per side"},
        {"TIFF 100000 x 10", "wide.tif", TiffClaiming(100000, 10),
         "the image is 100000 x 10, which exceeds the limit of 65535 pixels per side"},
        {"TIFF 7 x 50331653 behind size tags given twice", "twice.tif",
         TiffClaiming(7, 50331653, true), "the image is 7 x 50331653, which exceeds"},
        {"TGA 65535 x 65535", "huge.tga", TgaBytes(tgaHuge),
         "the image is 65535 x 65535, which exceeds"},
        {"IFF 60000 x 60000", "huge.iff", IffBytes(iffHuge),
         "the image is 60000 x 60000, which exceeds"},
        {"PNM 70000 x 70000", "huge.ppm", "P6\n70000 70000\n255\n",
         "the image is 70000 x 70000, which exceeds"},
        {"XPM 20000 x 20000", "huge.xpm",
         "/* XPM */\nstatic const char *x[] = {\n\"20000 20000 1 1\",\n\". c #000000\",\n};\n",
         "the image is 20000 x 20000, which exceeds"},
        // The classes that crash or corrupt the toolkit's decoders.
        {"GIF LZW code size 12", "lzw12.gif", Gif(3, 2, 12),
         "GIF file is damaged or hostile: frame 1 has an LZW code size of 12"},
        {"GIF frame of width 0", "w0.gif", Gif(0, 2), "frame 1 is 0 x 2 pixels"},
        {"GIF cut after a data sub-block", "cut.gif", gifCut,
         "the file is cut short; the picture is incomplete"},
        {"GIF code not yet defined", "undefined.gif", Gif(3, 2, 2, {4, 0, 7, 7, 7, 5}),
         "the compressed data of frame 1 is cut short or uses codes it has not defined"},
        {"IFF width 0", "w0.iff", IffBytes(iffWidth0), "0 x 2 pixels in 1 planes"},
        {"IFF no planes", "p0.iff", IffBytes(iffPlanes0), "4 x 2 pixels in 0 planes"},
        {"IFF transparent index past the palette", "t.iff", IffBytes(iffTransparent),
         "its transparent colour 60000 is past its 2-colour palette"},
        {"IFF 24-bit without a palette", "deep.iff", IffBytes(iff24NoPalette),
         "a 24-bit or HAM8 picture without a colour map"},
        {"IFF BODY cut short", "short.iff", IffBytes(iffCut), "its BODY chunk is cut short"},
        {"TGA colour-map origin", "origin.tga", TgaBytes(tgaOrigin),
         "its colour map starts at entry 60000"},
        {"TGA alpha the header does not announce", "alpha.tga", TgaBytes(tgaAlpha),
         "its pixels carry alpha that its header does not announce"},
        {"TGA indexed pixels without a colour map", "nomap.tga", TgaBytes(tgaNoMap),
         "colour-mapped pixels without a colour map"},
        {"PCX wider than its bytes per line", "wide.pcx", PcxBytes(pcxWide),
         "it is 400 pixels wide with 2 bytes per line"},
        {"PCX run across a scan line", "run.pcx", PcxBytes(pcxRun),
         "a run of 63 bytes crosses the end of scan line 1"},
        {"PNM maximum value 0", "max0.pgm", "P5\n2 2\n0\n\x01\x02\x03\x04",
         "its maximum sample value is 0"},
        {"BMP negative width", "neg.bmp", BmpBytes(-5, 3), "its bitmap is -5 x 3 pixels"},
        // Classes the fuzzer found (each crashed or stalled the decoder).
        {"GIF cut at a frame's code size", "cutbits.gif", Gif(3, 2).substr(0, 29),
         "frame 1 is cut short"},
        // A later frame the decoder would fail on: the first frame is the
        // picture, decoded by itself.
        {"GIF frame hidden in another frame's data", "hiddenframe.gif", GifWithHiddenFrame(),
         nullptr,
         "damaged after its first frame (frame 2 has an LZW code size of 12"},
        {"GIF whose second frame is bad", "badsecond.gif", GifWithBadSecondFrame(), nullptr,
         "damaged after its first frame"},
        // Palettes the decoder would read before anything filled them.
        {"GIF without any colour table", "nopalette.gif", GifWithoutColourTable(), nullptr,
         "the GIF file has no colour table; its picture is read in 4 shades of grey"},
        {"GIF pixel past its palette", "pastpalette.gif",
         Gif(3, 2, 2, {4, 0, 4, 3, 4, 0, 4, 0, 4, 0, 4, 0, 5}),
         "a pixel of frame 1 uses colour 3, past its 2-colour palette"},
        {"GIF frame far larger than its screen", "bigframe.gif", gifBigFrame,
         "the image is 20000 x 20000, which exceeds"},
        {"ANI without icons", "noicons.ani", Ani("", 1), "it has no header or no icons"},
        {"ANI with 2^29 steps", "steps.ani",
         Ani(Encode(SmallImage(4, 4), wxBITMAP_TYPE_ICO), 536870913),
         "its header gives 536870913 steps"},
        {"ANI with 2^31 frames", "frames.ani",
         Ani(Encode(SmallImage(4, 4), wxBITMAP_TYPE_ICO), 1, 0x8e000001u),
         "its header gives 2382364673 frames"},
        // Read by the format (the toolkit's decoder skipped the rest of the
        // first line): 1 x 255 pixels of which the file holds 3.
        {"PNM with more than the magic number on its first line", "line.pgm",
         "P2 1\n255\n255 0 0\n", "the file is cut short; the picture is incomplete"},
        {"PNM split at bare carriage returns", "cr.ppm", "P6PN\r3PN55\r3PIFN\r5",
         "its maximum sample value is 0"},
        {"PCX header cut short", "short.pcx", PcxBytes(Pcx()).substr(0, 100),
         "its header is cut short"},
        // The decoder of 8-bit PCX reads past the file's end, and a palette
        // from wherever its seek to the last 769 bytes left it.
        {"PCX of 8 bits in 3 planes cut short", "cut24.pcx",
         PcxBytes(Pcx()).substr(0, PcxBytes(Pcx()).size() - 3),
         "the file is cut short; the picture is incomplete"},
        {"PCX of 8 bits cut inside its palette", "cut-palette.pcx",
         pcx8.substr(0, pcx8.size() - 100), "the file is cut short; the picture is incomplete"},
        {"BMP palette of 2^30 colours", "pal.bmp", BmpBytes(3, 3, 8, 1 << 30),
         "a palette of 1073741824 colours"},
        // Bitmaps whose pixels go past their palette or their rows.
        {"ICO pixels past a short palette", "palette.ico", IcoPastPalette(),
         "the ICO file is damaged or hostile: a pixel uses colour 255, past its 2-colour palette"},
        {"BMP literal run past its row", "literal.bmp", BmpRleLiteralPastRow(),
         "a literal run of 255 pixels crosses the end of row 1"},
        {"BMP literal run past its row, header of 1 byte", "literal1.bmp",
         BmpRleLiteralPastRowWithHeaderSize(1), "a literal run of 255 pixels crosses the end of row 1"},
        {"BMP literal run past its row, header of 13 bytes", "literal13.bmp",
         BmpRleLiteralPastRowWithHeaderSize(13), "a literal run of 255 pixels crosses the end of row 1"},
        {"BMP delta below the bitmap", "delta.bmp", BmpRleDeltaBelow(),
         "its run-length data draws on row 256 of a 4-row bitmap"},
        // Animated cursors whose decoder reads chunks a walk by their lengths
        // does not see.
        {"ANI icon chunk hiding a second icon", "hidden.ani", AniIconHidingIcon(SmallIco()),
         "the ANI file is damaged or hostile: 1 steps but 2 icons and no sequence"},
        {"ANI icon chunk hiding an icon past its palette", "hiddenpalette.ani",
         AniIconHidingIcon(IcoPastPalette()),
         "the ANI file is damaged or hostile: a pixel uses colour 255, past its 2-colour palette"},
        {"ANI chunk length that wraps to 0", "wrap.ani", AniLengthWrapsToZero(),
         "the ANI file is damaged or hostile: 1 steps but 2 icons and no sequence"},
        // WebP, HEIC and AVIF: damaged, claiming more than the limits, and
        // structures their libraries would trust.
        {"truncated WebP", "cut.webp", webp.substr(0, webp.size() / 2), "cannot load the image"},
        {"bit-flipped WebP", "flipped.webp", webpFlipped,
         "the WebP file is damaged or hostile: its header cannot be read"},
        {"WebP canvas 65536 x 65536", "huge.webp", modern::WebpAnimation(pixel, 65536, 65536, 1),
         "the image is 65536 x 65536, which exceeds"},
        {"WebP animation of 100001 frames", "frames.webp",
         modern::WebpAnimation(pixel, 1, 1, 100001),
         "the WebP file is damaged or hostile: it is an animation of more than 100000 frames"},
        {"truncated HEIC", "cut.heic", heic.substr(0, heic.size() / 2), "the HEIF file is damaged"},
        {"bit-flipped AVIF", "flipped.avif", avifFlipped, "the AVIF file is damaged or hostile"},
        // libheif allocates a grid's stated size before it decodes a tile.
        {"HEIC grid of 65535 x 65535", "grid.heic",
         modern::HeifGridClaiming(oddHeic, 41, 31, 1, 1, 65535, 65535),
         "the HEIF file is damaged or hostile: its grid item 2 is 65535 x 65535, which exceeds"},
        {"HEIC grid of 100 x 100 tiles", "tiles.heic",
         modern::HeifGridClaiming(oddHeic, 41, 31, 100, 100, 41, 31),
         "its grid item 2 has 100 x 100 tiles, more than 4096"},
        {"HEIC primary item missing", "noprimary.heic", modern::HeifPrimaryMissing(heic),
         "the HEIF file is damaged or hostile"},
        {"HEIC item referring to itself", "self.heic", modern::HeifReferringToItself(heicWithExif),
         "refers to itself"},
        // JPEG XL: cut short, and claiming more than the limits before
        // libjxl allocates the picture.
        {"truncated JPEG XL", "cut.jxl", jxl.substr(0, jxl.size() / 2), "cannot load the image"},
        {"JPEG XL header cut short", "head.jxl", std::string("\xFF\x0A\x00", 3),
         "the JPEG XL file is damaged or hostile: its header is damaged"},
        {"JPEG XL 65536 x 65536", "huge.jxl", modern::JxlClaiming(65536, 65536),
         "the image is 65536 x 65536, which exceeds"},
        {"JPEG XL 300000 x 1", "wide.jxl", modern::JxlClaiming(300000, 1),
         "the image is 300000 x 1, which exceeds the limit of 65535 pixels per side"},
    };
    for (HostileClass& variant : lookalike::HostileVariants()) classes.push_back(std::move(variant));
    return classes;
}

}  // namespace mivora::hostile

#include "LookAlikeFiles.h"

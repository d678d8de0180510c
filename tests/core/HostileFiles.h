// Byte-exact builders for small image files, valid and hostile, shared by the
// hostile-file tests and the fuzzing seed corpus (fuzz/MakeCorpus.cpp).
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

// An animated cursor ("RIFF" "ACON") with one "anih" header of `steps` steps
// and `frames` frames and, when `ico` is not empty, that icon as its only
// frame.
inline std::string Ani(const std::string& ico, std::uint32_t steps, std::uint32_t frames = 1) {
    std::string anih;
    Put32le(anih, 36);
    Put32le(anih, frames);
    Put32le(anih, steps);
    for (int i = 0; i < 4; ++i) Put32le(anih, 0);
    Put32le(anih, 10);  // rate
    Put32le(anih, 1);   // flags: icon frames
    std::string body = "ACON";
    body += "anih";
    Put32le(body, static_cast<std::uint32_t>(anih.size()));
    body += anih;
    if (!ico.empty()) {
        std::string list = "fram";
        list += "icon";
        Put32le(list, static_cast<std::uint32_t>(ico.size()));
        list += ico;
        if (ico.size() % 2) list += '\0';
        body += "LIST";
        Put32le(body, static_cast<std::uint32_t>(list.size()));
        body += list;
    }
    std::string riff = "RIFF";
    Put32le(riff, static_cast<std::uint32_t>(body.size()));
    return riff + body;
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

}  // namespace mivora::hostile

// Builders for WebP, HEIC and AVIF files, valid and hostile: pictures encoded
// by the libraries themselves (libheif for HEIC, which the program only
// reads) and their containers edited byte by byte. Shared by the tests and
// the fuzzing seed corpus, like HostileFiles.h.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <libheif/heif.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include "formats/JxlFormat.h"
#include "formats/ModernFormats.h"

namespace mivora::modern {

struct HeifOptions {
    heif_compression_format codec = heif_compression_HEVC;
    int bitDepth = 8;  // 8, or 10 for a high-bit-depth picture
    heif_orientation orientation = heif_orientation_normal;  // irot / imir boxes
    std::string icc;   // a colour profile ('prof')
    std::string exif;  // a TIFF structure, as an Exif item
    int quality = 90;
};

// `image` (RGB, or RGBA when it has alpha) encoded by libheif.
inline std::string HeifBytes(const wxImage& image, const HeifOptions& options = {}) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    std::string out;
    if (heif_context_get_encoder_for_format(context, options.codec, &encoder).code == heif_error_Ok) {
        heif_encoder_set_lossy_quality(encoder, options.quality);
        const int w = image.GetWidth(), h = image.GetHeight();
        const bool alpha = image.HasAlpha();
        const bool deep = options.bitDepth > 8;
        heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE
                                           : heif_chroma_interleaved_RRGGBB_LE)
                                  : (alpha ? heif_chroma_interleaved_RGBA
                                           : heif_chroma_interleaved_RGB);
        heif_image* picture = nullptr;
        heif_image_create(w, h, heif_colorspace_RGB, chroma, &picture);
        heif_image_add_plane(picture, heif_channel_interleaved, w, h, options.bitDepth);
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
        const int channels = alpha ? 4 : 3;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned char v[4] = {image.GetRed(x, y), image.GetGreen(x, y),
                                            image.GetBlue(x, y),
                                            alpha ? image.GetAlpha(x, y) : (unsigned char)255};
                for (int c = 0; c < channels; ++c) {
                    if (deep) {
                        const unsigned wide = static_cast<unsigned>(v[c]) << 2 | v[c] >> 6;
                        std::uint8_t* p = plane + y * stride + (x * channels + c) * 2;
                        p[0] = static_cast<std::uint8_t>(wide & 0xFF);
                        p[1] = static_cast<std::uint8_t>(wide >> 8);
                    } else {
                        plane[y * stride + x * channels + c] = v[c];
                    }
                }
            }
        if (!options.icc.empty())
            heif_image_set_raw_color_profile(picture, "prof", options.icc.data(), options.icc.size());
        heif_encoding_options* encoding = heif_encoding_options_alloc();
        if (encoding->version >= 5) encoding->image_orientation = options.orientation;
        heif_image_handle* handle = nullptr;
        if (heif_context_encode_image(context, picture, encoder, encoding, &handle).code ==
            heif_error_Ok) {
            if (!options.exif.empty())
                heif_context_add_exif_metadata(context, handle, options.exif.data(),
                                               static_cast<int>(options.exif.size()));
            heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                                   static_cast<std::string*>(user)->append(
                                       static_cast<const char*>(data), size);
                                   return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                               }};
            heif_context_write(context, &writer, &out);
            heif_image_handle_release(handle);
        }
        heif_encoding_options_free(encoding);
        heif_image_release(picture);
        heif_encoder_release(encoder);
    }
    heif_context_free(context);
    return out;
}

// `image` as a WebP file by the program's own encoder (lossless keeps every
// pixel), with `embed` in chunks of its own.
inline std::string WebpBytes(const wxImage& image, bool lossless = true,
                             const EmbeddedMetadata& embed = {}) {
    wxImage copy = image.Copy();
    if (lossless) copy.SetOption(kOptionWebpLossless, 1);
    wxMemoryOutputStream out;
    wxArrayString log;
    if (!SaveWithMetadata(copy, kBitmapTypeWebp, out, embed, log)) return std::string();
    std::string bytes(static_cast<std::size_t>(out.GetLength()), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

inline void PutLe(std::string& s, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
}

// An animated WebP of `frames` frames on a canvas of width x height, each
// frame the first frame of `still`'s image data (a VP8L chunk) at 0, 0.
inline std::string WebpAnimation(const std::string& still, std::uint32_t width,
                                 std::uint32_t height, long frames) {
    // The image chunk of the still file: after "RIFF" size "WEBP".
    const std::string image = still.substr(12);
    std::string body = "WEBP";
    body += "VP8X";
    PutLe(body, 10, 4);
    body += static_cast<char>(0x02 | 0x10);  // animation, alpha
    body.append(3, '\0');
    PutLe(body, width - 1, 3);
    PutLe(body, height - 1, 3);
    body += "ANIM";
    PutLe(body, 6, 4);
    PutLe(body, 0, 4);  // background colour
    PutLe(body, 0, 2);  // loop count
    std::string frame;
    PutLe(frame, 0, 3);  // x / 2
    PutLe(frame, 0, 3);  // y / 2
    PutLe(frame, 0, 3);  // frame width - 1: 1 pixel
    PutLe(frame, 0, 3);
    PutLe(frame, 100, 3);  // duration
    frame += '\0';
    frame += image;
    for (long i = 0; i < frames; ++i) {
        body += "ANMF";
        PutLe(body, static_cast<std::uint32_t>(frame.size()), 4);
        body += frame;
        if (frame.size() & 1) body += '\0';
    }
    return "RIFF" + [&] {
        std::string size;
        PutLe(size, static_cast<std::uint32_t>(body.size()), 4);
        return size;
    }() + body;
}

// The offset of the first box `type` (its size field), or npos.
inline std::size_t FindBox(const std::string& file, const char* type) {
    const std::size_t at = file.find(type);
    return at == std::string::npos || at < 4 ? std::string::npos : at - 4;
}

inline void PutBe32At(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i) & 0xFF);
}

// `heif` whose primary item (pitm) names an item that does not exist.
inline std::string HeifPrimaryMissing(std::string heif) {
    const std::size_t box = FindBox(heif, "pitm");
    if (box == std::string::npos) return std::string();
    heif[box + 12] = '\x7F';  // 16-bit item ID 0x7Fxx
    return heif;
}

// `heif` (with an Exif item, so that it has an iref) whose first reference
// names its own item.
inline std::string HeifReferringToItself(std::string heif) {
    const std::size_t box = FindBox(heif, "iref");
    if (box == std::string::npos) return std::string();
    // iref: size, type, version/flags; then a reference box: size, type,
    // from (16 bits), count (16 bits), to (16 bits) ...
    const std::size_t ref = box + 12;
    heif[ref + 12] = heif[ref + 8];
    heif[ref + 13] = heif[ref + 9];
    return heif;
}

// `heif`, a picture of width x height that libheif wrapped in a grid of one
// tile (it does so for sides the codec cannot code), with that grid claiming
// rows x columns tiles and an output of gridWidth x gridHeight.
inline std::string HeifGridClaiming(std::string heif, int width, int height, int rows, int columns,
                                    int gridWidth, int gridHeight) {
    std::string data("\0\0\0\0", 4);
    data += static_cast<char>(width >> 8);
    data += static_cast<char>(width & 0xFF);
    data += static_cast<char>(height >> 8);
    data += static_cast<char>(height & 0xFF);
    const std::size_t at = heif.find(data);
    if (at == std::string::npos) return std::string();
    heif[at + 2] = static_cast<char>(rows - 1);
    heif[at + 3] = static_cast<char>(columns - 1);
    heif[at + 4] = static_cast<char>(gridWidth >> 8);
    heif[at + 5] = static_cast<char>(gridWidth & 0xFF);
    heif[at + 6] = static_cast<char>(gridHeight >> 8);
    heif[at + 7] = static_cast<char>(gridHeight & 0xFF);
    return heif;
}

// ---- JPEG XL

// `image` as JPEG XL by the program's own encoder (lossless unless
// `quality` is given).
inline std::string JxlBytes(const wxImage& source, int quality = 0) {
    wxImage image = source.Copy();
    if (quality > 0) image.SetOption(kOptionJxlQuality, quality);
    else image.SetOption(kOptionJxlLossless, 1);
    wxMemoryOutputStream out;
    if (!image.SaveFile(out, kBitmapTypeJxl)) return std::string();
    std::string bytes(static_cast<std::size_t>(out.GetLength()), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// A bare JPEG XL codestream that states width x height and the default
// image metadata, and nothing after them: enough for its size to be read.
inline std::string JxlClaiming(std::uint32_t width, std::uint32_t height) {
    std::string bytes = "\xFF\x0A";
    std::vector<bool> bits;  // least significant bit first
    const auto put = [&](std::uint64_t value, int n) {
        for (int i = 0; i < n; ++i) bits.push_back((value >> i & 1) != 0);
    };
    // U32(Bits(9) + 1, Bits(13) + 1, Bits(18) + 1, Bits(30) + 1): the
    // selector 3 and 30 bits.
    const auto side = [&](std::uint32_t v) {
        put(3, 2);
        put(v - 1, 30);
    };
    put(0, 1);  // not a multiple of 8 given in 5 bits
    side(height);
    put(0, 3);  // no ratio: the width follows
    side(width);
    put(1, 1);  // ImageMetadata: all_default
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        unsigned byte = 0;
        for (std::size_t j = 0; j < 8 && i + j < bits.size(); ++j) byte |= bits[i + j] << j;
        bytes += static_cast<char>(byte);
    }
    return bytes + std::string(16, '\0');
}

}  // namespace mivora::modern

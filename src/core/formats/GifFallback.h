// The first frame of a GIF read through giflib, for the files the header
// walk lets through but the toolkit's decoder fails on: giflib checks every
// code against its table and every pixel against the frame.
#pragma once

#include <memory>
#include <string>

#include <gif_lib.h>

#include <wx/image.h>
#include <wx/string.h>

namespace mivora {

// giflib reading from memory, shared by this reader and the animation reader.
struct GifMemorySource {
    const std::string* bytes;
    std::size_t at = 0;
};
// giflib's input function over a GifMemorySource passed as DGifOpen's user data.
int ReadGifBytes(GifFileType* gif, GifByteType* out, int wanted);
struct GifCloser {
    void operator()(GifFileType* gif) const;
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;
// The damage reason for a giflib error code.
wxString GiflibProblem(int error);

// Decodes the first frame of the GIF file `bytes` into `image`: on its
// logical screen at its offset when the screen holds it (the rest
// transparent), else at its own size; its transparent colour as the mask.
// A frame whose data ends early or goes wrong is kept as far as it was
// decoded, the rest of it transparent, and `damage` says so; with no row
// decoded, or a frame past the pixel limit, it fails with `problem`.
bool DecodeGifFirstFrame(const std::string& bytes, wxImage& image, wxString& damage,
                         wxString& problem);

}  // namespace mivora

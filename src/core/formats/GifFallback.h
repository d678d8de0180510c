// The first frame of a GIF read through giflib, for the files the header
// walk lets through but the toolkit's decoder fails on: giflib checks every
// code against its table and every pixel against the frame.
#pragma once

#include <string>

#include <wx/image.h>
#include <wx/string.h>

namespace mivora {

// Decodes the first frame of the GIF file `bytes` into `image`: on its
// logical screen at its offset when the screen holds it (the rest
// transparent), else at its own size; its transparent colour as the mask.
// A frame whose data ends early or goes wrong is kept as far as it was
// decoded, the rest of it transparent, and `damage` says so; with no row
// decoded, or a frame past the pixel limit, it fails with `problem`.
bool DecodeGifFirstFrame(const std::string& bytes, wxImage& image, wxString& damage,
                         wxString& problem);

}  // namespace mivora

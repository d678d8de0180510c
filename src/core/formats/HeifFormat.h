// HEIC/HEIF (libheif; read) and AVIF (libheif with its AV1 codecs; read and
// written, with its colour profile and metadata as items of the file).
// Their rows of the format table come from formats/HeifFormat.cpp.
#pragma once

#include <wx/image.h>
#include <wx/stream.h>

#include "formats/HeaderCheck.h"

namespace mivora {

// The toolkit has no types for these formats; ours follow its last one,
// after kBitmapTypeWebp.
inline constexpr wxBitmapType kBitmapTypeHeif = static_cast<wxBitmapType>(wxBITMAP_TYPE_MAX + 2);
inline constexpr wxBitmapType kBitmapTypeAvif = static_cast<wxBitmapType>(wxBITMAP_TYPE_MAX + 3);

// Save option of the AVIF encoder (wxImage::SetOption); unset gives
// libheif's default.
inline constexpr const char* kOptionAvifQuality = "MivoraAvifQuality";  // 1 ... 100

// A HEIF grid's tiles are decoded one after another; their number is bounded
// as well as the grid's size (a phone's 48-megapixel photograph has 192
// tiles of 512 x 512; 4096 of them cover the largest picture allowed).
inline constexpr long long kMaxHeifGridTiles = 4096;

// The check before the decoder: the primary image's size (with its
// rotation) against the limits, and the structures libheif would otherwise
// trust (references between items, grids).
HeaderCheck CheckHeifHeader(wxInputStream& stream);

}  // namespace mivora

// WebP (libwebp): read, animations as their first frame, and written, with
// its colour profile and metadata as chunks of the file. Its row of the
// format table comes from formats/WebpFormat.cpp.
#pragma once

#include <wx/image.h>
#include <wx/stream.h>

#include "formats/HeaderCheck.h"

namespace mivora {

// The toolkit has no type for WebP; ours follow its last one (see also
// formats/HeifFormat.h).
inline constexpr wxBitmapType kBitmapTypeWebp = static_cast<wxBitmapType>(wxBITMAP_TYPE_MAX + 1);

// Save options of the encoder (wxImage::SetOption); unset gives libwebp's
// default.
inline constexpr const char* kOptionWebpQuality = "MivoraWebpQuality";    // 1 ... 100
inline constexpr const char* kOptionWebpLossless = "MivoraWebpLossless";  // 1: lossless

// An animated WebP is decoded to its first frame; the frames are still
// indexed, so their number is bounded.
inline constexpr long long kMaxWebpFrames = 100000;

// The check before the decoder: the canvas the file states against the
// limits, and an animation's frame count.
HeaderCheck CheckWebpHeader(wxInputStream& stream);

}  // namespace mivora

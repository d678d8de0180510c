// Writers of palette pictures (IndexedImage, pixels/Quantise.h): a palette
// PNG (libpng) and a GIF (giflib).
#pragma once

#include <wx/stream.h>
#include <wx/string.h>

#include "pixels/Quantise.h"

namespace mivora {

// A PNG of colour type 3 (palette, with tRNS for the entries that are not
// opaque), at the fewest bits a pixel its palette needs. `level` is zlib's
// (0 ... 9; -1 gives 9); `dpi` > 0 writes a pHYs chunk.
bool WritePalettePng(const IndexedImage& image, int level, int dpi, wxOutputStream& out,
                     wxString& error);

// A GIF89a of one frame; the transparent entry, if any, is the graphic
// control extension's transparent colour. GIF cannot hold a side over 65535.
bool WriteGif(const IndexedImage& image, wxOutputStream& out, wxString& error);
inline constexpr int kMaxGifSide = 65535;

}  // namespace mivora

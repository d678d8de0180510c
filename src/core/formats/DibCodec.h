// BMP files with colour masks (BITFIELDS, ALPHABITFIELDS), OS/2 2.x and
// Adobe headers, and V4 or V5 headers with an alpha mask, read by our own
// decoder; the common BMP files, icons and cursors go to the toolkit's.
#pragma once

#include <wx/image.h>

namespace mivora {

// A BMP read by our decoder is read into memory whole; this bounds it (the
// largest picture allowed at 32 bits a pixel, and its headers).
inline constexpr long long kMaxDibFileBytes = 16384LL * 16384LL * 4 + (1 << 20);

// Our handler of the format, which takes the toolkit's place (its row in
// formats/ToolkitFormats.cpp names it).
wxImageHandler* MakeBmpHandler();

}  // namespace mivora

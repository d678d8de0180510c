// PCX of 1 bit in 1 to 4 planes and of 2 or 4 bits in one plane, read by our
// own decoder; 8-bit PCX files go to the toolkit's decoder as before.
#pragma once

#include <wx/image.h>

namespace mivora {

// Whether a PCX of this depth and plane count is ours to decode.
bool PcxDecodedByUs(int bitsPerPixel, int planes);

// Our handler of the format, which takes the toolkit's place (its row in
// formats/ToolkitFormats.cpp names it).
wxImageHandler* MakePcxHandler();

}  // namespace mivora

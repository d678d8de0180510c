// Binary PGM and PPM of 9 to 16 bits a sample, read by our own decoder and
// scaled to 8 bits by their maximum value; other PNM files go to the
// toolkit's decoder as before.
#pragma once

#include <wx/image.h>

namespace mivora {

// Our handler of the format, which takes the toolkit's place (its row in
// formats/ToolkitFormats.cpp names it).
wxImageHandler* MakePnmHandler();

}  // namespace mivora

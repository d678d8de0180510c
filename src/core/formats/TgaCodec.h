// TGA read by our own decoder: every origin (rows stored bottom up or top
// down, left to right or right to left), run-length coded or not, mapped,
// true-colour and grey pixels.
#pragma once

#include <wx/image.h>

namespace mivora {

// Our handler of the format, which takes the toolkit's place (its row in
// formats/ToolkitFormats.cpp names it).
wxImageHandler* MakeTgaHandler();

}  // namespace mivora

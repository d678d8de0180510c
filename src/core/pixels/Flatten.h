// Transparency taken out of a picture for an encoder that cannot store it.
#pragma once

#include <wx/image.h>

namespace mivora {

// Formats that cannot store transparency (JPEG, BMP, PCX, PNM) get the
// picture composited onto white: each pixel becomes
// (colour * alpha + 255 * (255 - alpha)) / 255, rounded, so a fully
// transparent pixel is white whatever colour it held, and pixels of the mask
// colour become white. Formats with transparency (PNG, TIFF and the rest)
// get the image unchanged; FlattensTransparency (formats/FormatTable.h)
// tells the two apart by their rows.
void FlattenOntoWhite(wxImage& image);

}  // namespace mivora

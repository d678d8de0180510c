// Binary PGM and PPM of 9 to 16 bits a sample, and those of 8 bits cut
// short, read by our own decoder and scaled to 8 bits by their maximum value;
// other PNM files go to the toolkit's decoder as before.
#pragma once

#include <wx/image.h>
#include <wx/stream.h>

namespace mivora {

// Whether the file at the stream's position (seekable) is ours to decode
// (binary, of more than 8 bits a sample or cut short), and then the size its
// header gives as our decoder reads it. Leaves the stream where it was.
bool PnmDecodedByUs(wxInputStream& stream, long long& width, long long& height);

// Our handler of the format, which takes the toolkit's place (its row in
// formats/ToolkitFormats.cpp names it).
wxImageHandler* MakePnmHandler();

}  // namespace mivora

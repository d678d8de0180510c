// Binary PGM and PPM of 9 to 16 bits a sample, read by our own decoder and
// scaled to 8 bits by their maximum value; other PNM files go to the
// toolkit's decoder as before.
#pragma once

namespace mivora {

// Puts our PNM handler in the place of the toolkit's.
void RegisterPnmCodec();

}  // namespace mivora

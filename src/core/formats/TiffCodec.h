// TIFF read by our own decoder on libtiff where the toolkit's decoder reads
// it wrong or refuses it (associated and unassociated alpha, palettes with
// alpha, 12-, 24- and 32-bit and floating-point samples, CIELab, missing
// strips or tiles); other TIFF files go to the toolkit's decoder as before.
#pragma once

namespace mivora {

// Puts our TIFF handler in the place of the toolkit's.
void RegisterTiffCodec();

}  // namespace mivora

// TGA read by our own decoder: every origin (rows stored bottom up or top
// down, left to right or right to left), run-length coded or not, mapped,
// true-colour and grey pixels.
#pragma once

namespace mivora {

// Puts our TGA handler in the place of the toolkit's (InitImageHandlers
// calls it).
void RegisterTgaCodec();

}  // namespace mivora

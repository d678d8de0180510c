// TIFF read by our own decoder on libtiff where the toolkit's decoder reads
// it wrong or refuses it (associated and unassociated alpha, palettes with
// alpha, 12-, 24- and 32-bit and floating-point samples, CIELab, missing
// strips or tiles); other TIFF files go to the toolkit's decoder as before.
#pragma once

#include <wx/image.h>

namespace mivora {

// How a TIFF is compressed (the TIFF row's setting "tiffCompression"). The
// values are those of the plan record and of the settings file: append,
// never renumber.
enum class TiffCompression : long {
    Default = 0,  // the toolkit's: none
    Lzw = 1,
    Deflate = 2,
    Jpeg = 3,     // lossy, at libtiff's quality (75)
};
inline constexpr long kTiffCompressionCount = 4;

// Our handler of the format, which takes the toolkit's place (its row in
// formats/ToolkitFormats.cpp names it).
wxImageHandler* MakeTiffHandler();

}  // namespace mivora

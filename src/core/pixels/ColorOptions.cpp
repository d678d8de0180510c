#include "pixels/ColorOptions.h"

#include "pixels/ImageFilters.h"

namespace mivora {

wxImage ApplyColorOption(const wxImage& source, int colorIndex, const ImageFilters& filters) {
    // The toolkit's conversions assert on an invalid image; a source that
    // failed to load is passed through so that the caller sees it as such.
    if (!source.IsOk()) return source;
    switch (colorIndex) {
        case ColorGrey: return source.ConvertToGreyscale();  // weights 0.299, 0.587, 0.114
        case ColorPale: return source.ConvertToDisabled(255);
        case ColorNegative: return filters.ColorReversal(source);
        case ColorMirror: return filters.LRReversal(source);
        case ColorFlip: return filters.TDReversal(source);
        case ColorQuarterTurn: return source.Rotate90(true);
        default: return source;  // ColorNone and out of range: shared, not copied
    }
}

}  // namespace mivora

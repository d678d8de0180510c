#include "pixels/ColorOptions.h"

#include "pixels/ImageFilters.h"

namespace mivora {

wxImage ApplyColorOption(const wxImage& source, int colorIndex, const ImageFilters& filters) {
    // The toolkit's conversions assert on an invalid image; a source that
    // failed to load is passed through so that the caller sees it as such.
    if (!source.IsOk()) return source;
    switch (colorIndex) {
        case 1: return source.ConvertToGreyscale();  // weights 0.299, 0.587, 0.114
        case 2: return source.ConvertToDisabled(255);
        case 3: return filters.ColorReversal(source);
        case 4: return filters.LRReversal(source);
        case 5: return filters.TDReversal(source);
        case 6: return source.Rotate90(true);
        default: return source;  // 0 and out of range: shared, not copied
    }
}

}  // namespace mivora

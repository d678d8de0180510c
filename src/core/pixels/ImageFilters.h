// The program's own pixel operations for the colour step. Each returns a new
// image and leaves its source untouched. The mirrors move an alpha plane with
// the colours, so a transparent picture is mirrored as a whole; the negative
// leaves it as it was (it is not a colour). An invalid source gives an
// invalid image.
#pragma once

#include <wx/image.h>

class ImageFilters {
public:
    // Negative: every channel becomes its bitwise complement.
    wxImage ColorReversal(const wxImage& source) const;
    // Left-right mirror: result(width - 1 - x, y) = source(x, y).
    wxImage LRReversal(const wxImage& source) const;
    // Top-bottom mirror: result(x, height - 1 - y) = source(x, y).
    wxImage TDReversal(const wxImage& source) const;
};

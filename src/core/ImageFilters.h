// The program's own pixel operations for the colour step. Each returns a new
// image and leaves its source untouched; only the RGB planes are written, an
// alpha plane is carried over as it was (not inverted, not mirrored). An
// invalid source gives an invalid image.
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

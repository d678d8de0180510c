// Lanczos 3 resampling, separable: each output pixel a weighted sum of the
// source pixels within three of its own widths (three source pixels when
// enlarging), the weights sinc(t) sinc(t / 3) normalised to 1.
#pragma once

#include <wx/image.h>

namespace mivora {

// `image` scaled to width x height. Colours are weighed by their alpha
// (transparent pixels add nothing to the colours around them), and a mask
// colour is turned into alpha first. The sums are rounded and clamped to
// 0 ... 255 (Lanczos' negative lobes overshoot at sharp edges).
wxImage ScaleLanczos(const wxImage& image, int width, int height);

}  // namespace mivora

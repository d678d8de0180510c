// wxImage::Scale(width, height, wxIMAGE_QUALITY_NEAREST), with the same
// pixels and a faster path for its commonest case.
//
// When the new size divides the old one exactly (50 %, 25 % ...), the
// toolkit does not sample: ShrinkBy averages each block of source pixels
// (truncating; under alpha, fully transparent pixels add nothing to the
// colour but count), one pixel at a time through three nested loops, which
// took a fifth of a batch of photographs at 50 %. The same sums are made
// here a row of blocks at a time. Every other case (another size, a mask
// colour, a cursor's hot spot) goes to the toolkit itself.
#pragma once

#include <wx/image.h>

namespace mivora {

wxImage ScaleNearest(const wxImage& image, int width, int height);

}  // namespace mivora

// Smooth resampling: the toolkit's own filters (wxImage::Scale with the
// quality of `filter`) and our Lanczos 3, for the filters other than
// nearest sampling.
#pragma once

#include <wx/image.h>

#include "pixels/SizeRule.h"

namespace mivora {

// `image` scaled to width x height with `filter`. A mask colour would be
// blended into its neighbours and then no longer match, so a masked image
// has its mask turned into alpha first (in `image` itself; with an alpha
// plane already there, the masked pixels become transparent in it). The box and
// bicubic filters weigh colours by their alpha, so transparent pixels add
// nothing to the colours around them; the bilinear one does not.
wxImage ScaleSmooth(wxImage& image, int width, int height, ResizeFilter filter);

// The mask of `image` (which has one) made alpha: its pixels of the mask
// colour transparent, beside an alpha plane it has already (an icon's AND
// mask over its alpha), or in a new one.
void MaskIntoAlpha(wxImage& image);

}  // namespace mivora

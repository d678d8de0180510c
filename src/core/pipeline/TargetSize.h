// The size rules resolved into sizes, in one place: the size a source is
// scaled to (TargetFor, PlanTarget), the least stored size a reduced decode
// must keep (StoredSizeFor), and whether a target can be produced within the
// largest image the conversion will hold in memory (formats/PixelLimits.h).
#pragma once

#include <wx/string.h>

#include "formats/PixelLimits.h"
#include "pipeline/ConversionPlan.h"
#include "pixels/SizeRule.h"

namespace mivora {

// Ratio mode: k = ratio * 0.01 in double precision, and each side is
// side * k truncated toward zero. The factor is not exact (29 * 0.01 is just
// below 0.29), so 29 % of 100 x 200 gives 28 x 57; that is the rule, not an
// accident to correct. A side of a picture that truncates to 0 becomes 1
// (1 % of 101 x 75 is 1 x 1).
TargetSize RatioTargetSize(int srcWidth, int srcHeight, int ratio);

// Fit: the largest size inside boxWidth x boxHeight that keeps the source's
// proportions (a bound of 0 is none; at least one must be given). The side
// that meets its bound is exact; the other is the source side times the
// same scale, rounded to the nearest integer (halves up), at least 1:
// 800 x 500 in 300 x 300 gives 300 x 188. Exact integer arithmetic, so no
// factor is ever just below its value.
TargetSize FitTargetSize(int srcWidth, int srcHeight, int boxWidth, int boxHeight);

// Cover: the least size of the source's proportions that covers
// boxWidth x boxHeight (both positive). The side whose scale is the larger
// meets its bound exactly; the other is the source side times that scale,
// rounded half up, so never less than its bound: 800 x 500 over 300 x 300
// gives 480 x 300.
TargetSize CoverTargetSize(int srcWidth, int srcHeight, int boxWidth, int boxHeight);

// Where a size rule puts a picture whose part seen by the rule is `region`:
// `part` of it (a fill's cut, found on the source: the largest part of the
// box's proportions, placed by the gravity; the whole region for the other
// rules) scaled to `scaled`, then extended (Pad) to `canvas`, the output's
// size. For the other rules `canvas` is `scaled`. Nothing larger than the
// source or the output is ever made: a 1 x 400 picture fills 1080 x 1080
// from its middle pixel.
struct Placement {
    TargetSize region;  // the part of the picture the rule sees
    TargetSize part;    // the part of `region` that is scaled
    TargetSize scaled;
    TargetSize canvas;
};

// The placement `rule` gives a part of width x height (a ratio, an exact
// size, a box to fit in, a long edge, a box to cover or to pad; with
// noEnlarge a part already within the target keeps its size: a fill then
// cuts at most the box out of it, a pad still extends it to the box; with
// rotateBox the box is first turned to the part's orientation).
Placement PlacementFor(const ResizeRule& rule, int width, int height);
// Its canvas: the size of the output.
TargetSize TargetFor(const ResizeRule& rule, int width, int height);

// The part of a width x height picture of the ratio aspectWidth:aspectHeight
// that is as large as it can be (the whole picture without an aspect).
TargetSize AspectRegion(int width, int height, int aspectWidth, int aspectHeight);

// The crop of a plan on an upright picture of width x height: the crop
// rectangle within the picture (a crop that reaches past an edge keeps what
// lies inside). Empty when nothing of it does.
Region ClippedCrop(const Framing& framing, int width, int height);

// The placement of a plan for an upright part of width x height (the
// picture after its crop and trim): the rule applies to the picture as the
// colour step leaves it, so the quarter turn (option 6) swaps the sides a
// ratio or a box sees, and the aspect region is cut from the turned picture.
Placement PlanPlacement(const ConversionPlan& plan, int width, int height);
// Its canvas: the size of the output.
TargetSize PlanTarget(const ConversionPlan& plan, int width, int height);

// The reduced decode's sizing: the least size of a stored picture of width x
// height that still covers the plan's scaled part (PlanPlacement of its crop
// and aspect region), turned back by the EXIF quarter turns (`orientation`,
// when the plan turns pictures upright) and the colour option's quarter
// turn, which come after the decoder. 0 x 0 when there is no target, or
// when a trim, which must see the picture, comes first (the picture is then
// decoded whole).
TargetSize StoredSizeFor(const ConversionPlan& plan, int orientation, long long width,
                         long long height);

// The reason a target cannot be produced ("target size is 0 x 37", "target
// size 1000000 x 1000000 exceeds ..."), or an empty string when it can.
wxString TargetSizeProblem(const TargetSize& size);

}  // namespace mivora

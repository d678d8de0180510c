// The conversion of an animated source as an animation: every frame of an
// animated GIF or WebP through the steps after the load, with one geometry
// for them all (the crop, a trim from the union of the frames' content, the
// placement), into the animation writer of the output's format. The frames
// pass one at a time, so memory stays that of a few frames.
#pragma once

#include <wx/image.h>

#include "metadata/PhotoMetadata.h"
#include "pipeline/ConversionPlan.h"
#include "pipeline/FileResult.h"

class ImageFilters;
class wxMemoryOutputStream;

namespace mivora {

enum class AnimationOutcome {
    Still,       // not an animation: the source is converted as a still
    FirstFrame,  // an animation, to a format that does not animate: the
                 // still's conversion, with the warning FirstFrameOnlyWarning
    Written,     // written as an animation into `encoded`
    Failed,      // the file fails (reasons in `result`)
};

// For a plan with `animated` whose source animates: its frames rendered as
// the plan says into `encoded` (result.frames their count), the output's
// bitmap type in `format`.
AnimationOutcome RenderAnimation(const ConversionPlan& plan, const ImageFilters& filters,
                                 const SourceMetadata& metadata, FileResult& result,
                                 wxMemoryOutputStream& encoded, wxBitmapType& format);

// "only the first frame of the animation was written"
wxString FirstFrameOnlyWarning();

}  // namespace mivora

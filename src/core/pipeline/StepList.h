// The steps of a conversion after the load, as one list: Render runs it, and
// a test can replay it one step at a time. Each entry is a small function
// over the state the steps share; the order is the plan's (see
// ConversionPlan.h).
#pragma once

#include <cstddef>

#include <wx/image.h>

#include "metadata/PhotoMetadata.h"
#include "pipeline/ConversionPlan.h"
#include "pipeline/FileResult.h"
#include "pipeline/ConversionSteps.h"
#include "pipeline/TargetSize.h"

class ImageFilters;
class wxImageHandler;
class wxMemoryOutputStream;

namespace mivora {

// What the steps after the load read and leave for the next.
struct StepState {
    StepState(wxImage picture, const ConversionPlan& plan, const SourceMetadata& metadata,
              const ImageFilters& filters, FileResult& result, wxMemoryOutputStream& encoded)
        : image(std::move(picture)), plan(plan), metadata(metadata), filters(filters),
          result(result), encoded(encoded) {}
    wxImage image;  // the picture as the steps so far left it
    const ConversionPlan& plan;
    const SourceMetadata& metadata;
    const ImageFilters& filters;
    FileResult& result;
    wxMemoryOutputStream& encoded;  // a File plan's bytes
    // From "crop": the upright picture's stored size less what the crop and
    // the trim cut away (the decoded picture may be a reduction of it).
    int width = 0, height = 0;
    Placement placement;              // from "target"
    wxImageHandler* encoder = nullptr;  // from "encoder"
    bool converted = false;           // "sRGB" converted the pixels
    EmbeddedMetadata embed;           // from "embed"
    // "encode" left the file whole, its metadata in it (the size limit's
    // tries, a reversibly recompressed JPEG).
    bool complete = false;
};

struct ConversionStep {
    const char* name;
    // Run for a plan that encodes (File, Encoded) only; a Pixels plan (a
    // preview) ends with the picture as the other steps leave it.
    bool fileOnly;
    // False when the file fails here (the reason is in the state's result).
    bool (*run)(StepState& state);
    // A file-only step a Check plan (a dry run) takes too: it encodes
    // nothing, and a real run can fail or warn in it.
    bool checked = false;
};

struct StepRange {
    const ConversionStep* first;
    std::size_t count;
    const ConversionStep* begin() const { return first; }
    const ConversionStep* end() const { return first + count; }
};

// size, orient, crop, target, encoder, colour, aspect, resize, canvas,
// sharpen, sRGB, flatten, embed, encode, metadata.
StepRange StepsAfterLoad();

// Whether the plan's output takes `step`.
inline bool Takes(const ConversionPlan& plan, const ConversionStep& step) {
    return !step.fileOnly || plan.output == ConversionPlan::Output::File ||
           plan.output == ConversionPlan::Output::Encoded ||
           (step.checked && plan.output == ConversionPlan::Output::Check);
}

// Every step the plan's output takes, in order, until one fails.
bool RunStepsAfterLoad(StepState& state);

}  // namespace mivora

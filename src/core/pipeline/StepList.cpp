/*
 * Holds the fixed table of steps that follow the load, and the loop that runs them. Each entry is
 * a lambda over the shared StepState. Earlier entries fill width, height, placement, encoder,
 * converted and embed, and later entries read them, so the table's order is required: "target"
 * must come before the steps that scale, and "encoder" before the steps that ask its type.
 * RunStepsAfterLoad walks the table and skips what the plan's output does not take. It stops at
 * the first step that returns false.
 */
#include "pipeline/StepList.h"

#include <utility>

#include "pixels/ColorOptions.h"
#include "pipeline/SizeLimit.h"

namespace mivora {

namespace {

// An entry whose lambda always returns true cannot fail the file.
const ConversionStep kSteps[] = {
    {"size", false, [](StepState& s) { return SourceSizeStep(s.image, s.result); }},
    {"orient", false,
     [](StepState& s) {
         if (s.plan.autoOrient) OrientStep(s.image, s.metadata.orientation, s.result);
         return true;
     }},
    {"crop", false,
     [](StepState& s) {
         // The crop starts from the source size recorded in the result, and CropStep narrows width
         // and height to what remains.
         s.width = s.result.srcWidth;
         s.height = s.result.srcHeight;
         return CropStep(s.image, s.plan.resize.framing, s.width, s.height, s.result);
     }},
    // The target before the work: a size that cannot be made fails the file
    // before any pixel is touched.
    {"target", false,
     [](StepState& s) {
         s.placement = PlanPlacement(s.plan, s.width, s.height);
         return TargetStep(s.placement, s.result);
     }},
    {"encoder", true,
     [](StepState& s) { return (s.encoder = EncoderStep(s.plan.outName, s.result)) != nullptr; },
     true},
    {"colour", false,
     [](StepState& s) {
         if (!ColourStep(s.image, s.plan.colorIndex, s.filters, s.result)) return false;
         // The swap keeps width and height matching the turned picture, as PlanPlacement already
         // turned them when "target" ran.
         if (s.plan.colorIndex == ColorQuarterTurn) std::swap(s.width, s.height);
         return true;
     }},
    {"aspect", false,
     [](StepState& s) {
         AspectStep(s.image, s.plan.resize.framing, s.width, s.height, s.placement.region);
         return true;
     }},
    {"part", false,
     [](StepState& s) {
         PartStep(s.image, s.plan.resize.framing, s.placement);
         return true;
     }},
    {"resize", false,
     [](StepState& s) {
         return ResizeStep(s.image, s.placement.scaled, s.plan.resize.filter, s.result);
     }},
    {"canvas", false,
     [](StepState& s) { return CanvasStep(s.image, s.plan.resize, s.placement.canvas, s.result); }},
    {"sharpen", false,
     [](StepState& s) {
         SharpenStep(s.image, s.plan.resize.framing, s.placement);
         return true;
     }},
    {"sRGB", true,
     [](StepState& s) {
         s.converted = SrgbStep(s.image, s.plan, s.metadata, s.encoder->GetType(), s.result);
         return true;
     },
     true},
    {"flatten", true,
     [](StepState& s) {
         FlattenStep(s.image, s.encoder->GetType());
         return true;
     },
     true},
    // Under a size limit every encode prepares its own (the picture may
    // shrink).
    {"embed", true,
     [](StepState& s) {
         // Without a limit, the metadata is prepared once here for EncodeStep. Under a limit,
         // embed stays empty.
         if (s.plan.encode.maxBytes <= 0)
             s.embed = EmbedStep(s.image, s.encoder->GetType(), s.plan, s.metadata, s.converted,
                                 s.result);
         return true;
     }},
    {"encode", true,
     [](StepState& s) {
         const wxBitmapType format = s.encoder->GetType();
         // A JPEG to JPEG XL with nothing changed: the source itself,
         // recompressed reversibly, its segments kept. Nothing is cut away,
         // extended or sharpened, and the size is the source's.
         const Framing& f = s.plan.resize.framing;
         // Any framing option, or a part that differs from its region, or a scaled size that
         // differs from its canvas, reshapes the pixels, and that rules out recompressing the
         // source. For example, Pad with 800 x 500 in 300 x 300 scales to 300 x 188 on a 300 x 300
         // canvas, so it counts as shaped.
         const bool shaped = f.crop.Given() || f.trim >= 0 || f.aspectWidth > 0 ||
                             f.sharpen > 0 ||
                             s.placement.part.width != s.placement.region.width ||
                             s.placement.part.height != s.placement.region.height ||
                             s.placement.scaled.width != s.placement.canvas.width ||
                             s.placement.scaled.height != s.placement.canvas.height;
         if (!shaped &&
             JpegRecompressionStep(s.plan, s.placement.canvas, format, s.encoded, s.result))
             return s.complete = true;
         // Under a size limit each try is encoded with its metadata, as
         // the file's size counts them.
         if (s.plan.encode.maxBytes > 0) {
             // This is set whatever the outcome, because each try already carries its metadata and
             // the metadata step must not add it again.
             s.complete = true;
             return EncodeWithinLimit(s.image, *s.encoder, s.plan, s.metadata, s.converted,
                                      s.encoded, s.result);
         }
         s.result.quality = EncoderQuality(s.plan.encode, format);
         return EncodeStep(s.image, *s.encoder, s.plan.encode, s.encoded, s.result, s.embed);
     }},
    {"metadata", true,
     [](StepState& s) {
         if (!s.complete)
             MetadataStep(s.encoded, s.encoder->GetType(), s.plan, s.metadata, s.converted,
                          s.result);
         return true;
     }},
};

}  // namespace

// The count comes from the array, so adding an entry needs no other change.
StepRange StepsAfterLoad() { return StepRange{kSteps, sizeof kSteps / sizeof kSteps[0]}; }

bool RunStepsAfterLoad(StepState& state) {
    // A Check plan runs the steps that are not file-only, plus the checked ones: encoder, sRGB and
    // flatten.
    for (const ConversionStep& step : StepsAfterLoad())
        if (Takes(state.plan, step) && !step.run(state)) return false;
    return true;
}

}  // namespace mivora

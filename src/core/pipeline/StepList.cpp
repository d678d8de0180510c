#include "pipeline/StepList.h"

namespace mivora {

namespace {

const ConversionStep kSteps[] = {
    {"size", false, [](StepState& s) { return SourceSizeStep(s.image, s.result); }},
    {"orient", false,
     [](StepState& s) {
         if (s.plan.autoOrient) OrientStep(s.image, s.metadata.orientation, s.result);
         return true;
     }},
    // The target before the work: a size that cannot be made fails the file
    // before any pixel is touched.
    {"target", false,
     [](StepState& s) {
         s.target = PlanTarget(s.plan, s.result.srcWidth, s.result.srcHeight);
         return TargetStep(s.target, s.result);
     }},
    {"encoder", true,
     [](StepState& s) { return (s.encoder = EncoderStep(s.plan.outName, s.result)) != nullptr; }},
    {"colour", false,
     [](StepState& s) { return ColourStep(s.image, s.plan.colorIndex, s.filters, s.result); }},
    {"resize", false,
     [](StepState& s) { return ResizeStep(s.image, s.target, s.plan.resize.filter, s.result); }},
    {"sRGB", true,
     [](StepState& s) {
         s.converted = SrgbStep(s.image, s.plan, s.metadata, s.encoder->GetType(), s.result);
         return true;
     }},
    {"flatten", true,
     [](StepState& s) {
         FlattenStep(s.image, s.encoder->GetType());
         return true;
     }},
    {"embed", true,
     [](StepState& s) {
         s.embed = EmbedStep(s.image, s.encoder->GetType(), s.plan, s.metadata, s.converted,
                             s.result);
         return true;
     }},
    {"encode", true,
     [](StepState& s) {
         return EncodeStep(s.image, *s.encoder, s.plan.encode, s.encoded, s.result, s.embed);
     }},
    {"metadata", true,
     [](StepState& s) {
         MetadataStep(s.encoded, s.encoder->GetType(), s.plan, s.metadata, s.converted, s.result);
         return true;
     }},
};

}  // namespace

StepRange StepsAfterLoad() { return StepRange{kSteps, sizeof kSteps / sizeof kSteps[0]}; }

bool RunStepsAfterLoad(StepState& state) {
    for (const ConversionStep& step : StepsAfterLoad())
        if (Takes(state.plan, step) && !step.run(state)) return false;
    return true;
}

}  // namespace mivora

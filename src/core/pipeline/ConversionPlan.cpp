#include "pipeline/ConversionPlan.h"

namespace mivora {

ConversionPlan PlanForPreview(const wxString& sourcePath, int width, int height,
                              bool autoOrient) {
    ConversionPlan plan;
    plan.sourcePath = sourcePath;
    plan.autoOrient = autoOrient;
    plan.resize.rule = SizeRule::Exact;
    plan.resize.width = width;
    plan.resize.height = height;
    plan.output = ConversionPlan::Output::Pixels;
    // A preview shows what can be decoded of a damaged file, as a viewer does.
    plan.allowDamaged = true;
    return plan;
}

}  // namespace mivora

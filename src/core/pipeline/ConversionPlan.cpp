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

ConversionPlan PlanForSourceView(const wxString& sourcePath, int width, int height,
                                 bool autoOrient) {
    ConversionPlan plan = PlanForPreview(sourcePath, width, height, autoOrient);
    plan.resize.rule = SizeRule::Fit;
    plan.resize.noEnlarge = true;
    // Smooth: a photograph reduced by nearest sampling glitters; and a JPEG
    // is then decoded at the reduced size that covers the box, which is quick.
    plan.resize.filter = ResizeFilter::High;
    return plan;
}

ConversionPlan PlanForResultPreview(const ConversionPlan& file, int width, int height) {
    ConversionPlan plan = file;
    plan.output = ConversionPlan::Output::Encoded;
    plan.tempFolder.clear();
    plan.thumbnailWidth = width;
    plan.thumbnailHeight = height;
    return plan;
}

}  // namespace mivora

#include "pipeline/ConversionPlan.h"

#include "support/FileNames.h"

namespace mivora {

ConversionPlan PlanForFile(const RunSettings& settings, SizeRule rule, const wxString& sourcePath,
                           const wxString& outName) {
    ConversionPlan plan;
    plan.sourcePath = sourcePath;
    plan.colorIndex = settings.colorIndex;
    plan.resize.rule = rule;
    plan.resize.ratio = settings.ratio;
    plan.resize.width = settings.width;
    plan.resize.height = settings.height;
    plan.resize.noEnlarge = settings.noEnlarge;
    plan.resize.filter = settings.filter;
    plan.resize.framing = settings.framing;
    plan.encode.jpegQuality = settings.jpegQuality;
    plan.encode.pngLevel = settings.pngLevel;
    plan.encode.webpQuality = settings.webpQuality;
    plan.encode.webpLossless = settings.webpLossless;
    plan.encode.avifQuality = settings.avifQuality;
    plan.autoOrient = settings.autoOrient;
    plan.srgb = settings.srgb;
    plan.keepMetadata = settings.keepMetadata;
    plan.output = ConversionPlan::Output::File;
    plan.outName = outName;
    plan.tempFolder = FolderOf(settings.outFolder + "/" + outName);
    return plan;
}

ConversionPlan PlanForPreview(const wxString& sourcePath, int width, int height,
                              bool autoOrient) {
    ConversionPlan plan;
    plan.sourcePath = sourcePath;
    plan.autoOrient = autoOrient;
    plan.resize.rule = SizeRule::Exact;
    plan.resize.width = width;
    plan.resize.height = height;
    plan.output = ConversionPlan::Output::Pixels;
    return plan;
}

}  // namespace mivora

#include "settings/FilePlan.h"

#include "settings/SettingsSchema.h"
#include "support/FileNames.h"

namespace mivora {

ConversionPlan PlanForFile(const RunSettings& settings, SizeRule rule, const wxString& sourcePath,
                           const wxString& outName) {
    ConversionPlan plan;
    plan.sourcePath = sourcePath;
    // Every setting with a field in the plan, as the schema pairs them.
    for (const SettingRow& row : AllSettings())
        if (row.planSet) row.planSet(plan, row.get(settings));
    plan.resize.rule = rule;
    plan.output = ConversionPlan::Output::File;
    plan.outName = outName;
    plan.tempFolder = FolderOf(settings.outFolder + "/" + outName);
    return plan;
}

}  // namespace mivora

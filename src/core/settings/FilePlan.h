// The plan of one file of a batch, made from the run's settings: every
// setting with a field in the plan, as the settings schema pairs them.
#pragma once

#include <wx/string.h>

#include "pipeline/ConversionPlan.h"
#include "pixels/SizeRule.h"
#include "settings/RunSettings.h"

namespace mivora {

// The plan of a batch's file: `settings` with the size rule in force for it.
ConversionPlan PlanForFile(const RunSettings& settings, SizeRule rule, const wxString& sourcePath,
                           const wxString& outName);

}  // namespace mivora

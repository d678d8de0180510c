/*
 * Checks a RunSettings against the settings schema, the affix and name template rules and the
 * chosen output format, and lists the output formats that keep transparency. CheckRunSettings
 * takes schema rows first, then the affix, the name template and the pad background. It stops at
 * the first failure, so that order decides which single problem a front end reports.
 */
#include "batch/SettingChecks.h"

#include <cstring>

#include "batch/NameTemplate.h"
#include "batch/OutputNaming.h"
#include "formats/FormatTable.h"
#include "settings/SettingsSchema.h"

namespace mivora {

namespace {

SettingCheck Problem(SettingProblem problem, const char* member, const wxString& detail = {}) {
    SettingCheck check;
    check.problem = problem;
    check.member = member;
    check.detail = detail;
    return check;
}

// A side of the box: in its row's range, or 0 where the rule leaves it open
// (a fit to one side), but not both sides.
bool SideAccepted(const SettingRow& row, long side, long other, SizeRule rule) {
    // A side in range always passes; 0 passes only under Fit with the other side set, so a width
    // of 0 with height 600 passes but 0 by 0 fails.
    if (row.Accepts(side)) return true;
    return side == 0 && rule == SizeRule::Fit && other != 0;
}

}  // namespace

SettingCheck CheckRunSettings(const RunSettings& settings) {
    for (const SettingRow& row : AllSettings()) {
        if (row.type == SettingType::Text || !row.get) continue;
        const long value = row.get(settings);
        // Width and height are judged with the opposite side and the size rule; every other
        // non-text row is judged by its range alone.
        const bool accepted =
            std::strcmp(row.member, "width") == 0
                ? SideAccepted(row, value, settings.height, settings.sizeRule)
            : std::strcmp(row.member, "height") == 0
                ? SideAccepted(row, value, settings.width, settings.sizeRule)
                : row.Accepts(value);
        if (!accepted) return Problem(SettingProblem::OutOfRange, row.member, row.RangeText());
    }
    if (AffixHasSeparator(settings.affix, settings.affixPosition))
        return Problem(SettingProblem::AffixSeparator, "affix");
    if (!settings.nameTemplate.empty()) {
        NameTemplate parsed;
        wxString error;
        if (!NameTemplate::Parse(settings.nameTemplate, parsed, error))
            return Problem(SettingProblem::NameTemplate, "nameTemplate", error);
    }
    const FormatRow* format = OutputFormat(settings.formatIndex);
    // Only a format that is found and lacks alpha fails here; an index for which OutputFormat
    // returns null passes this check.
    if (settings.sizeRule == SizeRule::Pad &&
        Rgba::FromPacked(settings.framing.background).a < 255 && format && !format->alpha)
        return Problem(SettingProblem::TransparentPad, "background");
    return SettingCheck();
}

wxString FormatsWithAlpha(bool labels, const wxString& separator) {
    wxString names;
    for (const FormatRow* format : OutputFormats()) {
        if (!format->alpha || format->names.empty()) continue;
        // The separator goes only before the second and later names, so a single format gives its
        // name alone.
        names << (names.empty() ? wxString() : separator)
              << (labels ? wxString::FromUTF8(format->label) : wxString(format->names.front()));
    }
    return names;
}

}  // namespace mivora

// The checks a run's settings pass before a batch starts, made by every
// front end with the same function: the window before its Build and the
// command line after reading its options. Each front end words the reason
// in its own way (a message box, a usage error of the option); a value one
// of them refuses the other refuses for the same reason.
#pragma once

#include <wx/string.h>

#include "settings/RunSettings.h"

namespace mivora {

enum class SettingProblem : unsigned char {
    None,
    // A number, a flag or a choice outside its row's range; for the sizes,
    // the range a side has under the size rule (Fit leaves one side open
    // as 0).
    OutOfRange,
    // The affix, which is a part of every output name, holds a '/'.
    AffixSeparator,
    // The name template does not parse.
    NameTemplate,
    // A pad in force with a transparent background, for an output format
    // that holds no transparency.
    TransparentPad,
};

struct SettingCheck {
    SettingProblem problem = SettingProblem::None;
    // The member of the setting at fault (its schema row's).
    const char* member = "";
    // NameTemplate: the parser's reason; OutOfRange: the range ("1-100").
    wxString detail;
    explicit operator bool() const { return problem != SettingProblem::None; }
};

// The first problem of `settings`, in the order of the list above; none
// when a batch may start with them.
SettingCheck CheckRunSettings(const RunSettings& settings);

// The output formats that hold transparency, by their first command-line
// names or (`labels`) by their labels, separated by `separator`: what the
// messages of a transparent pad offer instead.
wxString FormatsWithAlpha(bool labels, const wxString& separator);

}  // namespace mivora

// The desktop window's settings between sessions: the panel's and the 設定
// menu's values, as one RunSettings, in a small text file of the toolkit's
// wxFileConfig format under the user's XDG configuration folder.
#pragma once

#include <string>

#include <wx/string.h>

#include "settings/RunSettings.h"

namespace mivora {

// $XDG_CONFIG_HOME/mivora/mivora.conf, or ~/.config/mivora/mivora.conf when
// XDG_CONFIG_HOME is unset or empty.
wxString SettingsFilePath();

// The settings in `path`. A value that is missing, not a number where one is
// wanted, or outside its range takes its default; a missing, unreadable or
// damaged file gives the defaults. Never logs, never fails.
RunSettings LoadSettings(const wxString& path);
// The same from the file's bytes (UTF-8 text; anything else gives the
// defaults).
RunSettings SettingsFromText(const std::string& bytes);
// The same, for a file that must be whole (a preset): false with the first
// thing found wrong (not UTF-8 text, a line that is no entry, a value out
// of its range or not a number), `settings` then as SettingsFromText gives.
bool SettingsFromTextChecked(const std::string& bytes, RunSettings& settings, wxString& problem);

// Writes `settings` to `path` through a temporary file renamed into place
// (the old file stays whole if the write fails), creating the folder. False
// with a reason when it cannot. Without `withOutputFolder` (a preset), the
// output folder is left out.
bool SaveSettings(const wxString& path, const RunSettings& settings, wxString& error,
                  bool withOutputFolder = true);

}  // namespace mivora

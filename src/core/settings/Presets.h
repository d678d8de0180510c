// Presets: named sets of settings for common jobs, built in or saved by the
// user as files of the settings file's keys under
// $XDG_CONFIG_HOME/mivora/presets/ (NAME.conf), which can be copied to
// another machine. A preset holds everything but the output folder, which
// stays the one of the job at hand.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include "settings/RunSettings.h"

namespace mivora {

// $XDG_CONFIG_HOME/mivora/presets, or ~/.config/mivora/presets.
wxString PresetsFolder();

// The built-in presets' names, in the order they are offered.
wxArrayString BuiltInPresetNames();
bool IsBuiltInPreset(const wxString& name);

// True when the user has a preset file `name`.
bool UserPresetExists(const wxString& name);

// Every preset: the built-in ones, then the user's files in name order (a
// user's file of a built-in's name replaces it, and is listed once).
wxArrayString PresetNames();

// Why `name` cannot name a preset file (empty, too long, a '/', a leading
// '.', a control character); empty when it can.
wxString PresetNameProblem(const wxString& name);

// The settings of preset `name` on top of the defaults, the output folder
// left empty and settings.presetName set. A user's file is read with the
// settings file's rules (SettingsFromTextChecked) but, unlike the settings
// file, a damaged one is refused: false with a reason naming the file.
bool LoadPreset(const wxString& name, RunSettings& settings, wxString& error);

// Saves `settings` (without the output folder) as the user's preset `name`,
// creating the folder; the file is replaced whole or not at all.
bool SavePreset(const wxString& name, const RunSettings& settings, wxString& error);

// Removes the user's preset file `name`. A built-in preset cannot be
// removed (false with a reason), unless a user's file replaces it.
bool DeletePreset(const wxString& name, wxString& error);

}  // namespace mivora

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

// True when the user has a preset `name` of their own: a preset file of a
// name that is not a built-in's.
bool UserPresetExists(const wxString& name);

// Every preset: the built-in ones, then the user's in name order. A built-in
// preset's name always stands for the built-in preset: a user's file of that
// name (which only an earlier version could write) is neither listed nor read.
wxArrayString PresetNames();

// What preset `name` is for, in one line: a built-in's purpose and what it
// sets, or that it is the user's own and where its file is.
wxString PresetDescription(const wxString& name);

// Why `name` cannot name a preset file (empty, too long, a '/', a leading
// '.', a control character); empty when it can.
wxString PresetNameProblem(const wxString& name);

// Why the settings cannot be saved as preset `name`: PresetNameProblem's
// reasons, or that a built-in preset has that name (it would be lost under
// the user's); empty when they can. Whether the user's own preset of that
// name is replaced is the caller's question to ask.
wxString PresetSaveProblem(const wxString& name);

// Why preset `name` cannot be deleted: it is built in, or the user has no
// preset of that name; empty when it can.
wxString PresetDeleteProblem(const wxString& name);

// The settings of preset `name` on top of the defaults, the output folder
// left empty and settings.presetName set. A user's file is read with the
// settings file's rules (SettingsFromTextChecked) but, unlike the settings
// file, a damaged one is refused: false with a reason naming the file.
bool LoadPreset(const wxString& name, RunSettings& settings, wxString& error);

// Saves `settings` (without the output folder) as the user's preset `name`,
// creating the folder; the file is replaced whole or not at all. Refused
// (false with PresetSaveProblem's reason) for a name that cannot be saved.
bool SavePreset(const wxString& name, const RunSettings& settings, wxString& error);

// Removes the user's preset `name`; refused (false with
// PresetDeleteProblem's reason) for a built-in or a name the user has none of.
bool DeletePreset(const wxString& name, wxString& error);

}  // namespace mivora

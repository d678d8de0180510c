// Settings for the tests that go through every setting: values read from the
// rows of the settings schema, so that a new row is covered where it is added.
#pragma once

#include "settings/RunSettings.h"
#include "settings/SettingsSchema.h"

namespace mivora::test {

// A value of `row` that a user may choose and that is not its default,
// different for different `salt`s where the range allows (so that two rows
// given each other's values would show).
long FarValue(const SettingRow& row, std::size_t salt);

// Every setting at its FarValue (salted by its position among the rows);
// texts hold a space, a '#', '=' and Japanese.
RunSettings FarSettings();

// Every row of `a` equals `b`'s, each reported by the member's name.
void ExpectSameSettings(const RunSettings& a, const RunSettings& b);

}  // namespace mivora::test

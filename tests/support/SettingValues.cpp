/*
 * Produces and checks settings for tests that walk every row of the settings schema, so a newly
 * added row is covered with no change here; numeric rows get a salted non-default value and text
 * rows a fixed text plus the member name.
 */
#include "SettingValues.h"

#include <gtest/gtest.h>

namespace mivora::test {

long FarValue(const SettingRow& row, std::size_t salt) {
    const long span = row.high - row.low + 1;
    long value = row.high - static_cast<long>(salt % static_cast<std::size_t>(span));
    // On the default, steps one lower, or wraps to high when already at low; e.g. low 0, high 3,
    // default 3, salt 0 gives 2.
    if (value == row.Default()) value = value > row.low ? value - 1 : row.high;
    return value;
}

RunSettings FarSettings() {
    RunSettings settings;
    std::size_t salt = 0;
    for (const SettingRow& row : AllSettings()) {
        if (row.type == SettingType::Text)
            settings.*(row.text) = wxString::FromUTF8(" #=写真 ") + row.member;
        else
            row.set(settings, FarValue(row, salt));
        ++salt;
    }
    return settings;
}

void ExpectSameSettings(const RunSettings& a, const RunSettings& b) {
    for (const SettingRow& row : AllSettings()) {
        if (row.type == SettingType::Text)
            EXPECT_EQ(TextValue(row, a), TextValue(row, b)) << row.member;
        else
            EXPECT_EQ(row.get(a), row.get(b)) << row.member;
    }
}

}  // namespace mivora::test

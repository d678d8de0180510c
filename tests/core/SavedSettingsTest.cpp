// The window's remembered settings: what is saved comes back, and whatever
// is wrong with the file gives the defaults, without a message.
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/log.h>

#include "formats/FormatTable.h"
#include "support/LogCapture.h"
#include "settings/SavedSettings.h"
#include "TempDir.h"
#include "SettingValues.h"
#include "TestHelpers.h"

namespace mivora {
namespace {

using test::TempDir;

RunSettings Unusual() {
    RunSettings s;
    s.outFolder = wxString::FromUTF8("/tmp/出力 \"$HOME\" \\x ");
    s.affix = " =[x]# ";
    s.affixPosition = AffixNone;
    s.formatIndex = 5;
    s.colorIndex = 6;
    s.serial = true;
    s.startNumber = 10000;
    s.digits = 7;
    s.ratio = 1;
    s.width = 1000000;
    s.height = 1;
    s.sizeRule = SizeRule::Fit;
    s.boxRule = SizeRule::Fit;
    s.noEnlarge = true;
    s.filter = ResizeFilter::High;
    s.encoders.Set("jpegQuality", 100);
    s.encoders.Set("webpQuality", 1);
    s.encoders.Set("webpLossless", true);
    s.encoders.Set("avifQuality", 100);
    s.autoOrient = false;
    s.srgb = true;
    s.keepMetadata = true;
    s.allowDamaged = true;
    return s;
}

void ExpectSame(const RunSettings& a, const RunSettings& b) { test::ExpectSameSettings(a, b); }

TEST(SavedSettingsTest, WhatIsSavedComesBackAndTheFolderIsCreated) {
    TempDir dir;
    const wxString path = dir.File("config/mivora/mivora.conf");
    wxString error;
    ASSERT_TRUE(SaveSettings(path, Unusual(), error)) << error;
    ExpectSame(LoadSettings(path), Unusual());
    // Saved again over the old file.
    ASSERT_TRUE(SaveSettings(path, RunSettings(), error)) << error;
    ExpectSame(LoadSettings(path), RunSettings());
}

TEST(SavedSettingsTest, TheBoxRuleIsKeptWhileTheRatioIsOnAndOldFilesKeepTheirs) {
    TempDir dir;
    RunSettings ratio;
    ratio.boxRule = SizeRule::Fit;  // chosen in the menu, the ratio in force
    wxString error;
    const wxString path = dir.File("rule.conf");
    ASSERT_TRUE(SaveSettings(path, ratio, error)) << error;
    EXPECT_EQ(LoadSettings(path).sizeRule, SizeRule::Ratio);
    EXPECT_EQ(LoadSettings(path).boxRule, SizeRule::Fit);
    // A file of before the rule was a setting of its own says only whether
    // the proportions were kept.
    const RunSettings old =
        LoadSettings(dir.WriteFile("old.conf", "[Panel]\nSizeMode=1\n[Menu]\nKeepAspect=1\n"));
    EXPECT_EQ(old.sizeRule, SizeRule::Fit);
    EXPECT_EQ(old.boxRule, SizeRule::Fit);
    // A file that names the rule is not read as an old one.
    const RunSettings both = LoadSettings(
        dir.WriteFile("both.conf", "[Panel]\nSizeMode=1\n[Menu]\nKeepAspect=1\nSizeRule=3\n"));
    EXPECT_EQ(both.sizeRule, SizeRule::Fill);
}

// Every stored setting comes back, and one the file holds out of its range
// gives that setting's default alone.
TEST(SavedSettingsTest, EveryStoredSettingComesBackAndEachIsCheckedAgainstItsRange) {
    TempDir dir;
    const wxString path = dir.File("every.conf");
    RunSettings far = test::FarSettings();
    // What the file does not hold keeps its default.
    for (const SettingRow& row : AllSettings())
        if (!row.key && row.set) row.set(far, row.Default());
    wxString error;
    ASSERT_TRUE(SaveSettings(path, far, error)) << error;
    ExpectSame(LoadSettings(path), far);

    for (const SettingRow& row : AllSettings()) {
        if (!row.key || row.type == SettingType::Text) continue;
        SCOPED_TRACE(row.member);
        const wxString group = wxString(row.key).BeforeFirst('/');
        const wxString name = wxString(row.key).AfterFirst('/');
        for (const long beyond : {row.low - 1, row.high + 1}) {
            if (beyond == row.Default()) continue;
            const RunSettings loaded = SettingsFromText(
                wxString::Format("[%s]\n%s=%ld\n", group, name, beyond).ToStdString());
            EXPECT_EQ(row.get(loaded), row.Default()) << beyond;
        }
        const RunSettings inRange = SettingsFromText(
            wxString::Format("[%s]\n%s=%ld\n", group, name, row.high).ToStdString());
        EXPECT_EQ(row.get(inRange), row.high);
    }
}

// A file as the first version of the window wrote it is read as it was.
TEST(SavedSettingsTest, AFileOfTheFirstLayoutIsStillRead) {
    const RunSettings loaded = SettingsFromText(
        "Version=1\n[Panel]\nOutputFolder=/home/u/out\nAffix=t_\nAffixPosition=1\nFormat=4\n"
        "Colour=6\nSerial=1\nStartNumber=7\nDigits=3\nRatio=25\nWidth=640\nHeight=480\n"
        "SizeMode=1\n[Menu]\nFilter=4\nKeepAspect=1\nNoEnlarge=1\nJpegQuality=90\n"
        "WebpQuality=80\nWebpLossless=1\nAvifQuality=60\nAutoOrient=0\nSrgb=1\n"
        "KeepMetadata=1\n");
    RunSettings expected;
    expected.outFolder = "/home/u/out";
    expected.affix = "t_";
    expected.affixPosition = AffixAfter;
    expected.formatIndex = 4;
    expected.colorIndex = 6;
    expected.serial = true;
    expected.startNumber = 7;
    expected.digits = 3;
    expected.ratio = 25;
    expected.width = 640;
    expected.height = 480;
    expected.sizeRule = SizeRule::Fit;
    expected.boxRule = SizeRule::Fit;
    expected.filter = ResizeFilter::High;
    expected.noEnlarge = true;
    expected.encoders.Set("jpegQuality", 90);
    expected.encoders.Set("webpQuality", 80);
    expected.encoders.Set("webpLossless", true);
    expected.encoders.Set("avifQuality", 60);
    expected.autoOrient = false;
    expected.srgb = true;
    expected.keepMetadata = true;
    ExpectSame(loaded, expected);
}

TEST(SavedSettingsTest, TheFileLivesInTheXdgConfigFolder) {
    {
        test::ScopedEnv xdg("XDG_CONFIG_HOME", "/somewhere/config");
        EXPECT_EQ(SettingsFilePath(), "/somewhere/config/mivora/mivora.conf");
    }
    test::ScopedEnv empty("XDG_CONFIG_HOME", "");
    test::ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(SettingsFilePath(), "/home/someone/.config/mivora/mivora.conf");
}

TEST(SavedSettingsTest, ADamagedFileGivesTheDefaultsSilently) {
    TempDir dir;
    wxString error;
    const wxString good = dir.File("good.conf");
    ASSERT_TRUE(SaveSettings(good, Unusual(), error));
    const std::string saved = test::ReadFileBytes(good);
    const struct {
        const char* title;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"binary", std::string("\x00\xff\xfe\x89PNG\r\n\x1a\n\x00\x00", 12)},
        {"not UTF-8", "[Panel]\nOutputFolder=\xff\xfe\xfd\nRatio=7\n"},
        {"a NUL byte", std::string("[Panel]\nRatio=7\x00\n", 17)},
        {"entries without names", "[Panel]\n=5\n = \n=\n"},
        // Found by fuzzing: the toolkit's parser asserts on a group given
        // twice.
        {"a group given twice", "[Panel]\nRatio=7\n[Menu]\nFilter=4\n[Panel]\nWidth=5\n"},
        // ... and the toolkit's encoder on a character past U+10FFFF, which
        // its decoder lets through.
        {"a character past U+10FFFF", "[Panel]\nRatio=7\nAffix=\xf4\xbe\x9a\x9c\n"},
        {"an overlong form", "[Panel]\nRatio=7\nAffix=\xc0\xaf\n"},
        {"a surrogate", "[Panel]\nRatio=7\nAffix=\xed\xa0\x80\n"},
        {"garbage lines", "[[[\n=\n]Panel\nRatio\n=5\n[Panel\nRatio=abc\n"},
        // The first format index past the outputs.
        {"out of range", "[Panel]\nRatio=0\nWidth=1000001\nFormat=" +
                             std::to_string(OutputFormats().size()) +
                             "\nColour=-1\nAffixPosition=3\n"
                             "StartNumber=99999999999999999999\nDigits=1e3\nSerial=2\n"
                         "[Menu]\nFilter=6\nJpegQuality=101\nAutoOrient=-1\nWebpQuality=101\n"
                         "AvifQuality=-5\n"},
        {"a folder of two lines", "[Panel]\nOutputFolder=/a\\nb\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const wxString path = dir.WriteFile("damaged.conf", c.bytes);
        wxArrayString log;
        RunSettings loaded;
        {
            LogCapture capture(log);
            loaded = LoadSettings(path);
        }
        EXPECT_TRUE(log.empty()) << log[0];
        ExpectSame(loaded, RunSettings());
    }
    // A file cut short keeps what it still holds.
    const RunSettings cut =
        LoadSettings(dir.WriteFile("cut.conf", saved.substr(0, saved.find("Format="))));
    EXPECT_EQ(cut.outFolder, Unusual().outFolder);
    EXPECT_EQ(cut.formatIndex, RunSettings().formatIndex);
    EXPECT_EQ(cut.encoders.Get("jpegQuality"), RunSettings().encoders.Get("jpegQuality"));
    // Good values beside bad ones are kept.
    const RunSettings mixed =
        LoadSettings(dir.WriteFile("mixed.conf", "[Panel]\nRatio=abc\nWidth=640\n"));
    EXPECT_EQ(mixed.ratio, RunSettings().ratio);
    EXPECT_EQ(mixed.width, 640);
    // Missing, a folder, unreadable.
    ExpectSame(LoadSettings(dir.File("missing.conf")), RunSettings());
    ExpectSame(LoadSettings(dir.MakeDir("folder.conf")), RunSettings());
    if (geteuid() != 0) {
        const wxString locked = dir.WriteFile("locked.conf", saved);
        chmod(locked.fn_str(), 0);
        ExpectSame(LoadSettings(locked), RunSettings());
    }
}

TEST(SavedSettingsTest, AFailedSaveSaysWhyAndKeepsTheOldFile) {
    TempDir dir;
    wxString error;
    // The folder's place is taken by a file.
    dir.WriteFile("taken", "x");
    EXPECT_FALSE(SaveSettings(dir.File("taken/mivora.conf"), RunSettings(), error));
    EXPECT_FALSE(error.empty());
    if (geteuid() == 0) return;  // root writes anywhere
    const wxString path = dir.File("ro/mivora.conf");
    ASSERT_TRUE(SaveSettings(path, Unusual(), error));
    chmod(dir.File("ro").fn_str(), 0500);
    error.clear();
    EXPECT_FALSE(SaveSettings(path, RunSettings(), error));
    EXPECT_FALSE(error.empty());
    chmod(dir.File("ro").fn_str(), 0700);
    ExpectSame(LoadSettings(path), Unusual());
}

}  // namespace
}  // namespace mivora

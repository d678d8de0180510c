// The window's remembered settings: what is saved comes back, and whatever
// is wrong with the file gives the defaults, without a message.
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/log.h>

#include "support/LogCapture.h"
#include "settings/SavedSettings.h"
#include "TempDir.h"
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
    s.jpegQuality = 100;
    s.webpQuality = 1;
    s.webpLossless = true;
    s.avifQuality = 100;
    s.autoOrient = false;
    s.srgb = true;
    s.keepMetadata = true;
    return s;
}

void ExpectSame(const RunSettings& a, const RunSettings& b) {
    EXPECT_EQ(a.outFolder, b.outFolder);
    EXPECT_EQ(a.affix, b.affix);
    EXPECT_EQ(a.affixPosition, b.affixPosition);
    EXPECT_EQ(a.formatIndex, b.formatIndex);
    EXPECT_EQ(a.colorIndex, b.colorIndex);
    EXPECT_EQ(a.serial, b.serial);
    EXPECT_EQ(a.startNumber, b.startNumber);
    EXPECT_EQ(a.digits, b.digits);
    EXPECT_EQ(a.ratio, b.ratio);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.sizeRule, b.sizeRule);
    EXPECT_EQ(a.boxRule, b.boxRule);
    EXPECT_EQ(a.noEnlarge, b.noEnlarge);
    EXPECT_EQ(a.filter, b.filter);
    EXPECT_EQ(a.jpegQuality, b.jpegQuality);
    EXPECT_EQ(a.webpQuality, b.webpQuality);
    EXPECT_EQ(a.webpLossless, b.webpLossless);
    EXPECT_EQ(a.avifQuality, b.avifQuality);
    EXPECT_EQ(a.autoOrient, b.autoOrient);
    EXPECT_EQ(a.srgb, b.srgb);
    EXPECT_EQ(a.keepMetadata, b.keepMetadata);
}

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
    // A rule the window does not offer for its box is its default.
    const RunSettings edited =
        LoadSettings(dir.WriteFile("edited.conf", "[Panel]\nSizeMode=1\n[Menu]\nSizeRule=3\n"));
    EXPECT_EQ(edited.sizeRule, SizeRule::Exact);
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
        {"out of range", "[Panel]\nRatio=0\nWidth=1000001\nFormat=6\nColour=-1\nAffixPosition=3\n"
                         "StartNumber=99999999999999999999\nDigits=1e3\nSerial=2\n"
                         "[Menu]\nFilter=5\nJpegQuality=101\nAutoOrient=-1\nWebpQuality=101\n"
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
    EXPECT_EQ(cut.jpegQuality, RunSettings().jpegQuality);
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

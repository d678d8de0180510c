// Presets: the built-in ones, the user's files saved and read back, and
// damaged files refused with a reason instead of half-read.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/filefn.h>
#include <wx/string.h>

#include "settings/Presets.h"
#include "settings/SavedSettings.h"
#include "settings/SettingsSchema.h"
#include "TempDir.h"

namespace {

using mivora::test::TempDir;

// Presets are looked up under XDG_CONFIG_HOME, so each test points it at a fresh temporary folder.
// TearDown puts back the earlier value, or unsets it when there was none. m_had keeps an unset
// variable apart from an empty one.
class PresetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied into a string before setenv, since setenv may invalidate the pointer
        // getenv returned.
        const char* previous = std::getenv("XDG_CONFIG_HOME");
        if (previous) m_previous = previous;
        m_had = previous != nullptr;
        setenv("XDG_CONFIG_HOME", config.Path().utf8_str(), 1);
    }
    void TearDown() override {
        if (m_had)
            setenv("XDG_CONFIG_HOME", m_previous.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    // Raw bytes are written under mivora/presets with the .conf suffix, bypassing SavePreset, so
    // damaged content can be placed where LoadPreset reads.
    void WritePreset(const char* name, const std::string& bytes) {
        config.MakeDir("mivora/presets");
        config.WriteFile(wxString::FromUTF8("mivora/presets/") + wxString::FromUTF8(name) + ".conf",
                         bytes);
    }
    TempDir config;

private:
    std::string m_previous;
    bool m_had = false;
};

// A non-ASCII name checks the file name round trip. The output folder is not stored, and loading
// sets presetName to the name loaded.
TEST_F(PresetsTest, SavedSettingsComeBackWithoutTheOutputFolder) {
    mivora::RunSettings settings;
    settings.outFolder = "/somewhere";
    settings.formatIndex = 4;
    settings.nameTemplate = "{name}_{w}";
    settings.onConflict = mivora::ConflictPolicy::Rename;
    settings.sizeRule = mivora::SizeRule::Exact;
    settings.width = 640;
    settings.encoders.Set("webpQuality", 60);
    wxString error;
    const wxString name = wxString::FromUTF8("ブログ用");
    ASSERT_TRUE(mivora::SavePreset(name, settings, error)) << error;
    mivora::RunSettings loaded;
    ASSERT_TRUE(mivora::LoadPreset(name, loaded, error)) << error;
    EXPECT_EQ("", loaded.outFolder);
    EXPECT_EQ(name, loaded.presetName);
    EXPECT_EQ(4, loaded.formatIndex);
    EXPECT_EQ("{name}_{w}", loaded.nameTemplate);
    EXPECT_EQ(mivora::ConflictPolicy::Rename, loaded.onConflict);
    EXPECT_EQ(mivora::SizeRule::Exact, loaded.sizeRule);
    EXPECT_EQ(640, loaded.width);
    EXPECT_EQ(60, loaded.encoders.Get("webpQuality"));

    // PresetNames lists the built-in presets beside the user's. Deleting the user's preset removes
    // it from the list and from loading, while a built-in cannot be deleted.
    const wxArrayString names = mivora::PresetNames();
    EXPECT_NE(wxNOT_FOUND, names.Index(name));
    EXPECT_NE(wxNOT_FOUND, names.Index(wxString::FromUTF8("ウェブ用")));
    ASSERT_TRUE(mivora::DeletePreset(name, error)) << error;
    EXPECT_EQ(wxNOT_FOUND, mivora::PresetNames().Index(name));
    EXPECT_FALSE(mivora::LoadPreset(name, loaded, error));
    EXPECT_FALSE(mivora::DeletePreset(wxString::FromUTF8("ウェブ用"), error));
}

// A built-in preset names its settings by their rows; a row that is not
// there, or a value outside its range, would make it refuse to load.
TEST_F(PresetsTest, EveryBuiltInPresetLoadsAndChangesSomething) {
    const mivora::RunSettings defaults;
    for (const wxString& name : mivora::BuiltInPresetNames()) {
        mivora::RunSettings settings;
        wxString error;
        ASSERT_TRUE(mivora::LoadPreset(name, settings, error)) << name << ": " << error;
        EXPECT_EQ(name, settings.presetName);
        int changed = 0;
        // Rows without a getter are skipped. A built-in must differ from the default settings in
        // at least one row.
        for (const mivora::SettingRow& row : mivora::AllSettings())
            if (row.get && row.get(settings) != row.get(defaults)) ++changed;
        EXPECT_GT(changed, 0) << name;
    }
}

TEST_F(PresetsTest, DamagedFilesAreRefusedWithTheirReason) {
    struct Case {
        const char* title;
        std::string bytes;
    };
    // "NUL" needs its explicit length of 12 ("Version=1\n" is 10, then NUL and newline), or the
    // string would stop at the NUL. "too large" is 2 << 20 = 2097152 bytes. "group twice" has no
    // Version line.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"not UTF-8", "Version=1\n[Panel]\nAffix=\xff\xfe\n"},
        {"NUL", std::string("Version=1\n\0\n", 12)},
        {"not an entry", "Version=1\n=oops\n"},
        {"out of range", "Version=1\n[Panel]\nFormat=99\n"},
        {"not a number", "Version=1\n[Panel]\nRatio=half\n"},
        {"group twice", "[Panel]\nRatio=20\n[Panel]\nRatio=30\n"},
        {"too large", std::string(2 << 20, '#')},
    };
    for (const Case& c : cases) {
        WritePreset("bad", c.bytes);
        mivora::RunSettings settings;
        // 77 is a sentinel. If it survives, nothing of the refused file reached the settings.
        settings.ratio = 77;
        wxString error;
        EXPECT_FALSE(mivora::LoadPreset("bad", settings, error)) << c.title;
        EXPECT_TRUE(error.Contains("bad")) << c.title << ": " << error;
        // SettingsFromText is given the same bytes and must fall back to the defaults. Only
        // formatIndex is checked.
        EXPECT_EQ(77, settings.ratio) << c.title << ": nothing of a damaged file is used";
        // The settings file itself keeps its rule: defaults, never a message.
        EXPECT_EQ(mivora::RunSettings().formatIndex,
                  mivora::SettingsFromText(c.bytes).formatIndex);
    }
    // A well-formed file under the same folder loads, so the refusals above come from the content
    // alone.
    WritePreset("good", "Version=1\n[Panel]\nRatio=20\n");
    mivora::RunSettings settings;
    wxString error;
    ASSERT_TRUE(mivora::LoadPreset("good", settings, error)) << error;
    EXPECT_EQ(20, settings.ratio);
}

TEST_F(PresetsTest, NamesThatCannotBeFilesAreRefused) {
    // An empty name, a leading dot, a slash and a tab are each refused with a non-empty reason.
    for (const char* name : {"", ".hidden", "a/b", "tab\there"}) {
        wxString error;
        EXPECT_FALSE(mivora::SavePreset(wxString::FromUTF8(name), mivora::RunSettings(), error))
            << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

// A built-in preset cannot be lost: its name is refused for the user's
// preset and it cannot be deleted; a file of its name that an earlier
// version saved is neither read nor listed, and stays where it is.
TEST_F(PresetsTest, ABuiltInPresetCannotBeSavedOverOrDeleted) {
    mivora::RunSettings png;
    png.formatIndex = 0;
    for (const wxString& name : mivora::BuiltInPresetNames()) {
        wxString error;
        // Each refusal must name the preset, say it is built-in, and match PresetSaveProblem word
        // for word.
        EXPECT_FALSE(mivora::SavePreset(name, png, error)) << name;
        EXPECT_TRUE(error.Contains("built-in") && error.Contains(name)) << error;
        EXPECT_EQ(error, mivora::PresetSaveProblem(name));
        EXPECT_FALSE(mivora::DeletePreset(name, error)) << name;
        EXPECT_TRUE(error.Contains("built in")) << error;
        EXPECT_FALSE(mivora::UserPresetExists(name));
    }
    // The fixture's folder is fresh, so an existing presets folder would mean a refused save had
    // written something.
    EXPECT_FALSE(wxDirExists(mivora::PresetsFolder())) << "nothing was written";

    const wxString web = wxString::FromUTF8("ウェブ用");
    // This user file under a built-in's name asks for format 0, but the load must still give the
    // built-in's format 1.
    WritePreset("ウェブ用", "Version=1\n[Panel]\nFormat=0\n");
    mivora::RunSettings loaded;
    wxString error;
    ASSERT_TRUE(mivora::LoadPreset(web, loaded, error)) << error;
    EXPECT_EQ(1, loaded.formatIndex) << "the built-in's JPEG";
    const wxArrayString names = mivora::PresetNames();
    // The search from the start and the one from the end find the same index, so the name occurs
    // exactly once.
    EXPECT_EQ(names.Index(web), names.Index(web, true, true)) << "listed once";
    EXPECT_FALSE(mivora::DeletePreset(web, error));
    EXPECT_TRUE(wxFileExists(config.File(wxString::FromUTF8("mivora/presets/ウェブ用.conf"))));

    // An unknown name is refused on delete with its name quoted, while saving under it raises no
    // problem.
    EXPECT_FALSE(mivora::DeletePreset("nope", error));
    EXPECT_TRUE(error.Contains("no preset 'nope'")) << error;
    EXPECT_TRUE(mivora::PresetSaveProblem("nope").empty());
}

TEST_F(PresetsTest, EveryPresetHasAOneLineDescription) {
    wxString error;
    // A user preset is saved first, so the list holds one beside the built-ins. Its description
    // must mention its file, mine.conf.
    ASSERT_TRUE(mivora::SavePreset("mine", mivora::RunSettings(), error)) << error;
    std::vector<wxString> seen;
    for (const wxString& name : mivora::PresetNames()) {
        const wxString description = mivora::PresetDescription(name);
        EXPECT_FALSE(description.empty()) << name;
        EXPECT_FALSE(description.Contains("\n")) << name;
        // Descriptions must be distinct across all listed presets, user and built-in alike.
        EXPECT_EQ(seen.end(), std::find(seen.begin(), seen.end(), description)) << description;
        seen.push_back(description);
    }
    EXPECT_TRUE(mivora::PresetDescription("mine").Contains("mine.conf"))
        << mivora::PresetDescription("mine");
}

}  // namespace

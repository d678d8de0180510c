// The messages in the user's language: the Japanese catalogue as built,
// the choice by the environment, and English for whatever a catalogue lacks.
#include <cstdlib>

#include <gtest/gtest.h>
#include <wx/intl.h>
#include <wx/translation.h>

#include "TempDir.h"
#include "TestHelpers.h"
#include "support/Translations.h"

namespace mivora {
namespace {

using test::ScopedEnv;
using test::TempDir;

wxString U8(const char* text) { return wxString::FromUTF8(text); }

class TranslationsTest : public ::testing::Test {
protected:
    void TearDown() override { wxTranslations::Set(nullptr); }  // English again
};

TEST_F(TranslationsTest, TheJapaneseCatalogueTranslatesAndEnglishStaysEnglish) {
    UseTranslations("ja");
    EXPECT_EQ(U8("画像を読み込めません"), _("cannot load the image"));
    // The numbers of the summary in the Japanese order.
    EXPECT_EQ(U8("3 件中 2 件を変換できませんでした"),
              wxString::Format(wxPLURAL("%zu of %zu file could not be converted",
                                        "%zu of %zu files could not be converted", 3),
                               size_t{2}, size_t{3}));
    EXPECT_EQ("a text no catalogue has", _("a text no catalogue has"));

    UseTranslations("en");
    EXPECT_EQ("cannot load the image", _("cannot load the image"));
}

TEST_F(TranslationsTest, AnEntryMissingFromTheCatalogueFallsBackToEnglish) {
    // A catalogue that has one message, leaves one untranslated and lacks
    // the rest, as a catalogue behind the program's sources would.
    TempDir dir;
    dir.MakeDir("ja/LC_MESSAGES");
    const wxString po = dir.WriteFile("ja.po",
                                      "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                      "msgid \"cannot load the image\"\nmsgstr \"読めません\"\n\n"
                                      "msgid \"cannot load the image: no image format recognises the data\"\nmsgstr \"\"\n");
    const wxString mo = dir.File("ja/LC_MESSAGES/mivora.mo");
    ASSERT_EQ(0, std::system(("msgfmt -o '" + mo + "' '" + po + "'").utf8_str()));
    UseTranslations("ja", dir.Path());
    EXPECT_EQ(U8("読めません"), _("cannot load the image"));
    EXPECT_EQ("cannot load the image: no image format recognises the data", _("cannot load the image: no image format recognises the data"));
    EXPECT_EQ("the preview failed", _("the preview failed"));
}

TEST(MessagesLanguage, ByLanguageThenTheMessagesLocale) {
    struct Case {
        const char *language, *lcAll, *lcMessages, *lang, *want;
    } const cases[] = {
        {"", "", "", "ja_JP.UTF-8", "ja_JP"},
        {"ja", "", "", "", "ja"},
        {"ja:en", "", "", "C.UTF-8", "ja"},
        {"", "C", "", "ja_JP.UTF-8", "en"},  // LC_ALL overrides LANG
        {"", "", "ja_JP.UTF-8", "en_GB.UTF-8", "ja_JP"},
        {"", "", "", "POSIX", "en"},
        {"", "", "", "", "en"},
    };
    for (const Case& c : cases) {
        ScopedEnv language("LANGUAGE", c.language), all("LC_ALL", c.lcAll),
            messages("LC_MESSAGES", c.lcMessages), lang("LANG", c.lang);
        EXPECT_EQ(c.want, MessagesLanguage())
            << c.language << " / " << c.lcAll << " / " << c.lcMessages << " / " << c.lang;
    }
}

}  // namespace
}  // namespace mivora

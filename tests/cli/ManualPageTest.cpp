// The manual pages the build writes: every option of the settings schema and
// every format of the format table is in both, and the Japanese page speaks
// Japanese; and the roff text they are written with.
#include <gtest/gtest.h>
#include <wx/arrstr.h>
#include <wx/ffile.h>
#include <wx/regex.h>
#include <wx/wxcrt.h>

#include "ManualPage.h"
#include "formats/FormatTable.h"
#include "settings/SettingsSchema.h"

namespace mivora::cli {
namespace {

struct Page {
    // The text lines of each section, by its title; a .TP entry's tag is
    // kept apart from its body.
    struct Entry {
        wxString tag, body;
    };
    std::vector<std::pair<wxString, std::vector<Entry>>> sections;
    wxArrayString textLines;  // every text line outside the examples' command lines

    const std::vector<Entry>* Section(const wxString& title) const {
        for (const auto& [name, entries] : sections)
            if (name == title) return &entries;
        return nullptr;
    }
};

// Roff as text: escapes undone, break points and font changes dropped.
wxString Plain(wxString roff) {
    for (const char* drop : {"\\:", "\\fB", "\\fI", "\\fR", "\\fP", "\\&", "\\c"})
        roff.Replace(drop, "");
    roff.Replace("\\-", "-");
    roff.Replace("\\(aq", "'");
    roff.Replace("\\e", "\\");
    return roff;
}

Page ReadPage(const char* path) {
    Page page;
    wxString text;
    wxFFile file(path, "rb");
    EXPECT_TRUE(file.IsOpened() && file.ReadAll(&text, wxConvUTF8)) << path;
    bool inExample = false, tagNext = false;
    for (const wxString& line : wxSplit(text, '\n', '\0')) {
        if (line.StartsWith(".SH ")) {
            page.sections.push_back({Plain(line.Mid(4)), {}});
            continue;
        }
        if (line == ".EX") inExample = true;
        if (line == ".EE") inExample = false;
        if (line == ".TP") {
            if (!page.sections.empty()) page.sections.back().second.push_back({});
            tagNext = true;
            continue;
        }
        if (line.StartsWith(".") || page.sections.empty() || inExample) continue;
        page.textLines.Add(Plain(line));
        auto& entries = page.sections.back().second;
        if (entries.empty()) continue;
        (tagNext ? entries.back().tag : entries.back().body) << Plain(line) << " ";
        tagNext = false;
    }
    return page;
}

void ExpectEveryOptionAndFormat(const Page& page, const wxString& options, const wxString& formats) {
    const auto* optionEntries = page.Section(options);
    const auto* formatEntries = page.Section(formats);
    ASSERT_TRUE(optionEntries && formatEntries);
    const auto tagged = [&](const wxString& option) {
        for (const Page::Entry& entry : *optionEntries)
            for (const wxString& word : wxSplit(entry.tag, ' ', '\0'))
                if (word.BeforeFirst('=') == option || word == option + ",") return true;
        return false;
    };
    for (const SettingRow& row : AllSettings()) {
        if (row.option && row.style != OptionStyle::None) {
            EXPECT_TRUE(tagged(wxString("--") + row.option)) << row.member << ": --" << row.option;
        }
    }
    for (const FormatRow& format : FormatTable()) {
        const Page::Entry* found = nullptr;
        for (const Page::Entry& entry : *formatEntries)
            if (entry.tag.Strip(wxString::both) == format.label) found = &entry;
        ASSERT_TRUE(found) << format.label;
        for (const char* extension : format.extensions)
            EXPECT_NE(found->body.Find(wxString(".") + extension), wxNOT_FOUND) << format.label;
        if (!format.Written()) continue;
        // The --format values that write it, after the option.
        const int option = found->body.Find("--format ");
        ASSERT_NE(wxNOT_FOUND, option) << format.label << ": " << found->body;
        wxArrayString words;
        for (const wxUniChar c : found->body.Mid(option + 9)) {
            if (!wxIsalnum(c) && c != ',' && c != ' ' && c != wxUniChar(0x3001)) break;
            if (!wxIsalnum(c)) words.Add(wxString());
            else if (words.empty()) words.Add(wxString(c));
            else words.back() << c;
        }
        for (const char* name : format.names)
            EXPECT_NE(wxNOT_FOUND, words.Index(name)) << format.label << " " << name << ": " << found->body;
    }
}

TEST(ManualPageTest, EveryOptionAndFormatIsInTheEnglishPage) {
    ExpectEveryOptionAndFormat(ReadPage(MIVORA_MANUAL_PAGE), "OPTIONS", "FORMATS");
}

TEST(ManualPageTest, EveryOptionAndFormatIsInTheJapanesePage) {
    ExpectEveryOptionAndFormat(ReadPage(MIVORA_MANUAL_PAGE_JA), wxString::FromUTF8("オプション"),
                               wxString::FromUTF8("形式"));
}

// Three English words in a row: a message left untranslated.
bool HasEnglish(const wxString& text) {
    static const wxRegEx english("[A-Za-z]{2,}[ ,]+[A-Za-z]{2,}[ ,]+[A-Za-z]{2,}");
    return english.Matches(text);
}

TEST(ManualPageTest, TheJapanesePageHasNoEnglishMessages) {
    const Page page = ReadPage(MIVORA_MANUAL_PAGE_JA);
    const auto* options = page.Section(wxString::FromUTF8("オプション"));
    ASSERT_TRUE(options && !options->empty());
    const wxRegEx japanese(wxString::FromUTF8("[ぁ-んァ-ヶ一-龯]"));
    for (const Page::Entry& entry : *options)
        EXPECT_TRUE(japanese.Matches(entry.body)) << entry.tag << ": " << entry.body;
    for (const wxString& line : page.textLines) EXPECT_FALSE(HasEnglish(line)) << line;
    // The check sees an English message.
    EXPECT_TRUE(HasEnglish("the number of processors"));
}

TEST(ManualPageTest, RoffText) {
    const struct {
        const char* text;
        bool breaks;
        const char* roff;
    } cases[] = {
        {"--fill=WxH", false, "\\-\\-fill=WxH"},
        {".hidden 'name' a\\b", false, "\\&.hidden \\(aqname\\(aq a\\eb"},
        {"two\nlines", false, "two lines"},
        // Break points between wide characters, not before a prolonged sound
        // mark or closing punctuation, nor after an opening bracket.
        {"画像サイズ", true, "画\\:像\\:サ\\:イ\\:ズ"},
        {"コー「変換」。", true, "コー\\:「変\\:換」。"},
        {"JPEG 品質、1-100", true, "JPEG 品\\:質、\\:1\\-100"},
        {"可)、north、south", true, "可)、\\:north、\\:south"},
        {"画像", false, "画像"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoffText(wxString::FromUTF8(c.text), c.breaks), wxString::FromUTF8(c.roff))
            << c.text;
}

}  // namespace
}  // namespace mivora::cli

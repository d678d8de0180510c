// The command line against the settings schema: every setting with an option
// is in the help with its range, and every option gives its setting, held to
// that range.
#include <gtest/gtest.h>
#include <wx/arrstr.h>
#include <wx/tokenzr.h>

#include "CommandLine.h"
#include "SettingValues.h"

namespace mivora::cli {
namespace {

// Every parse gets the program name, an output folder and one source around the given options, so
// the options under test are the only part that changes.
ParsedCommand Parse(std::initializer_list<wxString> options) {
    wxArrayString args;
    args.Add("mivora-batch");
    args.Add("-o");
    args.Add("/tmp");
    for (const wxString& option : options) args.Add(option);
    args.Add("a.png");
    return ParseArguments(args);
}

// The help's line of `--option`.
wxString HelpLine(const wxString& usage, const char* option) {
    const wxString name = wxString("--") + option;
    for (const wxString& line : wxSplit(usage, '\n', '\0')) {
        // The synopsis names options without their help, so it is skipped.
        if (line.StartsWith("Usage:")) continue;  // the synopsis
        const int at = line.Find(name);
        if (at == wxNOT_FOUND) continue;
        // The character after the match must end the name. Searching "--affix" on the line of
        // "--affix-pos" leaves "-pos", so that line is passed over.
        const wxString after = line.Mid(static_cast<size_t>(at) + name.length());
        // Not the help of a longer option that begins with this one.
        if (after.empty() || after[0] == ' ' || after[0] == '=' || after[0] == '<') return line;
    }
    // An empty result means no help line was found, which the first test reports.
    return wxString();
}

TEST(SettingOptionsTest, EverySettingsOptionIsInTheHelpWithItsRange) {
    const wxString usage = Parse({"--help"}).usage;
    for (const SettingRow& row : AllSettings()) {
        // Settings with no command-line option are not checked.
        if (!row.option) continue;
        SCOPED_TRACE(row.member);
        const wxString line = HelpLine(usage, row.option);
        ASSERT_FALSE(line.empty()) << "--" << row.option << " is not in the help:\n" << usage;
        if (row.type == SettingType::Number) {
            // The exact RangeText of a number setting must appear on its own help line.
            EXPECT_NE(line.Find(row.RangeText()), wxNOT_FOUND) << line;
        }
    }
}

TEST(SettingOptionsTest, EveryOptionGivesItsSettingWithinItsRange) {
    // salt counts every row, including those without an option, so each row's value is independent
    // of which other rows have options.
    std::size_t salt = 0;
    for (const SettingRow& row : AllSettings()) {
        ++salt;
        if (!row.option) continue;
        SCOPED_TRACE(row.member);
        const wxString option = wxString("--") + row.option;
        switch (row.style) {
            case OptionStyle::Value: {
                const long value = test::FarValue(row, salt);
                const ParsedCommand given = Parse({option, wxString::Format("%ld", value)});
                ASSERT_EQ(given.action, ParsedCommand::Action::Run) << given.error;
                EXPECT_EQ(row.get(given.settings), value);
                // These are the nearest values outside the range. For a range of 1 to 100, 0 and
                // 101 must both be refused with an error naming the option and "1 to 100".
                for (const long beyond : {row.low - 1, row.high + 1}) {
                    const ParsedCommand refused = Parse({option, wxString::Format("%ld", beyond)});
                    EXPECT_EQ(refused.action, ParsedCommand::Action::UsageError) << beyond;
                    EXPECT_NE(refused.error.Find(option), wxNOT_FOUND) << refused.error;
                    EXPECT_NE(refused.error.Find(wxString::Format("%ld to %ld", row.low, row.high)),
                              wxNOT_FOUND)
                        << refused.error;
                }
                break;
            }
            case OptionStyle::Switch: {
                const ParsedCommand given = Parse({option});
                ASSERT_EQ(given.action, ParsedCommand::Action::Run) << given.error;
                // The switch must change the setting from its default, and a parse without the
                // switch must leave the default.
                EXPECT_NE(row.get(given.settings), row.Default());
                EXPECT_EQ(row.get(Parse({}).settings), row.Default());
                break;
            }
            case OptionStyle::Named: {
                // Every value of the range has a name, and the help lists it.
                const wxString line = HelpLine(Parse({"--help"}).usage, row.option);
                // There is one flag per value from low to high; low 0 and high 2 give three flags.
                std::vector<bool> named(static_cast<std::size_t>(row.high - row.low + 1));
                // "NAME, NAME (a remark), ...; default ...", remarks left out.
                wxString list;
                int depth = 0;
                // Text before the first ':' and after the first ';' (the default) is dropped.
                for (const wxUniChar c : line.AfterFirst(':').BeforeFirst(';')) {
                    // Parentheses are counted so remarks are left out. The closing ')' is dropped
                    // as well, so "a, b (c, d), e" keeps "a, b , e".
                    depth += c == '(' ? 1 : c == ')' ? -1 : 0;
                    if (depth == 0 && c != ')') list << c;
                }
                for (wxString name : wxSplit(list, ',', '\0')) {
                    name.Trim(true).Trim(false);
                    // Pieces that hold a space are words of a sentence, not names.
                    if (name.empty() || name.Contains(" ")) continue;
                    const ParsedCommand given = Parse({option, name});
                    ASSERT_EQ(given.action, ParsedCommand::Action::Run) << name << ": " << given.error;
                    // Marks as named the value this name gives, at its offset from low.
                    named[static_cast<std::size_t>(row.get(given.settings) - row.low)] = true;
                }
                for (std::size_t i = 0; i < named.size(); ++i)
                    EXPECT_TRUE(named[i]) << "no name in '" << line << "' gives " << row.low + long(i);
                // An unknown name must be a usage error, not a fall back to some value.
                const ParsedCommand refused = Parse({option, "no-such-name"});
                EXPECT_EQ(refused.action, ParsedCommand::Action::UsageError);
                break;
            }
            case OptionStyle::Text: {
                // The text must come back through TextValue exactly as given.
                const ParsedCommand given = Parse({option, "t_"});
                ASSERT_EQ(given.action, ParsedCommand::Action::Run) << given.error;
                EXPECT_EQ(TextValue(row, given.settings), "t_");
                break;
            }
            case OptionStyle::None:
            // These styles have no shared form to check here.
            case OptionStyle::Custom:
                break;
        }
    }
}

// The affix is part of a name only when it is used: with none, a '/' in its
// text harms nothing, as in the window.
TEST(SettingOptionsTest, AnAffixWithASlashIsRefusedOnlyWhereItIsUsed) {
    EXPECT_EQ(Parse({"--affix", "a/b"}).action, ParsedCommand::Action::UsageError);
    EXPECT_EQ(Parse({"--affix", "a/b", "--affix-pos", "after"}).action,
              ParsedCommand::Action::UsageError);
    // With the position "none" the affix is not used, so its '/' is accepted.
    const ParsedCommand unused = Parse({"--affix", "a/b", "--affix-pos", "none"});
    EXPECT_EQ(unused.action, ParsedCommand::Action::Run) << unused.error;
}

}  // namespace
}  // namespace mivora::cli

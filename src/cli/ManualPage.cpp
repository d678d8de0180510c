#include "ManualPage.h"

#include <vector>

#include <wx/arrstr.h>
#include <wx/intl.h>

#include "BuildInfo.h"
#include "CommandLine.h"
#include "formats/FormatTable.h"
#include "settings/Presets.h"

namespace mivora::cli {

namespace {

// Characters of a language written without spaces, between which a line may
// break.
bool Wide(wxUniChar c) { return c.GetValue() >= 0x2E80; }

// Characters a line may not begin with (a prolonged sound mark, closing
// punctuation, small kana) or end with (opening brackets).
bool NoBreakBefore(wxUniChar c) {
    static const wxString kClosing = wxString::FromUTF8(
        "ー、。，．）」』】〕・：；？！ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ");
    return kClosing.Find(c) != wxNOT_FOUND;
}
bool NoBreakAfter(wxUniChar c) {
    static const wxString kOpening = wxString::FromUTF8("（「『【〔");
    return kOpening.Find(c) != wxNOT_FOUND;
}
// After a comma or a full stop a line may break before anything, a word
// of the Latin alphabet too ("可、north").
bool BreakAfter(wxUniChar c) {
    static const wxString kStops = wxString::FromUTF8("、。，．");
    return kStops.Find(c) != wxNOT_FOUND;
}

bool BreakBetween(wxUniChar previous, wxUniChar c) {
    if (previous == 0 || NoBreakBefore(c) || NoBreakAfter(previous) || c == ' ') return false;
    return (Wide(previous) && Wide(c)) || BreakAfter(previous);
}

// Roff's "\fB...\fR".
wxString Bold(const wxString& text) { return "\\fB" + RoffText(text, false) + "\\fR"; }
wxString Italic(const wxString& text) { return "\\fI" + RoffText(text, false) + "\\fR"; }

// An option's entry: its names and value, then its help.
wxString OptionEntries(bool breaks) {
    wxString roff;
    for (const OptionHelp& option : OptionHelps()) {
        wxString tag;
        if (!option.shortName.empty()) tag << Bold("-" + option.shortName);
        if (!option.longName.empty()) {
            if (!tag.empty()) tag << ", ";
            tag << Bold("--" + option.longName);
            if (!option.value.empty()) tag << "=" << Italic(option.value);
        } else if (!option.value.empty()) {
            tag << " " << Italic(option.value);
        }
        roff << ".TP\n" << tag << "\n" << RoffText(option.help, breaks) << "\n";
    }
    return roff;
}

wxString Joined(const std::vector<const char*>& names, const wxString& before) {
    wxString joined;
    for (const char* name : names)
        joined << (joined.empty() ? wxString() : _(", ")) << before << name;
    return joined;
}

// Each format of the format table: its name, its files, and the option
// value that writes it.
wxString FormatEntries(bool breaks) {
    wxString roff;
    for (const FormatRow& format : FormatTable()) {
        if (!format.read && !format.Written()) continue;
        wxString what;
        if (format.read)
            // TRANSLATORS: the extensions of a format's files (".jpg, .jpeg").
            what = wxString::Format(_("read from files %s"), Joined(format.extensions, "."));
        if (format.Written()) {
            // TRANSLATORS: the --format values that write a format ("jpeg, jpg").
            const wxString written =
                wxString::Format(_("written with --format %s"), Joined(format.names, ""));
            what << (what.empty() ? wxString() : _("; ")) << written;
            what << _("; ")
                 << (format.alpha ? _("keeps transparency")
                                  : _("without transparency (flattened onto white)"));
        }
        roff << ".TP\n" << Bold(format.label) << "\n" << RoffText(what, breaks) << "\n";
    }
    return roff;
}

wxString PresetEntries(bool breaks) {
    wxString roff;
    for (const wxString& name : BuiltInPresetNames())
        roff << ".TP\n" << Bold(name) << "\n" << RoffText(PresetDescription(name), breaks) << "\n";
    return roff;
}

// A command line in lines of at most `width` characters, each but the last
// continued with a backslash as a shell reads it.
wxArrayString CommandLines(const wxString& command, std::size_t width) {
    // An option and its value stay on one line.
    wxArrayString valued;
    for (const OptionHelp& option : OptionHelps()) {
        if (option.value.empty()) continue;
        if (!option.shortName.empty()) valued.Add("-" + option.shortName);
        if (!option.longName.empty()) valued.Add("--" + option.longName);
    }
    wxArrayString words;
    bool takesValue = false;
    for (const wxString& word : wxSplit(command, ' ', '\0')) {
        if (takesValue)
            words.back() << ' ' << word;
        else
            words.Add(word);
        takesValue = !takesValue && valued.Index(word) != wxNOT_FOUND;
    }
    wxArrayString lines;
    wxString line;
    for (const wxString& word : words) {
        if (!line.empty() && line.length() + 1 + word.length() + 2 > width) {
            lines.Add(line + " \\");
            line = "  ";
        } else if (!line.empty() && line != "  ") {
            line << ' ';
        }
        line << word;
    }
    lines.Add(line);
    return lines;
}

wxString ExampleEntries(bool breaks) {
    wxString roff;
    for (const ExampleHelp& example : Examples()) {
        roff << RoffText(example.what + ":", breaks) << "\n.PP\n.RS\n.EX\n";
        for (const wxString& line : CommandLines(example.command, 64))
            roff << RoffText(line, false) << "\n";
        roff << ".EE\n.RE\n.PP\n";
    }
    return roff;
}

}  // namespace

wxString RoffText(const wxString& text, bool breakBetweenCharacters) {
    wxString roff;
    wxUniChar previous = 0;
    for (const wxUniChar c : text) {
        if (breakBetweenCharacters && BreakBetween(previous, c)) roff << "\\:";
        if (c == '\\')
            roff << "\\e";
        else if (c == '-')
            roff << "\\-";
        else if (c == '\'')
            roff << "\\(aq";
        else if (c == '\n')
            roff << ' ';
        else
            roff << c;
        previous = c;
    }
    // A line beginning with '.' or '\'' would be a request.
    if (roff.StartsWith(".")) roff = "\\&" + roff;
    return roff;
}

wxString ManualPage(const wxString& layout, bool breakBetweenCharacters) {
    wxString page;
    for (wxString line : wxSplit(layout, '\n', '\0')) {
        if (line == "@OPTIONS@")
            page << OptionEntries(breakBetweenCharacters);
        else if (line == "@FORMATS@")
            page << FormatEntries(breakBetweenCharacters);
        else if (line == "@PRESETS@")
            page << PresetEntries(breakBetweenCharacters);
        else if (line == "@EXAMPLES@")
            page << ExampleEntries(breakBetweenCharacters);
        else {
            line.Replace("@VERSION@", MIVORA_VERSION);
            page << line << "\n";
        }
    }
    // wxSplit gives an empty last line for a layout that ends in a newline.
    if (page.EndsWith("\n\n")) page.RemoveLast();
    return page;
}

}  // namespace mivora::cli

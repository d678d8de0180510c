#include "CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <vector>

#include <wx/intl.h>
#include <wx/cmdline.h>
#include <wx/msgout.h>
#include <wx/thread.h>

#include "BuildInfo.h"
#include "batch/Batch.h"
#include "batch/NameTemplate.h"
#include "batch/OutputNaming.h"
#include "formats/FormatTable.h"
#include "settings/Options.h"
#include "settings/Presets.h"
#include "settings/SettingsSchema.h"
#include "settings/Units.h"
#include "support/FileNames.h"
#include "SizeOptions.h"
#include "Variants.h"
#include "Suggest.h"

namespace mivora::cli {

namespace {

struct NamedValue {
    const char* name;
    int value;
    const char* remark = nullptr;  // what the help says after the name (untranslated)
};

const NamedValue kColors[] = {{"none", ColorNone},         {"grey", ColorGrey},
                              {"pale", ColorPale},         {"negative", ColorNegative},
                              {"mirror", ColorMirror},     {"flip", ColorFlip},
                              {"rotate", ColorQuarterTurn}};
const NamedValue kFilters[] = {
    {"nearest", static_cast<int>(ResizeFilter::Nearest)},
    {"bilinear", static_cast<int>(ResizeFilter::Bilinear)},
    {"bicubic", static_cast<int>(ResizeFilter::Bicubic)},
    {"box", static_cast<int>(ResizeFilter::Box)},
    {"high", static_cast<int>(ResizeFilter::High), wxTRANSLATE("box to shrink, bicubic to enlarge")},
    {"lanczos", static_cast<int>(ResizeFilter::Lanczos), wxTRANSLATE("Lanczos 3")}};
constexpr int Named(Gravity gravity) { return static_cast<int>(gravity); }
const NamedValue kGravities[] = {
    {"centre", Named(Gravity::Centre)},
    {"center", Named(Gravity::Centre)},
    {"north", Named(Gravity::North)},
    {"south", Named(Gravity::South)},
    {"east", Named(Gravity::East)},
    {"west", Named(Gravity::West)},
    {"north-east", Named(Gravity::NorthEast)},
    {"north-west", Named(Gravity::NorthWest)},
    {"south-east", Named(Gravity::SouthEast)},
    {"south-west", Named(Gravity::SouthWest)},
    {"attention", Named(Gravity::Attention), wxTRANSLATE("the most detailed part; a pad centres")}};
const NamedValue kAffixPositions[] = {
    {"before", AffixBefore}, {"after", AffixAfter}, {"none", AffixNone}};
const NamedValue kConflictPolicies[] = {
    {"replace", static_cast<int>(ConflictPolicy::Replace)},
    {"skip", static_cast<int>(ConflictPolicy::Skip), wxTRANSLATE("left alone, counted as kept")},
    {"rename", static_cast<int>(ConflictPolicy::Rename),
     wxTRANSLATE("the new one as 'name (2).ext'")}};

// The names of a Named option and what its values are called in messages.
struct NameList {
    const char* option;
    const char* what;  // untranslated; wxTRANSLATE marks it for the catalogue
    const NamedValue* values;
    std::size_t count;
    const NamedValue* begin() const { return values; }
    const NamedValue* end() const { return values + count; }
};

template <std::size_t N>
constexpr NameList Names(const char* option, const char* what, const NamedValue (&table)[N]) {
    return NameList{option, what, table, N};
}

// The output formats' command-line names, from the format table.
const std::vector<NamedValue>& FormatNames() {
    static const std::vector<NamedValue> names = [] {
        std::vector<NamedValue> all;
        for (const FormatRow* format : OutputFormats())
            for (const char* name : format->names) all.push_back({name, format->outputIndex});
        return all;
    }();
    return names;
}

// The names of the encoders' Named settings, as their formats declare them;
// their values are called what the option's help calls them.
const std::vector<NameList>& EncoderNameLists() {
    // One list of values a setting, kept as long as the lists that point into it.
    static std::vector<std::vector<NamedValue>> values;
    static const std::vector<NameList> lists = [] {
        std::vector<const EncoderSetting*> named;
        for (const EncoderSetting* setting : EncoderSettings())
            if (setting->style == EncoderOption::Named && setting->option) named.push_back(setting);
        values.resize(named.size());
        std::vector<NameList> all;
        for (std::size_t i = 0; i < named.size(); ++i) {
            for (const EncoderName& name : named[i]->names)
                values[i].push_back({name.name, static_cast<int>(name.value), name.remark});
            all.push_back(NameList{named[i]->option, named[i]->namesCalled, values[i].data(),
                                   values[i].size()});
        }
        return all;
    }();
    return lists;
}

// The names of every Named option of the settings schema.
const NameList* NamesOf(const char* option) {
    static const NameList lists[] = {
        NameList{"format", wxTRANSLATE("format"), FormatNames().data(), FormatNames().size()},
        Names("color", wxTRANSLATE("colour option"), kColors),
        Names("affix-pos", wxTRANSLATE("affix position"), kAffixPositions),
        Names("filter", wxTRANSLATE("filter"), kFilters),
        Names("gravity", wxTRANSLATE("gravity"), kGravities),
        Names("on-conflict", wxTRANSLATE("conflict policy"), kConflictPolicies),
    };
    for (const NameList& list : lists)
        if (wxStrcmp(list.option, option) == 0) return &list;
    for (const NameList& list : EncoderNameLists())
        if (wxStrcmp(list.option, option) == 0) return &list;
    return nullptr;
}

// "png, jpeg (or jpg), ...": the names, the others of the same value and a
// remark in parentheses after the first, in the user's language.
wxString Choices(const NameList& list) {
    const wxString comma = _(", ");
    wxString choices;
    for (const NamedValue* entry = list.begin(); entry != list.end();) {
        choices << (choices.empty() ? wxString() : comma) << entry->name;
        const NamedValue* next = entry + 1;
        wxString others;
        for (; next != list.end() && next->value == entry->value; ++next)
            others << (others.empty() ? wxString() : comma) << next->name;
        // TRANSLATORS: the other names of an option's value ("jpeg (or jpg)").
        wxString more = others.empty() ? wxString() : wxString::Format(_("or %s"), others);
        // TRANSLATORS: between the other names of a value and a remark on it.
        if (entry->remark)
            more << (more.empty() ? wxString() : _("; ")) << wxGetTranslation(entry->remark);
        if (!more.empty()) choices << " (" << more << ")";
        entry = next;
    }
    return choices;
}

// The first name of `value`.
wxString NameOf(const NameList& list, long value) {
    for (const NamedValue& entry : list)
        if (entry.value == value) return entry.name;
    return wxString();
}

bool Lookup(const NameList& list, const wxString& name, int& value) {
    for (const NamedValue& entry : list)
        if (name.IsSameAs(entry.name, false)) {
            value = entry.value;
            return true;
        }
    return false;
}

wxString Joined(const NameList& list) {
    wxString names;
    for (const NamedValue& entry : list) names << (names.empty() ? "" : ", ") << entry.name;
    return names;
}

// Collects what wxCmdLineParser would print, so that the caller decides where
// its reason goes and how it is worded around.
class CapturedOutput : public wxMessageOutput {
public:
    CapturedOutput() : m_previous(wxMessageOutput::Set(this)) {}
    ~CapturedOutput() override { wxMessageOutput::Set(m_previous); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    void Output(const wxString& text) override { m_text += text; }
    // The first non-empty line: the parser stops at its first error.
    wxString FirstLine() const {
        for (const wxString& line : wxSplit(m_text, '\n', '\0'))
            if (!line.Strip(wxString::both).empty()) return line.Strip(wxString::both);
        return m_text;
    }

private:
    wxMessageOutput* m_previous;
    wxString m_text;
};

// A setting's help: its text, the range of a number, and its default.
// A named option's help lists its names, and its default by name.
wxString SettingHelp(const SettingRow& row) {
    wxString help = wxGetTranslation(row.help);
    const NameList* names = row.style == OptionStyle::Named ? NamesOf(row.option) : nullptr;
    if (row.style == OptionStyle::Value || row.rangeShown)
        // TRANSLATORS: an option's help, then the range of its value ("JPEG quality, 1-100").
        help = wxString::Format(_("%s, %s"), help, row.RangeText());
    if (names) help << ": " << Choices(*names);
    wxString byDefault;
    if (row.defaultText)
        byDefault = *row.defaultText ? wxGetTranslation(row.defaultText) : wxString();
    else if (row.style == OptionStyle::Value)
        byDefault << row.Default();
    else if (row.style == OptionStyle::Text)
        byDefault = TextValue(row, RunSettings());
    else if (names)
        byDefault = NameOf(*names, row.Default());
    // TRANSLATORS: an option's help, then its default ("JPEG quality, 1-100; default 75").
    if (!byDefault.empty()) help = wxString::Format(_("%s; default %s"), help, byDefault);
    return help;
}

// The options of the settings that the command line reads row by row.
class SettingOptions {
public:
    explicit SettingOptions(wxCmdLineParser& parser) : m_parser(parser) {}
    // The option of `name`'s row, with `shortName` ("" for none).
    void Add(const char* shortName, const char* name) {
        const SettingRow* row = SettingOfOption(name);
        if (!row || m_added.Index(name) != wxNOT_FOUND) return;
        m_added.Add(name);
        if (row->style == OptionStyle::Switch)
            m_parser.AddSwitch(shortName, name, SettingHelp(*row));
        else
            m_parser.AddOption(shortName, name, SettingHelp(*row),
                               row->style == OptionStyle::Value ? wxCMD_LINE_VAL_NUMBER
                                                                : wxCMD_LINE_VAL_STRING);
    }
    // The rows not added by name yet, in the schema's order.
    void AddTheRest() {
        for (const SettingRow& row : AllSettings())
            if (row.option && row.style != OptionStyle::Custom) Add("", row.option);
    }

private:
    wxCmdLineParser& m_parser;
    wxArrayString m_added;
};

// `outRequired`: false for the actions that convert nothing (the presets').
// `forManual`: the help of the manual page, which says nothing of this machine.
void Describe(wxCmdLineParser& parser, bool outRequired, bool forManual = false) {
    // Long options are spelled as in the usage text; short ones mirror the
    // common tools (-o out, -f format, -r ratio, -s size, -j jobs, -q quiet).
    // The settings' texts, ranges and defaults are their rows'; every text
    // is in the user's language.
    parser.SetLogo(wxString::Format(
        _("mivora-batch %s: resizes images with the conversion of the Mivora Build button."),
        MIVORA_VERSION));
    const SettingRow& out = *FindSetting("outFolder");
    parser.AddOption("o", out.option, wxGetTranslation(out.help), wxCMD_LINE_VAL_STRING,
                     outRequired ? wxCMD_LINE_OPTION_MANDATORY : 0);
    parser.AddOption("", "preset",
                     _("start from the settings of preset NAME (see --list-presets); the other "
                       "options given change them; given several times, one output of each "
                       "source for each preset, in the folder of its name, from one decode"));
    parser.AddSwitch("", "list-presets",
                     _("list the presets, each with a line on what it is for, and exit"));
    parser.AddOption("", "save-preset",
                     _("save the settings the other options give as preset NAME (in "
                       "$XDG_CONFIG_HOME/mivora/presets) and exit; a built-in preset's name is "
                       "refused"));
    parser.AddOption("", "delete-preset",
                     _("delete the user's own preset NAME and exit (a built-in preset cannot be "
                       "deleted)"));
    SettingOptions settings(parser);
    settings.Add("f", "format");
    settings.Add("c", "color");
    for (const char* name : {"affix", "affix-pos", "serial", "name", "start", "digits"})
        settings.Add("", name);
    const SettingRow& ratio = *FindSetting("ratio");
    const SettingRow& width = *FindSetting("width");
    parser.AddOption("r", ratio.option,
                     // TRANSLATORS: the ratio's help, its range ("1-10000") and its default.
                     wxString::Format(_("%s, %s (50 or 50%%); default %ld"),
                                      wxGetTranslation(ratio.help), ratio.RangeText(),
                                      ratio.Default()));
    parser.AddOption("s", "size",
                     wxString::Format(_("scale to exactly WxH pixels instead, e.g. 320x240 (each %s)"),
                                      width.RangeText()));
    parser.AddOption("", "fit",
                     _("scale to the largest size inside WxH that keeps the aspect ratio, e.g. "
                       "800x600; either side may be left out (800x, x600)"));
    parser.AddOption("", "long-edge",
                     wxString::Format(_("scale so that the longer side is N pixels, keeping the "
                                        "aspect ratio (%s)"),
                                      width.RangeText()));
    settings.Add("", "gravity");
    DescribeFramingOptions(parser);
    settings.Add("", "no-enlarge");
    settings.Add("", "filter");
    // The encoders' settings, in the order their formats declare them.
    for (const EncoderSetting* setting : EncoderSettings())
        if (setting->option) settings.Add("", setting->option);
    for (const char* name : {"dpi", "no-auto-orient", "srgb", "keep-metadata", "allow-damaged"})
        settings.Add("", name);
    const SettingRow& maxBytes = *FindSetting("maxBytes");
    parser.AddOption("", maxBytes.option, SettingHelp(maxBytes));
    settings.Add("", "min-quality");
    parser.AddSwitch("", "keep-dates", wxGetTranslation(FindSetting("keepDates")->help));
    // --keep-dates=taken, which the parser's switches cannot take.
    parser.AddSwitch("", "keep-dates-taken", "", wxCMD_LINE_HIDDEN);
    parser.AddOption("", "variant",
                     _("instead of one output of each source, one for each --variant OUTPUT "
                       "(repeatable): NAME=VALUE pairs of the long options of an output, "
                       "separated by commas (a switch by its name alone), e.g. "
                       "long-edge=2048,format=jpeg,out=large; out=DIR is under the output folder "
                       "when relative, and made when missing; each source is decoded once for "
                       "all its outputs"));
    parser.AddOption("j", "jobs",
                     forManual ? _("files converted at once, at least 1; default the number of "
                                   "processors; each in its own worker process")
                               : wxString::Format(_("files converted at once, at least 1; default "
                                                    "the number of processors (%ld); each in its "
                                                    "own worker process"),
                                                  DefaultJobs()),
                     wxCMD_LINE_VAL_NUMBER);
    parser.AddSwitch("q", "quiet", _("no progress display (failures and the summary still show)"));
    parser.AddSwitch("R", "recursive",
                     _("a folder among the sources gives the image files under it, in name order; "
                       "their outputs go into the same sub-folders of the output folder"));
    parser.AddOption("", "files-from",
                     _("read more sources from FILE (- for standard input), one a line, after "
                       "those given as arguments"));
    parser.AddSwitch("0", "null", _("the --files-from list is separated by NUL bytes, not lines"));
    parser.AddOption("", "base",
                     _("keep the folders of the --files-from sources below DIR under the output "
                       "folder, as -R keeps them"));
    settings.Add("", "on-conflict");
    parser.AddSwitch("", "skip-existing", _("the same as --on-conflict skip"));
    parser.AddSwitch("", "dry-run",
                     _("decode every source and print it with its output name and size, with "
                       "the failures, warnings and exit status of a real run, but encode and "
                       "write nothing; --dry-run=headers reads only each file's header (fast, "
                       "but blind to damage past it)"));
    // --dry-run=headers, which the parser's switches cannot take.
    parser.AddSwitch("", "dry-run-headers", "", wxCMD_LINE_HIDDEN);
    parser.AddSwitch("", "mkdir", _("create the output folder (and its parents) if it is missing"));
    parser.AddOption("", "shard",
                     wxString::Format(_("convert only the K-th of N shares of the sources (K/N, "
                                        "e.g. 2/4, each %s): N runs together write exactly the "
                                        "files of one run"),
                                      FindSetting("shardCount")->RangeText()));
    parser.AddOption("", "report",
                     _("write one JSON object a line for each source to FILE as the run goes"));
    // A setting given no place above comes last.
    settings.AddTheRest();
    parser.AddSwitch("h", "help", _("show this help and exit"), wxCMD_LINE_OPTION_HELP);
    parser.AddParam("SOURCE", wxCMD_LINE_VAL_STRING,
                    wxCMD_LINE_PARAM_MULTIPLE | wxCMD_LINE_PARAM_OPTIONAL);
    parser.AddUsageText(
        "\n" +
        wxString(_("mirror turns left to right, flip top to bottom, rotate 90 degrees clockwise.\n"
                   "Sources are converted in the order given; put -- before sources that begin "
                   "with '-'.\nCtrl-C stops after the file in progress; no partial file is left.\n"
                   "Exit status: 0 every source written, 1 a source failed or was skipped,\n"
                   "2 usage error (nothing written); after Ctrl-C the program ends by that "
                   "signal.")));
}

// What each option's value is called in its help ("--fill=WxH"), in place
// of the parser's "<str>" and "<num>"; an encoder's setting is called as
// its format declares, and any other option not named here is a number, N.
const char* Placeholder(const wxString& name) {
    static const struct {
        const char* option;
        const char* value;
    } kPlaceholders[] = {
        {"out", "FOLDER"},          {"preset", "NAME"},          {"save-preset", "NAME"},
        {"delete-preset", "NAME"},
        {"format", "FORMAT"},       {"color", "OPTION"},         {"affix", "TEXT"},
        {"affix-pos", "POSITION"},  {"name", "TEMPLATE"},        {"ratio", "PERCENT"},
        {"size", "WxH"},            {"fit", "WxH"},              {"fill", "WxH"},
        {"pad", "WxH"},             {"long-edge", "N"},          {"gravity", "GRAVITY"},
        {"background", "COLOUR"},   {"crop", "WxH+X+Y"},         {"aspect", "W:H"},
        {"filter", "FILTER"},       {"max-size", "SIZE"},        {"variant", "OUTPUT"},
        {"files-from", "FILE"},     {"base", "DIR"},             {"on-conflict", "POLICY"},
        {"shard", "K/N"},           {"report", "FILE"},          {"min-quality", "Q"},
    };
    for (const auto& entry : kPlaceholders)
        if (name == entry.option) return entry.value;
    // The encoders' settings, as their formats declare them.
    for (const EncoderSetting* setting : EncoderSettings())
        if (setting->option && name == setting->option)
            return setting->placeholder ? setting->placeholder : setting->IsQuality() ? "Q" : "N";
    return "N";
}

// Common jobs, for the end of --help and the manual pages' examples.
struct Example {
    const char* what;  // untranslated; wxTRANSLATE marks it for the catalogue
    const char* command;
};
const Example kExamples[] = {
    {wxTRANSLATE("Copies to share: JPEG, the longer side at most 1600 pixels, smooth, small "
                 "pictures left as they are"),
     "mivora-batch -o share -f jpeg --long-edge 1600 --no-enlarge --filter high photos/*.jpg"},
    {wxTRANSLATE("Squares for a gallery or a feed, cut around the most detailed part"),
     "mivora-batch -o squares -f jpeg --fill 1080x1080 --gravity attention --filter high "
     "photos/*.jpg"},
    {wxTRANSLATE("For a form that takes files of at most 500 KB (500,000 bytes), never below "
                 "quality 60"),
     "mivora-batch -o upload -f jpeg --long-edge 2048 --max-size 500K --min-quality 60 "
     "photos/*.jpg"},
    {wxTRANSLATE("Prints of 10 x 15 cm at 300 dpi, portrait and landscape photographs alike, as "
                 "lossless TIFF"),
     "mivora-batch -o print -f tiff --tiff-compression deflate --dpi 300 --fit 10x15cm "
     "--rotate-box photos/*.jpg"},
    {wxTRANSLATE("Several sizes at once, each source decoded once"),
     "mivora-batch -o out --variant long-edge=2048,format=jpeg,out=large --variant "
     "fill=320x320,format=jpeg,out=thumbs photos/*.jpg"},
    {wxTRANSLATE("A tree of pictures checked first: every file decoded, nothing written"),
     "mivora-batch -o out -R --dry-run photos"},
};

// The parser's usage text cut into its parts: what comes before the
// options, each option line (its left column with each value shown by the
// placeholder its description uses, and its help), and what follows them.
// The parser's own usage line, every option in one line, is left out.
struct UsageParts {
    struct OptionLine {
        wxString left, help;
    };
    wxString head, tail;
    std::vector<OptionLine> options;
};

UsageParts SplitUsage(const wxString& parsed) {
    UsageParts parts;
    const wxArrayString lines = wxSplit(parsed, '\n', '\0');
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const wxString& line = lines[i];
        if (i == 1) continue;  // the parser's usage line: every option in one line
        const int tab = line.Find('\t');
        if (!line.StartsWith("  -") || tab == wxNOT_FOUND) {
            (parts.options.empty() ? parts.head : parts.tail) << line << "\n";
            continue;
        }
        wxString left = line.Left(tab).Strip(wxString::both);
        const int equals = left.Find('=');
        if (equals != wxNOT_FOUND) {
            const int dashes = left.Find("--");
            const wxString name = left.Mid(dashes + 2, equals - dashes - 2);
            left = left.Left(equals + 1) + Placeholder(name);
        }
        parts.options.push_back({left, line.Mid(tab + 1)});
    }
    return parts;
}

// The parser's usage text made to teach: a short usage line, each value
// shown by the placeholder its description uses, the columns aligned again,
// and the examples at the end.
wxString TeachingUsage(const wxString& parsed) {
    const UsageParts parts = SplitUsage(parsed);
    std::size_t width = 0;
    for (const UsageParts::OptionLine& option : parts.options)
        width = std::max(width, option.left.length() + 2);
    wxString text = parts.head;
    text << _("Usage: mivora-batch [OPTION]... -o FOLDER SOURCE...") << "\n";
    for (const UsageParts::OptionLine& option : parts.options)
        text << "  " << option.left << wxString(' ', width - option.left.length()) << "\t"
             << option.help << "\n";
    text << parts.tail.Strip(wxString::trailing) << "\n\n" << _("Examples:") << "\n";
    for (const Example& example : kExamples)
        text << "  " << wxGetTranslation(example.what) << ":\n      " << example.command << "\n";
    return text;
}

// `value` of the number option `name`, checked against [low, high].
bool NumberInRange(const wxCmdLineParser& parser, const char* name, long low, long high,
                   long& target, wxString& error) {
    long value = 0;
    if (!parser.Found(name, &value)) return true;
    if (value < low || value > high) {
        error = wxString::Format(_("option '--%s' must be %ld to %ld, not %ld"), name, low, high,
                                 value);
        return false;
    }
    target = value;
    return true;
}

bool NamedOption(const wxCmdLineParser& parser, const NameList& names, long& target,
                 wxString& error) {
    wxString value;
    if (!parser.Found(names.option, &value)) return true;
    int index = 0;
    if (!Lookup(names, value, index)) {
        // TRANSLATORS: the second %s is "format", "colour option", ...
        error = wxString::Format(_("option '--%s': unknown %s '%s' (one of %s)"), names.option,
                                 wxGetTranslation(names.what), value, Joined(names));
        return false;
    }
    target = index;
    return true;
}

// The option of one row (Value, Named, Switch or Text) into `settings`.
bool ReadSetting(const wxCmdLineParser& parser, const SettingRow& row, RunSettings& settings,
                 wxString& error) {
    long value = row.get ? row.get(settings) : 0;
    switch (row.style) {
        case OptionStyle::Value:
            if (!NumberInRange(parser, row.option, row.low, row.high, value, error)) return false;
            break;
        case OptionStyle::Named: {
            const NameList* names = NamesOf(row.option);
            if (names && !NamedOption(parser, *names, value, error)) return false;
            break;
        }
        case OptionStyle::Switch:
            if (parser.Found(row.option)) value = row.Default() ? 0 : 1;
            break;
        case OptionStyle::Fraction: {
            wxString text;
            if (!parser.Found(row.option, &text)) return true;
            double fraction = -1;
            if (!text.ToCDouble(&fraction) ||
                !(fraction >= row.low / 100.0 && fraction <= row.high / 100.0)) {
                // TRANSLATORS: the option, its value, and the lowest and highest it may be.
                error = wxString::Format(_("option '--%s': '%s' is not a number from %s to %s"),
                                         row.option, text, wxString::FromCDouble(row.low / 100.0),
                                         wxString::FromCDouble(row.high / 100.0));
                return false;
            }
            value = static_cast<long>(fraction * 100 + 0.5);
            break;
        }
        case OptionStyle::Text:
            parser.Found(row.option, &(settings.*(row.text)));
            return true;
        case OptionStyle::None:
        case OptionStyle::Custom:
            return true;
    }
    row.set(settings, value);
    return true;
}

// The output files' settings whose syntax is their own: --max-size SIZE,
// --keep-dates[=taken]. Each changes `settings` only when given, so that what
// a preset or the run says stays otherwise.
bool MapOutputOptions(const wxCmdLineParser& parser, RunSettings& settings, wxString& error) {
    wxString text;
    if (parser.Found("max-size", &text) && !ParseByteSize(text, settings.maxBytes)) {
        error = wxString::Format(_("option '--max-size': '%s' is not a file size (for example "
                                   "500K, 2M, 800KB or 150000)"),
                                 text);
        return false;
    }
    if (parser.Found("keep-dates-taken"))
        settings.keepDates = 2;
    else if (parser.Found("keep-dates"))
        settings.keepDates = 1;
    return true;
}

// The names of the --preset options, in the order given.
wxArrayString PresetsGiven(const wxCmdLineParser& parser) {
    wxArrayString names;
    for (const wxCmdLineArg& arg : parser.GetArguments())
        if (arg.GetKind() == wxCMD_LINE_OPTION && arg.GetLongName() == "preset")
            names.Add(arg.GetStrVal());
    return names;
}

// `args` with only the `keep`-th of its --preset options (0-based).
wxArrayString WithOnePreset(const wxArrayString& args, std::size_t keep) {
    wxArrayString one;
    std::size_t seen = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const wxString& arg = args[i];
        if (arg == "--") {
            for (; i < args.size(); ++i) one.Add(args[i]);
            break;
        }
        const bool joined = arg.StartsWith("--preset=");
        if (arg == "--preset" || joined) {
            const bool kept = seen++ == keep;
            if (kept) one.Add(arg);
            if (!joined && i + 1 < args.size()) {
                ++i;
                if (kept) one.Add(args[i]);
            }
            continue;
        }
        one.Add(arg);
    }
    return one;
}

// The settings' options found by `parser` into `settings`, which keeps what
// they do not give (a preset's, or the run's for a variant); everything the
// parser cannot check by type: names, ranges, combinations.
bool MapSettingOptions(const wxCmdLineParser& parser, RunSettings& settings, wxString& error) {
    for (const SettingRow& row : AllSettings())
        if (row.option && !ReadSetting(parser, row, settings, error)) return false;
    if (!MapOutputOptions(parser, settings, error)) return false;
    if (parser.Found("skip-existing")) {
        if (parser.Found("on-conflict") && settings.onConflict != ConflictPolicy::Skip) {
            error = _("options '--skip-existing' and '--on-conflict' disagree");
            return false;
        }
        settings.onConflict = ConflictPolicy::Skip;
    }
    wxString ratio;
    if (parser.Found("ratio", &ratio) && !ParsePercent(ratio, settings.ratio)) {
        error = wxString::Format(_("option '--ratio': '%s' is not a percentage from %ld to %ld "
                                   "(for example 50 or 50%%)"),
                                 ratio, RangeOf("ratio").low, RangeOf("ratio").high);
        return false;
    }
    // A size option replaces a preset's way of sizing.
    if (parser.Found("ratio")) settings.sizeRule = SizeRule::Ratio;

    // The ways of giving the size exclude each other.
    const char* const sizeOptions[] = {"ratio", "size", "fit", "long-edge", "fill", "pad"};
    const char* firstSize = nullptr;
    for (const char* name : sizeOptions) {
        if (!parser.Found(name)) continue;
        if (firstSize) {
            error = wxString::Format(_("options '--%s' and '--%s' exclude each other"), firstSize,
                                     name);
            return false;
        }
        firstSize = name;
    }
    // A refused size says which options take print units.
    const auto refused = [&error](const wxString& reason) {
        error = reason + "; " + PrintUnitOptions();
        return false;
    };
    wxString given, size;
    if (parser.Found("size", &given)) {
        if (!PrintSizeInPixels("size", given, settings.dpi, size, error)) return false;
        if (!ParseSize(size, settings.width, settings.height))
            return refused(wxString::Format(
                _("option '--size': '%s' is not WxH with each side %ld to %ld (for example "
                  "320x240)"),
                given, RangeOf("width").low, RangeOf("width").high));
        settings.sizeRule = SizeRule::Exact;
    }
    if (parser.Found("fit", &given)) {
        if (!PrintSizeInPixels("fit", given, settings.dpi, size, error)) return false;
        if (!ParseBox(size, settings.width, settings.height))
            return refused(wxString::Format(
                _("option '--fit': '%s' is not WxH, Wx or xH with each side given %ld to %ld "
                  "(for example 800x600 or 800x)"),
                given, RangeOf("width").low, RangeOf("width").high));
        settings.sizeRule = SizeRule::Fit;
    }
    if (parser.Found("long-edge", &given)) {
        // The longer side meets N exactly when the picture fits in N x N.
        const SettingRow& side = *FindSetting("width");
        if (!PrintSizeInPixels("long-edge", given, settings.dpi, size, error)) return false;
        int edge = 0;
        if (!ParseNumberIn(size, side, edge)) {
            error = wxString::Format(_("option '--long-edge' must be %ld to %ld, not %s"),
                                     side.low, side.high, given);
            return refused(error);
        }
        settings.width = settings.height = edge;
        settings.sizeRule = SizeRule::Fit;
    }
    for (const auto& [name, rule] :
         {std::pair{"fill", SizeRule::Fill}, std::pair{"pad", SizeRule::Pad}}) {
        if (!parser.Found(name, &given)) continue;
        if (!PrintSizeInPixels(name, given, settings.dpi, size, error)) return false;
        if (!ParseSize(size, settings.width, settings.height))
            return refused(wxString::Format(_("option '--%s': '%s' is not WxH with each side "
                                              "%ld to %ld (for example 320x320)"),
                                            name, given, RangeOf("width").low,
                                            RangeOf("width").high));
        settings.sizeRule = rule;
    }
    // The box's rule is the one in force (what a saved preset keeps).
    if (settings.sizeRule != SizeRule::Ratio) settings.boxRule = settings.sizeRule;
    if (!MapFramingOptions(parser, settings, error)) return false;
    // What the window refuses too: the affix, the template, a transparent
    // pad, every value against its range.
    error = SettingsProblem(settings);
    return error.empty();
}

// Everything the parser cannot check by type: names, ranges, combinations.
bool MapOptions(const wxCmdLineParser& parser, ParsedCommand& command, wxString& error) {
    RunSettings& settings = command.settings;
    // A preset first: every option given then changes what it says. Of
    // several, each gives an output of its own (PresetOutputs).
    const wxArrayString presets = PresetsGiven(parser);
    if (presets.size() == 1 && !LoadPreset(presets[0], settings, error)) return false;
    const bool savesPreset = parser.Found("save-preset", &command.presetToSave);
    if (savesPreset && presets.size() > 1) {
        error = _("option '--save-preset' saves the settings of one preset, not of several");
        return false;
    }
    if (savesPreset) {
        const wxString problem = PresetSaveProblem(command.presetToSave);
        if (!problem.empty()) {
            // TRANSLATORS: an option's name, then what is wrong with its value.
            error = wxString::Format(_("option '--%s': %s"), "save-preset", problem);
            return false;
        }
    }
    parser.Found("out", &settings.outFolder);
    if (settings.outFolder.empty() && !savesPreset) {
        error = _("option '--out': the output folder is empty");
        return false;
    }
    if (!MapSettingOptions(parser, settings, error)) return false;
    command.jobs = DefaultJobs();
    if (parser.Found("jobs", &command.jobs) && command.jobs < 1) {
        error = wxString::Format(_("option '--jobs' must be at least 1, not %ld"), command.jobs);
        return false;
    }
    command.quiet = parser.Found("quiet");

    command.recursive = parser.Found("recursive");
    parser.Found("files-from", &command.filesFrom);
    command.nullSeparated = parser.Found("null");
    if (command.nullSeparated && command.filesFrom.empty()) {
        error = _("option '--null' is for the list of --files-from, which is not given");
        return false;
    }
    command.dryRunHeaders = parser.Found("dry-run-headers");
    command.dryRun = command.dryRunHeaders || parser.Found("dry-run");
    command.makeFolder = parser.Found("mkdir");
    if (parser.Found("base", &command.base)) {
        if (command.filesFrom.empty()) {
            error = _("option '--base' is for the list of --files-from, which is not given");
            return false;
        }
        if (command.base.empty()) {
            error = _("option '--base': the folder name is empty");
            return false;
        }
    }
    wxString shard;
    if (parser.Found("shard", &shard) &&
        !ParseShard(shard, settings.shard, settings.shardCount)) {
        error = wxString::Format(_("option '--shard': '%s' is not K/N with %ld <= K <= N <= %ld "
                                   "(for example 2/4)"),
                                 shard, RangeOf("shard").low, RangeOf("shardCount").high);
        return false;
    }
    // A shard cannot know the names the other shards make from their
    // conversions or renames, so it could not keep apart what they write.
    if (settings.shardCount > 1 &&
        (settings.onConflict == ConflictPolicy::Rename || NamesNeedConversion(settings))) {
        error = _("option '--shard' cannot be combined with '--on-conflict rename' or a name "
                  "template holding {w}, {h} or {date}");
        return false;
    }
    if (parser.Found("report", &command.reportPath) && command.reportPath.empty()) {
        error = _("option '--report': the file name is empty");
        return false;
    }
    if (savesPreset) {
        command.action = ParsedCommand::Action::SavePreset;
        return true;
    }

    for (std::size_t i = 0; i < parser.GetParamCount(); ++i)
        command.sources.Add(parser.GetParam(i));
    if (command.sources.empty() && command.filesFrom.empty()) {
        error = _("the required parameter 'SOURCE' was not specified (or a list with --files-from)");
        return false;
    }
    return true;
}

// One --variant: `base` with the options of `value`.
bool ReadVariant(const wxString& value, const RunSettings& base, RunSettings& variant,
                 wxString& error) {
    wxArrayString args;
    args.Add("mivora-batch");
    if (!VariantArguments(value, args, error)) return false;
    std::vector<std::wstring> storage;
    for (const wxString& arg : WithOptionalValues(args)) storage.push_back(arg.ToStdWstring());
    std::vector<wxChar*> argv;
    for (std::wstring& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    wxCmdLineParser parser(static_cast<int>(storage.size()), argv.data());
    Describe(parser, false);
    int parsed;
    wxString reason;
    {
        CapturedOutput output;
        parsed = parser.Parse(false);
        reason = output.FirstLine();
    }
    variant = base;
    wxString dir;
    if (parsed != 0) {
        if (reason.empty()) reason = _("invalid command line");
    } else if (parser.Found("out", &dir) && dir.empty()) {
        reason = _("option '--out': the output folder is empty");
    } else {
        if (!dir.empty()) variant.outFolder = VariantFolder(base.outFolder, dir);
        MapSettingOptions(parser, variant, reason);
    }
    if (reason.empty()) return true;
    // TRANSLATORS: the first %s is the variant as given, the second what is wrong with it.
    error = wxString::Format(_("option '--variant %s': %s"), value, reason);
    return false;
}

// Several presets: the outputs of each source, one a preset, each the
// settings this command line gives with that preset alone, written into the
// folder of the preset's name inside the output folder. False with a usage
// error in `command.error`.
bool PresetOutputs(const wxArrayString& args, const wxArrayString& presets,
                   ParsedCommand& command) {
    if (presets.size() < 2) return true;
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const ParsedCommand one = ParseArguments(WithOnePreset(args, i));
        if (one.action != ParsedCommand::Action::Run) {
            command.error = one.error;
            return false;
        }
        for (const RunSettings& earlier : command.variants)
            if (earlier.presetName == one.settings.presetName) {
                command.error =
                    wxString::Format(_("option '--preset': '%s' is given twice"), presets[i]);
                return false;
            }
        RunSettings output = one.settings;
        output.outFolder = command.settings.outFolder + "/" + output.presetName;
        command.variants.push_back(output);
    }
    return true;
}

}  // namespace

bool FormatIndexFromName(const wxString& name, int& index) {
    return Lookup(*NamesOf("format"), name, index);
}

bool ColorIndexFromName(const wxString& name, int& index) {
    return Lookup(*NamesOf("color"), name, index);
}

bool AffixPositionFromName(const wxString& name, int& position) {
    return Lookup(*NamesOf("affix-pos"), name, position);
}

namespace {

// "WxH" split at its x; each side as given, possibly empty.
bool SplitSize(const wxString& text, wxString& width, wxString& height) {
    const int separator = text.Lower().Find('x');
    if (separator == wxNOT_FOUND) return false;
    width = text.Left(separator);
    height = text.Mid(separator + 1);
    return true;
}

// One side of a size, in the range of the width's row.
bool ParseSide(const wxString& digits, int& out) {
    return ParseNumberIn(digits, RangeOf("width"), out);
}

}  // namespace

bool ParseSize(const wxString& text, int& width, int& height) {
    wxString w, h;
    int x = 0, y = 0;
    if (!SplitSize(text, w, h) || !ParseSide(w, x) || !ParseSide(h, y)) return false;
    width = x;
    height = y;
    return true;
}

bool ParseShard(const wxString& text, int& shard, int& count) {
    const int slash = text.Find('/');
    if (slash == wxNOT_FOUND) return false;
    int k = 0, n = 0;
    if (!ParseNumberIn(text.Left(slash), RangeOf("shard"), k) ||
        !ParseNumberIn(text.Mid(slash + 1), RangeOf("shardCount"), n) || k > n)
        return false;
    shard = k;
    count = n;
    return true;
}

bool ParsePercent(const wxString& text, int& percent) {
    const wxString digits = text.EndsWith("%") ? text.Left(text.length() - 1) : text;
    int value = 0;
    if (!ParseNumberIn(digits, RangeOf("ratio"), value)) return false;
    percent = value;
    return true;
}

bool ParseBox(const wxString& text, int& width, int& height) {
    wxString w, h;
    if (!SplitSize(text, w, h) || (w.empty() && h.empty())) return false;
    int x = 0, y = 0;
    if ((!w.empty() && !ParseSide(w, x)) || (!h.empty() && !ParseSide(h, y))) return false;
    width = x;
    height = y;
    return true;
}

wxString OutputFolderProblem(const wxString& folder) {
    std::string bytes;
    struct stat info;
    if (!FileNameBytes(folder, bytes) || stat(bytes.c_str(), &info) != 0)
        return wxString::Format(_("the output folder '%s' does not exist (nothing was written)"),
                                DisplayFileName(folder));
    if (!S_ISDIR(info.st_mode))
        return wxString::Format(_("the output folder '%s' is not a folder (nothing was written)"),
                                DisplayFileName(folder));
    return wxString();
}

bool PrepareOutputFolder(const wxString& folder, bool create, bool dryRun, wxString& problem) {
    std::string bytes;
    struct stat info;
    const bool missing = !FileNameBytes(folder, bytes) || stat(bytes.c_str(), &info) != 0;
    if (missing && create) {
        if (dryRun) return true;
        // Each missing folder of the path in turn, as mkdir -p does.
        std::size_t next = 0;
        while (next != std::string::npos) {
            next = bytes.find('/', next + 1);
            const std::string part = bytes.substr(0, next);
            if (part.empty() || mkdir(part.c_str(), 0777) == 0 || errno == EEXIST) continue;
            problem = wxString::Format(_("cannot create the output folder '%s': %s (nothing was "
                                         "written)"),
                                       DisplayFileName(FileNameFromBytes(part)),
                                       wxString::FromUTF8(std::strerror(errno)));
            return false;
        }
    }
    problem = OutputFolderProblem(folder);
    if (missing && !create && !problem.empty())
        problem << "; " << _("add --mkdir to create it");
    return problem.empty();
}

long DefaultJobs() {
    const int processors = wxThread::GetCPUCount();
    return processors > 0 ? processors : 1;
}

namespace {

// The long options the usage text names ("--no-enlarge" ...).
wxArrayString LongOptions(const wxString& usage) {
    wxArrayString names;
    for (std::size_t at = usage.find("--"); at != wxString::npos; at = usage.find("--", at + 2)) {
        std::size_t end = at + 2;
        while (end < usage.length() &&
               (wxIsalnum(usage[end]) || (usage[end] == '-' && end > at + 2)))
            ++end;
        if (end > at + 2) {
            const wxString name = usage.substr(at, end - at);
            if (names.Index(name) == wxNOT_FOUND) names.Add(name);
        }
    }
    return names;
}

}  // namespace

wxString UnknownOptionHint(const wxArrayString& args, const wxString& usage) {
    const wxArrayString known = LongOptions(usage);
    for (std::size_t i = 1; i < args.size(); ++i) {
        const wxString& arg = args[i];
        if (arg == "--") break;
        if (!arg.StartsWith("--") || arg.length() < 3) continue;
        const wxString name = arg.BeforeFirst('=');
        if (known.Index(name) != wxNOT_FOUND) continue;
        // An option glued to its value ("--fill320x320"): the longest
        // option that takes a value and begins it.
        wxString glued;
        for (const wxString& option : known)
            if (name.length() > option.length() && name.StartsWith(option) &&
                usage.find(option + "=") != wxString::npos && option.length() > glued.length())
                glued = option;
        if (!glued.empty())
            // TRANSLATORS: "--fill320x320: did you mean --fill=320x320 (or --fill 320x320)?"
            return wxString::Format(_("%s: did you mean %s=%s (or %s %s)?"), arg, glued,
                                    arg.Mid(glued.length()), glued, arg.Mid(glued.length()));
        wxArrayString nearest = NearestNames(name, known);
        nearest.Sort();
        if (nearest.empty()) return wxString();  // the parser's own words
        wxString names = nearest[0];
        for (std::size_t n = 1; n < nearest.size(); ++n)
            // TRANSLATORS: between two options a typo is as close to ("--fill or --fit").
            names = wxString::Format(_("%s or %s"), names, nearest[n]);
        // TRANSLATORS: "--no-enlarg: did you mean --no-enlarge?"
        return wxString::Format(_("%s: did you mean %s?"), name, names);
    }
    return wxString();
}

ParsedCommand ParseArguments(const wxArrayString& given) {
    ParsedCommand command;
    // Each --variant is its own set of options, read after the run's.
    wxArrayString args, variants;
    if (!TakeVariants(given, args, variants, command.error)) return command;
    // wxCmdLineParser takes wide-character argv; the strings are copied in.
    std::vector<std::wstring> storage;
    bool options = true;
    for (const wxString& arg : WithOptionalValues(args)) {
        // --keep-dates takes an optional value, which the parser's switches
        // cannot: the one value it has gets a hidden switch of its own.
        if (arg == "--") options = false;
        if (options && arg.StartsWith("--keep-dates=")) {
            const wxString value = arg.AfterFirst('=');
            if (!value.IsSameAs("taken", false)) {
                command.error = wxString::Format(
                    _("option '--keep-dates': unknown value '%s' (only 'taken')"), value);
                return command;
            }
            storage.push_back(L"--keep-dates-taken");
            continue;
        }
        if (options && arg.StartsWith("--dry-run=")) {
            const wxString value = arg.AfterFirst('=');
            if (!value.IsSameAs("headers", false)) {
                command.error = wxString::Format(
                    _("option '--dry-run': unknown value '%s' (only 'headers')"), value);
                return command;
            }
            storage.push_back(L"--dry-run-headers");
            continue;
        }
        storage.push_back(arg.ToStdWstring());
    }
    std::vector<wxChar*> argv;
    for (std::wstring& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);

    wxCmdLineParser parser(static_cast<int>(storage.size()), argv.data());
    // The presets' actions convert nothing and need no output folder.
    bool outRequired = true;
    for (const wxString& arg : args) {
        if (arg == "--") break;
        if (arg == "--list-presets" || arg == "--save-preset" || arg.StartsWith("--save-preset=") ||
            arg == "--delete-preset" || arg.StartsWith("--delete-preset="))
            outRequired = false;
    }
    Describe(parser, outRequired);
    command.usage = TeachingUsage(parser.GetUsageString());

    int parsed;
    wxString parserMessage;
    {
        CapturedOutput output;
        parsed = parser.Parse(false);
        parserMessage = output.FirstLine();
    }
    if (parsed == -1) {
        command.action = ParsedCommand::Action::Help;
        return command;
    }
    if (parsed != 0) {
        command.error = parserMessage.empty() ? wxString(_("invalid command line")) : parserMessage;
        const wxString hint = UnknownOptionHint(args, command.usage);
        if (!hint.empty()) command.error = hint;
        return command;
    }
    if (parser.Found("list-presets")) {
        command.action = ParsedCommand::Action::ListPresets;
        return command;
    }
    if (parser.Found("delete-preset", &command.presetToDelete)) {
        command.action = ParsedCommand::Action::UsageError;
        if (parser.Found("save-preset")) {
            command.error = _("options '--delete-preset' and '--save-preset' exclude each other");
            return command;
        }
        const wxString problem = PresetDeleteProblem(command.presetToDelete);
        if (!problem.empty()) {
            command.error = wxString::Format(_("option '--%s': %s"), "delete-preset", problem);
            return command;
        }
        command.action = ParsedCommand::Action::DeletePreset;
        return command;
    }
    command.action = ParsedCommand::Action::Run;
    if (!MapOptions(parser, command, command.error)) {
        command.action = ParsedCommand::Action::UsageError;
        return command;
    }
    if (!variants.empty() && PresetsGiven(parser).size() > 1) {
        command.action = ParsedCommand::Action::UsageError;
        command.error = _("options '--variant' and several '--preset' exclude each other; "
                          "give each preset's settings as a variant");
        return command;
    }
    if (!PresetOutputs(args, PresetsGiven(parser), command)) {
        command.action = ParsedCommand::Action::UsageError;
        return command;
    }
    for (const wxString& output : variants) {
        command.variants.emplace_back();
        if (!ReadVariant(output, command.settings, command.variants.back(), command.error)) {
            command.action = ParsedCommand::Action::UsageError;
            return command;
        }
    }
    command.error = SameFilesProblem(command.variants);
    if (!command.error.empty()) command.action = ParsedCommand::Action::UsageError;
    return command;
}

ParsedCommand ParseArguments(int argc, char** argv) {
    // Not wxCmdLineParser(argc, argv): it converts with the environment's
    // locale, which in a "C" locale turns every non-ASCII file name into
    // Latin-1 guesses. The core's file-name conversion is used instead, so
    // that every name, also one that is not valid UTF-8, names the same file
    // when the core opens it.
    wxArrayString args;
    for (int i = 0; i < argc; ++i) args.Add(FileNameFromBytes(argv[i]));
    if (args.empty()) args.Add("mivora-batch");
    return ParseArguments(args);
}

std::vector<OptionHelp> OptionHelps() {
    wxCmdLineParser parser;
    Describe(parser, true, true);
    std::vector<OptionHelp> options;
    for (const UsageParts::OptionLine& line : SplitUsage(parser.GetUsageString()).options) {
        OptionHelp option;
        wxString left = line.left;
        // "-o, --out=FOLDER", "-q, --quiet", "--fill=WxH", "--serial".
        if (!left.StartsWith("--")) {
            option.shortName = left.Mid(1).BeforeFirst(',');
            left = left.AfterFirst(',').Strip(wxString::leading);
        }
        if (left.StartsWith("--")) {
            option.longName = left.Mid(2).BeforeFirst('=');
            option.value = left.AfterFirst('=');
        } else {
            option.shortName = left.Mid(1);
        }
        option.help = line.help;
        options.push_back(option);
    }
    return options;
}

std::vector<ExampleHelp> Examples() {
    std::vector<ExampleHelp> examples;
    for (const Example& example : kExamples)
        examples.push_back({wxGetTranslation(example.what), example.command});
    return examples;
}

}  // namespace mivora::cli

#include "CommandLine.h"

#include <string>

#include <sys/stat.h>
#include <vector>

#include <wx/intl.h>
#include <wx/cmdline.h>
#include <wx/msgout.h>
#include <wx/thread.h>

#include "BuildInfo.h"
#include "formats/FormatTable.h"
#include "support/FileNames.h"
#include "SizeOptions.h"

namespace mivora::cli {

namespace {

struct NamedValue {
    const char* name;
    int value;
};

const NamedValue kColors[] = {{"none", 0},   {"grey", 1}, {"pale", 2},  {"negative", 3},
                              {"mirror", 4}, {"flip", 5}, {"rotate", 6}};
const NamedValue kFilters[] = {{"nearest", static_cast<int>(ResizeFilter::Nearest)},
                               {"bilinear", static_cast<int>(ResizeFilter::Bilinear)},
                               {"bicubic", static_cast<int>(ResizeFilter::Bicubic)},
                               {"box", static_cast<int>(ResizeFilter::Box)},
                               {"high", static_cast<int>(ResizeFilter::High)},
                               {"lanczos", static_cast<int>(ResizeFilter::Lanczos)}};
const NamedValue kAffixPositions[] = {
    {"before", AffixBefore}, {"after", AffixAfter}, {"none", AffixNone}};

template <std::size_t N>
bool Lookup(const NamedValue (&table)[N], const wxString& name, int& value) {
    for (const NamedValue& entry : table)
        if (name.IsSameAs(entry.name, false)) {
            value = entry.value;
            return true;
        }
    return false;
}

template <std::size_t N>
wxString Names(const NamedValue (&table)[N]) {
    wxString names;
    for (const NamedValue& entry : table) names << (names.empty() ? "" : ", ") << entry.name;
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

// The output formats as the help lists them: "png, jpeg (or jpg), ...".
wxString FormatChoices() {
    wxString choices;
    for (const FormatRow* format : OutputFormats()) {
        choices << (choices.empty() ? "" : ", ") << format->names.front();
        for (std::size_t i = 1; i < format->names.size(); ++i)
            choices << (i == 1 ? " (or " : ", ") << format->names[i];
        if (format->names.size() > 1) choices << ")";
    }
    return choices;
}

void Describe(wxCmdLineParser& parser) {
    // Long options are spelled as in the usage text; short ones mirror the
    // common tools (-o out, -f format, -r ratio, -s size, -j jobs, -q quiet).
    parser.SetLogo(wxString::Format(
        "mivora-batch %s: resizes images with the conversion of the Mivora Build button.",
        MIVORA_VERSION));
    parser.AddOption("o", "out", "output folder (required; it must exist)", wxCMD_LINE_VAL_STRING,
                     wxCMD_LINE_OPTION_MANDATORY);
    parser.AddOption("f", "format", "output format: " + FormatChoices() + "; default " +
                                        OutputFormat(RunSettings().formatIndex)->names.front());
    parser.AddOption("c", "color",
                     "colour or orientation: none, grey, pale, negative, mirror, flip, rotate; "
                     "default none");
    parser.AddOption("", "affix", "text added to every output name; default s_");
    parser.AddOption("", "affix-pos", "where the affix goes: before, after, none; default before");
    parser.AddSwitch("", "serial", "name the files by serial number instead of by source name");
    parser.AddOption("", "start", "first serial number, 1-10000; default 1", wxCMD_LINE_VAL_NUMBER);
    parser.AddOption("", "digits", "serial number digits (zero-padded), 1-10000; default 2",
                     wxCMD_LINE_VAL_NUMBER);
    parser.AddOption("r", "ratio",
                     "scale each source to this percentage, 1-10000 (50 or 50%); default 50");
    parser.AddOption("s", "size",
                     "scale to exactly WxH pixels instead, e.g. 320x240 (each 1-1000000)");
    parser.AddOption("", "fit",
                     "scale to the largest size inside WxH that keeps the aspect ratio, e.g. "
                     "800x600; either side may be left out (800x, x600)");
    parser.AddOption("", "long-edge",
                     "scale so that the longer side is N pixels, keeping the aspect ratio "
                     "(1-1000000)",
                     wxCMD_LINE_VAL_NUMBER);
    DescribeFramingOptions(parser);
    parser.AddSwitch("", "no-enlarge",
                     "write a source that is already within the target size at its own size");
    parser.AddOption("", "filter",
                     "sampling: nearest, bilinear, bicubic, box, high (box to shrink, bicubic "
                     "to enlarge), lanczos (Lanczos 3); default nearest");
    parser.AddOption("", "jpeg-quality", "JPEG quality, 1-100; default the encoder's (75)",
                     wxCMD_LINE_VAL_NUMBER);
    parser.AddOption("", "png-level", "PNG compression level, 0-9; default the encoder's",
                     wxCMD_LINE_VAL_NUMBER);
    parser.AddOption("", "webp-quality", "WebP quality, 1-100; default libwebp's (75)",
                     wxCMD_LINE_VAL_NUMBER);
    parser.AddSwitch("", "lossless", "write WebP losslessly (every pixel kept exactly)");
    parser.AddOption("", "avif-quality", "AVIF quality, 1-100; default libheif's (50)",
                     wxCMD_LINE_VAL_NUMBER);
    parser.AddSwitch("", "no-auto-orient",
                     "keep pictures as stored instead of turning them upright by their EXIF "
                     "orientation");
    parser.AddSwitch("", "srgb",
                     "convert the colours to sRGB and write no colour profile (the default "
                     "carries the source's profile into the output)");
    parser.AddSwitch("", "keep-metadata",
                     "copy EXIF, XMP and IPTC (the date taken, the camera, a GPS position ...) "
                     "into the output; by default none is written");
    parser.AddOption("j", "jobs",
                     wxString::Format("files converted at once, at least 1; default the number "
                                      "of processors (%ld); each in its own worker process",
                                      DefaultJobs()),
                     wxCMD_LINE_VAL_NUMBER);
    parser.AddSwitch("q", "quiet", "no progress display (failures and the summary still show)");
    parser.AddSwitch("R", "recursive",
                     "a folder among the sources gives the image files under it, in name order; "
                     "their outputs go into the same sub-folders of the output folder");
    parser.AddOption("", "files-from",
                     "read more sources from FILE (- for standard input), one a line, after those "
                     "given as arguments");
    parser.AddSwitch("0", "null", "the --files-from list is separated by NUL bytes, not lines");
    parser.AddSwitch("", "skip-existing",
                     "leave an output that already exists alone (counted as kept), so that a run "
                     "started again converts only what is missing");
    parser.AddOption("", "shard",
                     "convert only the K-th of N shares of the sources (K/N, e.g. 2/4): N runs "
                     "together write exactly the files of one run");
    parser.AddOption("", "report",
                     "write one JSON object a line for each source to FILE as the run goes");
    parser.AddSwitch("h", "help", "show this help and exit", wxCMD_LINE_OPTION_HELP);
    parser.AddParam("SOURCE", wxCMD_LINE_VAL_STRING,
                    wxCMD_LINE_PARAM_MULTIPLE | wxCMD_LINE_PARAM_OPTIONAL);
    parser.AddUsageText(
        "\nmirror turns left to right, flip top to bottom, rotate 90 degrees clockwise.\n"
        "Sources are converted in the order given; put -- before sources that begin with "
        "'-'.\nCtrl-C stops after the file in progress; no partial file is left.\n"
        "Exit status: 0 every source written, 1 a source failed or was skipped,\n"
        "2 usage error (nothing written); after Ctrl-C the program ends by that signal.");
}

// `value` of the number option `name`, checked against [low, high].
bool NumberInRange(const wxCmdLineParser& parser, const char* name, long low, long high,
                   int& target, wxString& error) {
    long value = 0;
    if (!parser.Found(name, &value)) return true;
    if (value < low || value > high) {
        error = wxString::Format(_("option '--%s' must be %ld to %ld, not %ld"), name, low, high,
                                 value);
        return false;
    }
    target = static_cast<int>(value);
    return true;
}

// The value of option `name` (if given) as one of `names`, by `lookup`,
// which sets the target when it knows the value.
template <typename LookupFn>
bool NamedOption(const wxCmdLineParser& parser, const char* name, const char* what,
                 const wxString& names, wxString& error, LookupFn lookup) {
    wxString value;
    if (!parser.Found(name, &value)) return true;
    if (!lookup(value)) {
        // TRANSLATORS: the second %s is "format", "colour option", ...
        error = wxString::Format(_("option '--%s': unknown %s '%s' (one of %s)"), name,
                                 wxGetTranslation(what), value, names);
        return false;
    }
    return true;
}

template <std::size_t N>
bool NamedOption(const wxCmdLineParser& parser, const char* name, const char* what,
                 const NamedValue (&table)[N], int& target, wxString& error) {
    return NamedOption(parser, name, what, Names(table), error, [&](const wxString& value) {
        return Lookup(table, value, target);
    });
}

// Everything the parser cannot check by type: names, ranges, combinations.
bool MapOptions(const wxCmdLineParser& parser, ParsedCommand& command, wxString& error) {
    RunSettings& settings = command.settings;
    parser.Found("out", &settings.outFolder);
    if (settings.outFolder.empty()) {
        error = _("option '--out': the output folder is empty");
        return false;
    }
    if (!NamedOption(parser, "format", wxTRANSLATE("format"), OutputFormatNames(), error,
                     [&](const wxString& value) {
                         return FormatIndexFromName(value, settings.formatIndex);
                     }) ||
        !NamedOption(parser, "color", wxTRANSLATE("colour option"), kColors, settings.colorIndex,
                     error) ||
        !NamedOption(parser, "affix-pos", wxTRANSLATE("affix position"), kAffixPositions,
                     settings.affixPosition, error))
        return false;
    parser.Found("affix", &settings.affix);
    // The affix is a part of a file name; a separator in it would put the
    // output outside the output folder.
    if (settings.affix.Contains('/')) {
        error = wxString::Format(_("option '--affix': '%s' contains '/'; the affix is a part of "
                                   "the file name, not a folder"),
                                 DisplayFileName(settings.affix));
        return false;
    }
    settings.serial = parser.Found("serial");
    if (!NumberInRange(parser, "start", 1, 10000, settings.startNumber, error) ||
        !NumberInRange(parser, "digits", 1, 10000, settings.digits, error))
        return false;
    wxString ratio;
    if (parser.Found("ratio", &ratio) && !ParsePercent(ratio, settings.ratio)) {
        error = wxString::Format(_("option '--ratio': '%s' is not a percentage from 1 to 10000 "
                                   "(for example 50 or 50%%)"),
                                 ratio);
        return false;
    }

    // The four ways of giving the size exclude each other.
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
    wxString size;
    if (parser.Found("size", &size)) {
        if (!ParseSize(size, settings.width, settings.height)) {
            error = wxString::Format(
                _("option '--size': '%s' is not WxH with each side 1 to 1000000 (for example "
                  "320x240)"),
                size);
            return false;
        }
        settings.sizeRule = SizeRule::Exact;
    }
    if (parser.Found("fit", &size)) {
        if (!ParseBox(size, settings.width, settings.height)) {
            error = wxString::Format(
                _("option '--fit': '%s' is not WxH, Wx or xH with each side given 1 to 1000000 "
                  "(for example 800x600 or 800x)"),
                size);
            return false;
        }
        settings.sizeRule = SizeRule::Fit;
    }
    if (parser.Found("long-edge")) {
        int edge = 0;
        if (!NumberInRange(parser, "long-edge", 1, 1000000, edge, error)) return false;
        settings.width = settings.height = edge;
        settings.sizeRule = SizeRule::LongEdge;
    }
    for (const auto& [name, rule] :
         {std::pair{"fill", SizeRule::Fill}, std::pair{"pad", SizeRule::Pad}}) {
        if (!parser.Found(name, &size)) continue;
        if (!ParseSize(size, settings.width, settings.height)) {
            error = wxString::Format(_("option '--%s': '%s' is not WxH with each side 1 to "
                                       "1000000 (for example 320x320)"),
                                     name, size);
            return false;
        }
        settings.sizeRule = rule;
    }
    if (!MapFramingOptions(parser, settings, error)) return false;
    settings.noEnlarge = parser.Found("no-enlarge");
    int filter = static_cast<int>(settings.filter);
    if (!NamedOption(parser, "filter", wxTRANSLATE("filter"), kFilters, filter, error)) return false;
    settings.filter = static_cast<ResizeFilter>(filter);
    if (!NumberInRange(parser, "jpeg-quality", 1, 100, settings.jpegQuality, error) ||
        !NumberInRange(parser, "png-level", 0, 9, settings.pngLevel, error) ||
        !NumberInRange(parser, "webp-quality", 1, 100, settings.webpQuality, error) ||
        !NumberInRange(parser, "avif-quality", 1, 100, settings.avifQuality, error))
        return false;
    settings.webpLossless = parser.Found("lossless");

    settings.autoOrient = !parser.Found("no-auto-orient");
    settings.srgb = parser.Found("srgb");
    settings.keepMetadata = parser.Found("keep-metadata");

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
    settings.skipExisting = parser.Found("skip-existing");
    wxString shard;
    if (parser.Found("shard", &shard) &&
        !ParseShard(shard, settings.shard, settings.shardCount)) {
        error = wxString::Format(_("option '--shard': '%s' is not K/N with 1 <= K <= N <= 1000000 "
                                   "(for example 2/4)"),
                                 shard);
        return false;
    }
    if (parser.Found("report", &command.reportPath) && command.reportPath.empty()) {
        error = _("option '--report': the file name is empty");
        return false;
    }

    for (std::size_t i = 0; i < parser.GetParamCount(); ++i)
        command.sources.Add(parser.GetParam(i));
    if (command.sources.empty() && command.filesFrom.empty()) {
        error = _("the required parameter 'SOURCE' was not specified (or a list with --files-from)");
        return false;
    }
    return true;
}

}  // namespace

bool FormatIndexFromName(const wxString& name, int& index) {
    const FormatRow* format = OutputFormatNamed(name);
    if (format) index = format->outputIndex;
    return format != nullptr;
}

bool ColorIndexFromName(const wxString& name, int& index) { return Lookup(kColors, name, index); }

bool AffixPositionFromName(const wxString& name, int& position) {
    return Lookup(kAffixPositions, name, position);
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

// One side: decimal digits only (no sign, no spaces, at most 7 of them, so
// that the value is checked in range before it could overflow), 1 ... 1000000.
bool ParseSide(const wxString& digits, int& out) {
    if (digits.empty() || digits.length() > 7) return false;
    for (const wxUniChar c : digits)
        if (c < '0' || c > '9') return false;
    unsigned long value = 0;
    if (!digits.ToULong(&value) || value < 1 || value > 1000000) return false;
    out = static_cast<int>(value);
    return true;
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
    if (!ParseSide(text.Left(slash), k) || !ParseSide(text.Mid(slash + 1), n) || k > n)
        return false;
    shard = k;
    count = n;
    return true;
}

bool ParsePercent(const wxString& text, int& percent) {
    const wxString digits = text.EndsWith("%") ? text.Left(text.length() - 1) : text;
    int value = 0;
    // The same digits as a side of a size, then the ratio's own range.
    if (!ParseSide(digits, value) || value > 10000) return false;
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

long DefaultJobs() {
    const int processors = wxThread::GetCPUCount();
    return processors > 0 ? processors : 1;
}

ParsedCommand ParseArguments(const wxArrayString& args) {
    ParsedCommand command;
    // wxCmdLineParser takes wide-character argv; the strings are copied in.
    std::vector<std::wstring> storage;
    for (const wxString& arg : WithOptionalValues(args)) storage.push_back(arg.ToStdWstring());
    std::vector<wxChar*> argv;
    for (std::wstring& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);

    wxCmdLineParser parser(static_cast<int>(storage.size()), argv.data());
    Describe(parser);
    command.usage = parser.GetUsageString();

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
        return command;
    }
    if (!MapOptions(parser, command, command.error)) return command;
    command.action = ParsedCommand::Action::Run;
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

}  // namespace mivora::cli

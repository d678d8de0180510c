// The command line of mivora-batch: options that mirror the settings panel,
// parsed by the toolkit's wxCmdLineParser and mapped onto RunSettings.
#pragma once

#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "settings/RunSettings.h"

namespace mivora::cli {

struct ParsedCommand {
    enum class Action {
        Run,         // convert `sources` with `settings`
        Help,        // -h / --help: print `usage` and stop
        UsageError,  // print `error` and `usage`, write nothing
        ListPresets,   // --list-presets: print the presets and stop
        SavePreset,    // --save-preset: save `settings` as `presetToSave` and stop
        DeletePreset,  // --delete-preset: delete the user's preset `presetToDelete` and stop
    };
    Action action = Action::UsageError;
    RunSettings settings;   // the panel's defaults, changed by the options given
    // The outputs of each source, all made from one decode of it. --variant:
    // each `settings` changed by its OUTPUT. Several --preset: one a preset,
    // in order, each its preset's settings changed by the other options and
    // written into the folder of the preset's name inside the output folder.
    // Empty: the one output of `settings`.
    std::vector<RunSettings> variants;
    wxArrayString sources;  // in the order given
    bool recursive = false;  // -R: folders among the sources are walked
    wxString filesFrom;      // --files-from: the list file, "-" for standard input
    bool nullSeparated = false;  // -0: the list is NUL-separated
    wxString reportPath;     // --report: the JSON-lines file, empty for none
    long jobs = 1;          // files converted at once (validated, >= 1)
    bool quiet = false;     // no progress display
    wxString presetToSave;  // SavePreset: the name
    wxString presetToDelete;  // DeletePreset: the name
    bool dryRun = false;    // --dry-run: names and sizes printed, nothing written
    bool dryRunHeaders = false;  // --dry-run=headers: each size from its header alone
    bool makeFolder = false;  // --mkdir: a missing output folder is created
    wxString base;          // --base: the folder the --files-from names' folders are kept below
    wxString error;         // UsageError: the reason, one line
    wxString usage;         // the usage text, for Help and UsageError
};

// Parses `args` (args[0] is the program's name). Never prints anything.
ParsedCommand ParseArguments(const wxArrayString& args);

// For a command line the parser refused: the first long option of `args`
// that `usage` does not name, with the nearest one it does ("--no-enlarg:
// did you mean --no-enlarge?"); empty when every long option is known or none is near.
wxString UnknownOptionHint(const wxArrayString& args, const wxString& usage);

// Every option --help shows, in its order and in the user's language.
struct OptionHelp {
    wxString shortName;  // "o"; empty for none
    wxString longName;   // "out"; empty for none
    wxString value;      // what its value is called ("FOLDER"); empty for a switch
    wxString help;
};
std::vector<OptionHelp> OptionHelps();

// The common jobs that end --help: what each is for, in the user's
// language, and its command line.
struct ExampleHelp {
    wxString what;
    wxString command;
};
std::vector<ExampleHelp> Examples();

// Converts argv with the core's file-name conversion first (FileNameFromBytes),
// whatever the locale.
ParsedCommand ParseArguments(int argc, char** argv);

// Option values, case-insensitive; false for a name not in the list.
// a name of an output format's row in the format table (png, jpeg, jpg, bmp,
// tiff, tif, webp, avif, gif, jxl ...) -> its output index (OutputFormats)
bool FormatIndexFromName(const wxString& name, int& index);
// none | grey | pale | negative | mirror | flip | rotate -> colour index 0 ... 6
bool ColorIndexFromName(const wxString& name, int& index);
// before | after | none -> affix position 0 ... 2
bool AffixPositionFromName(const wxString& name, int& position);
// "WxH" (or "WXH"), each side decimal digits only, 1 ... 1000000.
bool ParseSize(const wxString& text, int& width, int& height);

// "K/N" for --shard: decimal digits, 1 <= K <= N <= 1000000.
bool ParseShard(const wxString& text, int& shard, int& count);

// A --ratio: decimal digits, optionally followed by '%', 1 ... 10000.
bool ParsePercent(const wxString& text, int& percent);

// "WxH", "Wx" or "xH" for --fit: a side left out is 0 (no bound).
bool ParseBox(const wxString& text, int& width, int& height);

// Why `folder` cannot take the outputs ("the output folder 'x' does not
// exist", "... is not a folder"); empty when it is an existing folder.
wxString OutputFolderProblem(const wxString& folder);

// Makes sure `folder` can take the outputs: an existing folder, or, when it
// is missing and `create` (--mkdir), one created with its parents (not in a
// dry run, which writes nothing). False with the reason otherwise; a missing
// folder's reason says to add --mkdir.
bool PrepareOutputFolder(const wxString& folder, bool create, bool dryRun, wxString& problem);

// The default of --jobs: the number of processors, at least 1.
long DefaultJobs();

}  // namespace mivora::cli

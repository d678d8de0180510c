/*
 * Splits the --variant values out of the command line, turns each OUTPUT into the long options of
 * one output, and checks that no two outputs write the same files. VariantArguments turns each
 * OUTPUT gathered by TakeVariants into options. VariantFolder resolves an out= folder against the
 * run's folder, and SameFilesProblem compares the finished RunSettings of the variants.
 */
#include "Variants.h"

#include <wx/intl.h>

#include "batch/Batch.h"
#include "batch/FileCommit.h"
#include "pipeline/Converter.h"
#include "support/FileNames.h"

namespace mivora::cli {

namespace {

// The options that belong to the run, not to one of its outputs.
const char* const kRunOptions[] = {"jobs",  "quiet",        "recursive",     "files-from",
                                   "null",  "shard",        "report",        "help",
                                   "variant", "skip-existing", "allow-damaged", "no-auto-orient"};

}  // namespace

bool TakeVariants(const wxArrayString& args, wxArrayString& rest, wxArrayString& outputs,
                  wxString& error) {
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const wxString& arg = args[i];
        if (i > 0 && options && arg == "--") options = false;
        // The program name, and everything after "--", are passed through to `rest`.
        if (i == 0 || !options || !arg.StartsWith("--variant")) {
            rest.Add(arg);
            continue;
        }
        wxString output;
        // StartsWith hands the text after "--variant=" to `output`; that text may be empty.
        if (arg.StartsWith("--variant=", &output)) {
            outputs.Add(output);
        } else if (arg == "--variant") {
            if (i + 1 == args.size()) {
                error = _("option '--variant' needs a value (NAME=VALUE,...)");
                return false;
            }
            // The next argument is taken as the OUTPUT even when it begins with '-'.
            outputs.Add(args[++i]);
        } else {
            rest.Add(arg);  // another option that begins with the same letters
        }
    }
    return true;
}

bool VariantArguments(const wxString& output, wxArrayString& options, wxString& error) {
    // Split at the commas that are not escaped.
    wxArrayString pairs;
    wxString pair;
    for (std::size_t i = 0; i < output.length(); ++i) {
        const wxUniChar c = output[i];
        // Only a backslash before a comma escapes it; any other backslash stays in the value.
        if (c == '\\' && i + 1 < output.length() && output[i + 1] == ',') {
            pair << ',';
            ++i;
        } else if (c == ',') {
            pairs.Add(pair);
            pair.clear();
        } else {
            pair << c;
        }
    }
    // The last pair is added even when it is empty, so a trailing comma or an empty OUTPUT fails
    // as an empty name.
    pairs.Add(pair);
    for (const wxString& given : pairs) {
        const wxString name = given.BeforeFirst('=');
        // The name is what comes before the first '=', so "lossless" is a switch and
        // "fill=320x320" an option with a value. The run's own options and names starting with '-'
        // are refused.
        bool ours = !name.empty() && !name.StartsWith("-");
        for (const char* option : kRunOptions) ours = ours && name != option;
        if (!ours) {
            error = wxString::Format(_("option '--variant': '%s' is not NAME=VALUE with the long "
                                       "name of an option of one output (the size, the format, "
                                       "its encoder, the naming or out)"),
                                     given);
            return false;
        }
        options.Add("--" + given);
    }
    return true;
}

wxString VariantFolder(const wxString& runFolder, const wxString& dir) {
    // An absolute out= folder is used as given. A relative one is joined to the run's folder with
    // a single slash.
    if (dir.StartsWith("/")) return dir;
    return runFolder.EndsWith("/") ? runFolder + dir : runFolder + "/" + dir;
}

wxString SameFilesProblem(const std::vector<RunSettings>& variants) {
    // Two outputs write the same files when they give two sources the same
    // paths.
    const auto paths = [](const RunSettings& settings) {
        wxString both;
        // Compares each output's paths for two sample sources, /s/p0.png and /s/p1.png, at
        // positions 0 and 1.
        for (std::size_t i = 0; i < 2; ++i)
            both << OutputPath(settings, BatchOutputName(settings,
                                                         wxString::Format("/s/p%zu.png", i), i))
                 << '\n';
        return both;
    };
    for (std::size_t a = 0; a < variants.size(); ++a)
        for (std::size_t b = a + 1; b < variants.size(); ++b)
            if (paths(variants[a]) == paths(variants[b]))
                return wxString::Format(_("options '--variant': the variants %zu and %zu write "
                                          "the same files into '%s'; give them another out=, "
                                          "format= or affix="),
                                        a + 1, b + 1, DisplayFileName(variants[a].outFolder));
    return wxString();
}

}  // namespace mivora::cli

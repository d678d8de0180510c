// mivora-batch: the Build button's conversion from the command line. A
// console program: the toolkit's base is initialised for images and strings,
// and no window (nor a display) is ever needed.
#include <wx/intl.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/ModernFormats.h"
#include "support/AssertHandler.h"
#include "batch/Batch.h"
#include "CommandLine.h"
#include "support/FileNames.h"
#include "JsonReport.h"
#include "support/Locale.h"
#include "batch/ParallelBatch.h"
#include "RunReport.h"
#include "batch/SourceList.h"
#include "StopSignals.h"
#include "support/Translations.h"
#include "settings/Presets.h"

namespace {

// Exit statuses: 2 for a usage error or a setup problem found before the run, 1 when anything was
// not written, 0 otherwise.
enum ExitStatus { kAllWritten = 0, kSomeNotWritten = 1, kUsageError = 2 };

// Writes the UTF-8 bytes as they are, with no newline added.
void Print(std::FILE* out, const wxString& text) {
    const wxScopedCharBuffer bytes = text.utf8_str();
    std::fwrite(bytes.data(), 1, bytes.length(), out);
}

// The sources: the arguments, then the list's names, each folder walked in
// its place with -R. Names stay bytes until a file's turn comes. A folder
// that cannot be read is said on standard error and in the report and
// counted in `unreadableFolders`; false, said on standard error, when the
// list of names cannot be read (nothing is written then).
bool GatherSources(const mivora::cli::ParsedCommand& command, mivora::cli::JsonReport& json,
                   mivora::SourceList& sources, std::size_t& unreadableFolders) {
    const std::vector<std::string> extensions = mivora::ReadableImageExtensionBytes();
    std::string outBytes;
    mivora::FileNameBytes(command.settings.outFolder, outBytes);
    // Each unreadable folder is counted, reported on standard error in the user's language, and
    // written to the JSON report with an untranslated reason.
    const mivora::FolderProblemFn problem = [&](const wxString& folder,
                                                const wxString& reason) {
        ++unreadableFolders;
        Print(stderr, mivora::DisplayFileName(folder) + ": " +
                          wxString::Format(_("cannot read the folder: %s"), reason) + "\n");
        json.WriteLine(mivora::cli::JsonFolderLine(folder, "cannot read the folder: " + reason));
    };
    bool folderHinted = false;
    const auto add = [&](std::string&& bytes) {
        // With -R, a folder is walked into its files, and the output folder's bytes are passed to
        // AddFolderTree.
        if (command.recursive && mivora::IsFolder(bytes)) {
            mivora::AddFolderTree(bytes, extensions, sources, problem, outBytes);
            return;
        }
        // Without -R, a folder is still added as a source and fails at its turn. Only the first
        // folder gets the hint.
        if (!command.recursive && !folderHinted && mivora::IsFolder(bytes)) {
            // The entry fails at its turn, as in the window; the way out
            // is said once, before the run.
            folderHinted = true;
            Print(stderr, "mivora-batch: " +
                              wxString::Format(_("'%s' is a folder; add -R to convert the "
                                                 "images in it"),
                                               mivora::DisplayFileName(
                                                   mivora::FileNameFromBytes(bytes))) +
                              "\n");
        }
        sources.AddBytes(bytes);
    };
    std::string baseBytes;
    if (!command.base.empty()) mivora::FileNameBytes(command.base, baseBytes);
    const auto addListed = [&](std::string&& bytes) {
        // Mirroring under --base applies only to names from the list. Folders walked with -R go
        // through `add` unchanged.
        if (baseBytes.empty() || (command.recursive && mivora::IsFolder(bytes))) {
            add(std::move(bytes));
            return;
        }
        const std::size_t mirrored = mivora::MirroredFolderBytes(bytes, baseBytes);
        // npos means the name is not below --base. The name is warned about and added without a
        // mirrored part.
        if (mirrored == std::string::npos) {
            Print(stderr, "mivora-batch: " +
                              wxString::Format(_("'%s' is not below the --base folder '%s'; "
                                                 "its output goes into the output folder "
                                                 "itself"),
                                               mivora::DisplayFileName(
                                                   mivora::FileNameFromBytes(bytes)),
                                               mivora::DisplayFileName(command.base)) +
                              "\n");
            sources.AddBytes(bytes);
            return;
        }
        sources.AddBytes(bytes, mirrored);
    };
    for (const wxString& source : command.sources) {
        std::string bytes;
        // A name that cannot become bytes is added as text instead of being dropped.
        if (mivora::FileNameBytes(source, bytes))
            add(std::move(bytes));
        else
            sources.Add(source);
    }
    if (!command.filesFrom.empty()) {
        // "-" reads the list from standard input, which is not closed afterwards.
        const bool standardInput = command.filesFrom == "-";
        std::string listBytes;
        std::FILE* list = standardInput ? stdin : nullptr;
        if (!standardInput && mivora::FileNameBytes(command.filesFrom, listBytes))
            list = std::fopen(listBytes.c_str(), "r");
        wxString error;
        if (!list) {
            error = wxString::FromUTF8(std::strerror(errno));
        } else {
            // With --null, names are separated by NUL bytes, otherwise by newlines. Each name goes
            // to `addListed`.
            mivora::ReadNameList(list, command.nullSeparated ? '\0' : '\n', addListed,
                                 error);
            if (!standardInput) std::fclose(list);
        }
        if (!error.empty()) {
            Print(stderr, "mivora-batch: " +
                              wxString::Format(_("cannot read the list '%s': %s (nothing was "
                                                 "written)"),
                                               mivora::DisplayFileName(command.filesFrom),
                                               error) +
                              "\n");
            // The caller then ends with a usage error, and none of the sources gathered so far is
            // converted.
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Sets the locale before the toolkit starts.
    mivora::EnsureUtf8Locale();
    wxInitializer toolkit;
    if (!toolkit.IsOk()) {
        std::fputs("mivora-batch: cannot initialise the toolkit\n", stderr);
        // A toolkit failure exits with status 1, not the usage status.
        return kSomeNotWritten;
    }
    wxLog::DisableTimestamp();
    mivora::UseTranslations();

    using mivora::cli::ParsedCommand;
    const ParsedCommand command = mivora::cli::ParseArguments(argc, argv);
    switch (command.action) {
        case ParsedCommand::Action::Help:
            Print(stdout, command.usage);
            return kAllWritten;
        case ParsedCommand::Action::UsageError:
            Print(stderr, "mivora-batch: " + command.error + "\n" +
                              _("Try 'mivora-batch --help' for more information.") + "\n");
            return kUsageError;
        case ParsedCommand::Action::ListPresets:
            // One line a preset: its name, "(built in)" or nothing, what it is for.
            for (const wxString& name : mivora::PresetNames())
                Print(stdout, name + "\t" +
                                  (mivora::IsBuiltInPreset(name) ? wxString(_("(built in)"))
                                                                 : wxString()) +
                                  "\t" + mivora::PresetDescription(name) + "\n");
            return kAllWritten;
        case ParsedCommand::Action::DeletePreset: {
            wxString error;
            if (!mivora::DeletePreset(command.presetToDelete, error)) {
                Print(stderr, "mivora-batch: " + error + "\n");
                return kSomeNotWritten;
            }
            Print(stdout,
                  wxString::Format(_("deleted the preset '%s'"), command.presetToDelete) + "\n");
            return kAllWritten;
        }
        case ParsedCommand::Action::SavePreset: {
            wxString error;
            if (!mivora::SavePreset(command.presetToSave, command.settings, error)) {
                Print(stderr, "mivora-batch: " + error + "\n");
                return kSomeNotWritten;
            }
            Print(stdout, wxString::Format(_("saved the preset '%s'"), command.presetToSave) + "\n");
            return kAllWritten;
        }
        case ParsedCommand::Action::Run:
            break;
    }
    // Found before any work, instead of failing every source alike.
    {
        wxString outProblem;
        // The main output folder is made only when asked, while each variant's folder is always
        // made (makeFolder is true). The dry-run flag is passed to PrepareOutputFolder in both
        // cases.
        if (!mivora::cli::PrepareOutputFolder(command.settings.outFolder, command.makeFolder,
                                              command.dryRun, outProblem)) {
            Print(stderr, "mivora-batch: " + outProblem + "\n");
            return kUsageError;
        }
        // Each variant's folder is made where it says, each preset's of
        // several inside the output folder.
        for (const mivora::RunSettings& run : command.variants)
            if (!mivora::cli::PrepareOutputFolder(run.outFolder, true, command.dryRun, outProblem)) {
                Print(stderr, "mivora-batch: " + outProblem + "\n");
                return kUsageError;
            }
    }

    mivora::cli::JsonReport json;
    if (!command.reportPath.empty()) {
        wxString error;
        // A report that cannot be opened stops the program before any source is gathered.
        if (!json.Open(command.reportPath, error)) {
            // TRANSLATORS: %s says why the report file cannot be written.
            Print(stderr, "mivora-batch: " + wxString::Format(_("%s (nothing was written)"), error) +
                              "\n");
            return kUsageError;
        }
    }

    // Image handlers and the assert handler are set up only for a run; the actions above return
    // before this point.
    mivora::InitImageHandlers();
    mivora::InstallConversionAssertHandler();

    mivora::SourceList sources;
    std::size_t unreadableFolders = 0;
    if (!GatherSources(command, json, sources, unreadableFolders)) return kUsageError;
    // One run: the outputs of each source, its variants or presets, are
    // made from one decode of it.
    const mivora::RunSettings& settings = command.settings;
    // Without variants, the main settings are the only output.
    const std::vector<mivora::RunSettings> outputs =
        command.variants.empty() ? std::vector<mivora::RunSettings>{settings} : command.variants;
    // The handlers are installed only here, so Ctrl-C during the earlier steps still ends the
    // process at once with the default action.
    mivora::cli::InstallStopHandlers();
    const mivora::ShardSelection selection(sources.size(), settings);
    // Each selected source counts once per output, so 40 sources and 3 variants give 120 files.
    const std::size_t files = selection.size() * outputs.size();
    mivora::cli::RunReport report(
        mivora::cli::RunReport::StyleFor(command.quiet), files,
        [&sources, &selection, &outputs](std::size_t position) {
            // Consecutive positions cover all the outputs of one source. With 3 outputs, position
            // 7 belongs to selected source 2 (7 / 3).
            return sources.Path(selection.Index(position / outputs.size()));
        });

    mivora::BatchHooks hooks;
    const bool dryRun = command.dryRun;
    // Called for each finished file: it updates the progress, prints the dry-run line and the JSON
    // line, and then shows a stop notice once a signal has arrived.
    hooks.fileDone = [&report, &json, dryRun](std::size_t index, std::size_t total,
                                              const mivora::FileResult& result) {
        report.FileDone(index, total, result);
        if (dryRun) Print(stdout, mivora::cli::DryRunLine(result) + "\n");
        if (json.IsOpen()) json.WriteLine(mivora::cli::JsonReportLine(result));
        if (mivora::cli::StopRequested()) report.Stopping();
    };
    hooks.cancel = &mivora::cli::StopToken();
    // Shows the chosen size when any output has a byte limit, except in a dry run.
    for (const mivora::RunSettings& output : outputs)
        if (output.maxBytes > 0 && !command.dryRun) report.ShowChosenSize(true);
    // Only the failures stay for the end: a run of a million files holds no
    // more than a run of ten.
    hooks.keepEveryResult = false;
    report.Start();
    mivora::ParallelOptions options;
    options.jobs = static_cast<unsigned>(command.jobs);
    // Ctrl-C stops after the file in progress, which is still written; the
    // progress line says so at once.
    options.finishFileOnCancel = true;
    options.dryRun = command.dryRun;
    options.headersOnly = command.dryRunHeaders;
    // Called while the workers run, so the progress line keeps moving and shows a stop request
    // before the current file ends.
    options.waiting = [&report] {
        if (mivora::cli::StopRequested()) report.Stopping();
        report.Tick();
    };
    const mivora::BatchSummary summary =
        mivora::RunParallelBatch(sources, outputs, hooks, options);
    report.Finish();

    if (summary.aborted) Print(stderr, "mivora-batch: " + summary.abortReason + "\n");
    // The summary line also receives the stop signal, which is 0 when none arrived.
    wxString line = mivora::cli::SummaryLine(summary, files, report.ElapsedSeconds(),
                                             mivora::cli::StopSignal());
    if (command.dryRunHeaders)
        line = _("dry run of the headers alone, nothing decoded or written: ") + line;
    else if (command.dryRun)
        line = _("dry run, nothing written: ") + line;
    // Unreadable folders are added to the summary, and they also make the status 1.
    if (unreadableFolders > 0)
        line << wxString::Format(wxPLURAL("; %zu folder could not be read",
                                          "; %zu folders could not be read", unreadableFolders),
                                 unreadableFolders);
    Print(stdout, line + "\n");
    // Flushed first, because EndByStopSignal raises the signal with its default action, which ends
    // the process without flushing stdio buffers.
    std::fflush(stdout);
    // Kept files count as done. Any file not written or kept, as after a stop, makes the status 1.
    const bool allDone = unreadableFolders == 0 && summary.written + summary.kept == files;
    wxString reportError;
    // The report is closed even after a stop, so its lines are complete before the process ends by
    // the signal.
    const bool reportComplete = json.Close(reportError);
    if (!reportComplete) Print(stderr, "mivora-batch: " + reportError + "\n");

    // Returns only when no signal asked to stop. Otherwise the process ends by that signal, and
    // the status below is never returned.
    mivora::cli::EndByStopSignal();
    return allDone && reportComplete ? kAllWritten : kSomeNotWritten;
}

// mivora-batch: the Build button's conversion from the command line. A
// console program: the toolkit's base is initialised for images and strings,
// and no window (nor a display) is ever needed.
#include <wx/intl.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>

#include "ModernFormats.h"
#include "AssertHandler.h"
#include "Batch.h"
#include "CommandLine.h"
#include "Locale.h"
#include "ParallelBatch.h"
#include "RunReport.h"
#include "StopSignals.h"
#include "Translations.h"

namespace {

enum ExitStatus { kAllWritten = 0, kSomeNotWritten = 1, kUsageError = 2 };

void Print(std::FILE* out, const wxString& text) {
    const wxScopedCharBuffer bytes = text.utf8_str();
    std::fwrite(bytes.data(), 1, bytes.length(), out);
}

}  // namespace

int main(int argc, char** argv) {
    mivora::EnsureUtf8Locale();
    wxInitializer toolkit;
    if (!toolkit.IsOk()) {
        std::fputs("mivora-batch: cannot initialise the toolkit\n", stderr);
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
        case ParsedCommand::Action::Run:
            break;
    }
    // Found before any work, instead of failing every source alike.
    const wxString outProblem = mivora::cli::OutputFolderProblem(command.settings.outFolder);
    if (!outProblem.empty()) {
        Print(stderr, "mivora-batch: " + outProblem + "\n");
        return kUsageError;
    }

    mivora::InitImageHandlers();
    mivora::InstallConversionAssertHandler();
    mivora::cli::RunReport report(mivora::cli::RunReport::StyleFor(command.quiet), command.sources);
    mivora::cli::InstallStopHandlers();

    mivora::BatchHooks hooks;
    hooks.fileDone = [&report](std::size_t index, std::size_t total,
                               const mivora::FileResult& result) {
        report.FileDone(index, total, result);
        if (mivora::cli::StopRequested()) report.Stopping();
    };
    hooks.cancel = &mivora::cli::StopToken();
    report.Start();
    mivora::ParallelOptions options;
    options.jobs = static_cast<unsigned>(command.jobs);
    // Ctrl-C stops after the file in progress, which is still written; the
    // progress line says so at once.
    options.finishFileOnCancel = true;
    options.waiting = [&report] {
        if (mivora::cli::StopRequested()) report.Stopping();
    };
    const mivora::BatchSummary summary =
        mivora::RunParallelBatch(command.sources, command.settings, hooks, options);
    report.Finish();

    if (summary.aborted) Print(stderr, "mivora-batch: " + summary.abortReason + "\n");
    Print(stdout, mivora::cli::SummaryLine(summary, command.sources.size(), report.ElapsedSeconds(),
                                           mivora::cli::StopSignal()) +
                      "\n");
    std::fflush(stdout);

    mivora::cli::EndByStopSignal();
    return summary.written == command.sources.size() ? kAllWritten : kSomeNotWritten;
}

/*
 * Settles one file of a batch from start to end. ConvertFile builds a plan and hands it to
 * ConvertPlan. ConvertPlan builds the output path from the run's folder and refuses the file
 * before any work when a rule applies. It then renders the plan into memory, writes the bytes
 * atomically, and gives the output the modification time the result keeps. Batch code can also
 * call SettledWithoutConverting and ApplyKeptTime on their own.
 */
#include "batch/FileCommit.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "batch/AtomicWrite.h"
#include "pipeline/Converter.h"
#include "settings/FilePlan.h"
#include "support/FileNames.h"

namespace mivora {

wxString OutputPath(const RunSettings& settings, const wxString& outName) {
    return settings.outFolder + "/" + outName;
}

bool SettledWithoutConverting(FileResult& result, const ProtectedPaths& sources) {
    // The empty name is checked first, so the later checks never see a path that is only the
    // folder followed by "/".
    if (result.outName.empty()) {
        Fail(result, _("no output file name (unknown affix position)"));
        return true;
    }

    // The lookup goes by outputPath, so the caller must set it before this call; a match ends as
    // Skipped, with a message naming both the output and the source.
    const wxString source = sources.Find(result.outputPath);
    if (!source.empty()) {
        result.status = FileResult::Status::Skipped;
        result.messages.Add(wxString::Format(
            _("not written: '%s' is the source file '%s', which is never replaced"),
            DisplayFileName(result.outputPath), DisplayFileName(source)));
        return true;
    }

    // A name the file system cannot hold is refused before the work is done
    // (the rename at the end would fail with "File name too long").
    const wxString nameProblem = FileNameProblem(result.outputPath, result.outName);
    if (!nameProblem.empty()) {
        Fail(result, nameProblem);
        return true;
    }
    return false;
}

void ApplyKeptTime(const std::string& pathBytes, FileResult& result) {
    if (!result.keepTime) return;
    // For utimensat, times[0] is the access time and times[1] the modification time. With
    // UTIME_OMIT the kernel ignores tv_sec of the first entry. Flags 0 follow a symbolic link at
    // the path.
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    times[1].tv_sec = static_cast<time_t>(result.keptSeconds);
    times[1].tv_nsec = result.keptNanoseconds;
    // A failure leaves the written file as it is and only adds a warning to the result.
    if (utimensat(AT_FDCWD, pathBytes.c_str(), times, 0) != 0)
        result.messages.Add(wxString::Format(_("the output's modification time was not set: %s"),
                                             wxSysErrorMsgStr(errno)));
}

FileResult ConvertPlan(const ConversionPlan& plan, const RunSettings& settings,
                       const ImageFilters& filters, const ProtectedPaths& sources) {
    FileResult result;
    result.sourcePath = plan.sourcePath;
    result.outName = plan.outName;
    result.outputPath = OutputPath(settings, plan.outName);
    // A settled file returns before any decoding, so a refused name costs no render.
    if (SettledWithoutConverting(result, sources)) return result;

    wxMemoryOutputStream encoded;
    // On false the result is returned as RenderToMemory left it, and nothing is written.
    if (!RenderToMemory(plan, filters, result, encoded)) return result;

    wxString error;
    const wxStreamBuffer* buffer = encoded.GetOutputStreamBuffer();
    // The whole encoded buffer goes to disk in one call; its error text becomes the file's reason.
    if (!WriteFileAtomically(result.outputPath, buffer->GetBufferStart(),
                             static_cast<std::size_t>(encoded.GetLength()), error)) {
        Fail(result, error);
        return result;
    }
    std::string outputBytes;
    // The kept time is applied only when the path converts to bytes. Status is set to Written
    // afterwards, so a time that was not set still counts as written, with a warning.
    if (FileNameBytes(result.outputPath, outputBytes)) ApplyKeptTime(outputBytes, result);
    result.status = FileResult::Status::Written;
    return result;
}

FileResult ConvertFile(const wxString& sourcePath, const wxString& outName,
                       const RunSettings& settings, SizeRule rule, const ImageFilters& filters,
                       const ProtectedPaths& sources) {
    return ConvertPlan(PlanForFile(settings, rule, sourcePath, outName), settings, filters,
                       sources);
}

}  // namespace mivora

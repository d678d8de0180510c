/*
 * Runs the conversion over an ordered list of sources, naming each output from the run settings
 * and tallying written, failed and skipped files while front ends watch and cancel through hooks.
 * RunBatch makes one ImageFilters and one ProtectedPaths holding every source before the loop,
 * then hands each file to ConvertFile with its own output name. An exception that escapes a file
 * or a hook ends the run with an aborted summary, whose text AbortReason builds from the exception
 * still being handled.
 */
#include "Batch.h"

#include <exception>

#include <wx/intl.h>
#include <new>

#include "ImageFilters.h"
#include "Options.h"
#include "OutputNaming.h"

namespace mivora {

wxString BatchOutputName(const RunSettings& settings, const wxString& sourcePath,
                         std::size_t index) {
    // A negative formatIndex or one at or past kFormatCount is never used to index kFormatExts.
    const bool knownFormat =
        settings.formatIndex >= 0 && static_cast<std::size_t>(settings.formatIndex) < kFormatCount;
    // An unknown format gives a name with no extension after the dot; the
    // conversion then reports that no saver matches it.
    const wxString ext = knownFormat ? wxString(kFormatExts[settings.formatIndex]) : wxString();
    // With startNumber 7, source index 2 gets number 9, whether or not sources 0 and 1 were
    // written.
    if (settings.serial)
        return SerialModeFileName(settings.startNumber + static_cast<long long>(index),
                                  settings.digits, settings.affix, settings.affixPosition, ext);
    return NameModeFileName(sourcePath, ext, settings.affix, settings.affixPosition);
}

int ProgressPercent(std::size_t done, std::size_t total) {
    // An empty run reports 0 rather than dividing by zero.
    if (total == 0) return 0;
    // One of eight files: 0.125 * 100 = 12.5, truncated to 12.
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

wxString AbortReason(const wxArrayString& sources, std::size_t index) {
    wxString what;
    try {
        // Rethrows the exception being handled so the handlers below can tell its kind; a bare
        // throw with no active exception calls std::terminate.
        throw;
    } catch (const std::bad_alloc&) {
        what = _("out of memory");
    } catch (const std::exception& e) {
        what = wxString::FromUTF8(e.what());
        // Text that is not valid UTF-8 converts to an empty string, so it is read again in the
        // current locale's encoding.
        if (what.empty()) what = wxString(e.what(), *wxConvCurrent);
    } catch (...) {
        what = _("unknown exception");
    }
    // When the list is empty, index 0 names no source and the message leaves the file out.
    return index < sources.size()
               ? wxString::Format(_("the batch stopped at '%s': %s"), sources[index], what)
               : wxString::Format(_("the batch stopped: %s"), what);
}

BatchSummary RunBatch(wxArrayString sources, const RunSettings& settings,
                      const BatchHooks& hooks) {
    BatchSummary summary;
    const ImageFilters filters;
    const std::size_t total = sources.size();
    std::size_t index = 0;
    try {
        // Built before the first conversion, so an early output cannot overwrite a later source.
        const ProtectedPaths protectedSources(sources);
        for (; index < total; ++index) {
            // Asked again for each file, so a change made between files applies from the next one.
            const ScaleMode mode = hooks.scaleMode ? hooks.scaleMode() : settings.scaleMode;
            const wxString& source = sources[index];
            // The result is stored only once ConvertFile returns; a throwing conversion adds
            // nothing to `results`.
            summary.results.push_back(ConvertFile(source, BatchOutputName(settings, source, index),
                                                  settings, mode, filters, protectedSources));
            const FileResult& result = summary.results.back();
            switch (result.status) {
                case FileResult::Status::Written: ++summary.written; break;
                case FileResult::Status::Failed: ++summary.failed; break;
                case FileResult::Status::Skipped: ++summary.skipped; break;
            }
            if (hooks.fileDone) hooks.fileDone(index, total, result);
            if (hooks.cancel && hooks.cancel->IsCancelled()) {
                // With three sources, a cancel seen after index 2 gives 3 < 3, so a run that
                // finished every file is not marked cancelled.
                summary.cancelled = index + 1 < total;
                break;
            }
        }
    } catch (...) {
        // The run ends here, but never silently: the reason is the caller's
        // to report.
        summary.aborted = true;
        // index is still that of the file whose conversion or hook threw.
        summary.abortReason = AbortReason(sources, index);
    }
    return summary;
}

}  // namespace mivora

// The ordered, cancellable run of the conversion over many sources.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "CancelToken.h"
#include "Converter.h"
#include "RunSettings.h"

namespace mivora {

// How a front end takes part in a run. Every member is optional.
struct BatchHooks {
    // Asked before every file for the scale mode to use for it (the desktop
    // program reads its radio buttons here); empty: settings.scaleMode.
    std::function<ScaleMode()> scaleMode;
    // Called after every file, in list order, with the 0-based index, the
    // number of sources and the file's result; the desktop program updates
    // its gauge and yields here.
    std::function<void(std::size_t index, std::size_t total, const FileResult& result)> fileDone;
    // Read after every file's fileDone (and by a parallel run while it
    // waits): once cancelled, the run ends before the next file; files
    // already written stay.
    const CancelToken* cancel = nullptr;
};

struct BatchSummary {
    std::size_t written = 0, failed = 0, skipped = 0;
    bool cancelled = false;  // the token was cancelled while files remained
    // An exception escaped a file's conversion or a hook (for example
    // std::bad_alloc): the run stopped there. abortReason names the file and
    // the exception; `results` holds the files whose conversion completed.
    bool aborted = false;
    wxString abortReason;
    std::vector<FileResult> results;  // one per file converted, in list order
};

// The output name of source number `index` (0-based) of a run: in serial
// mode the number is settings.startNumber + index, because every file uses
// up its number, also one that fails; otherwise the name-mode name with the
// extension of settings.formatIndex.
wxString BatchOutputName(const RunSettings& settings, const wxString& sourcePath,
                         std::size_t index);

// The progress shown after `done` of `total` files: done / total * 100 in
// double precision, truncated (33, 66, 100 for three files).
int ProgressPercent(std::size_t done, std::size_t total);

// The reason a run ended on an exception, naming source `index` when the
// run had reached one ("the batch stopped at 'a.png': out of memory"). Call
// it only inside a catch handler: it describes the exception being handled.
wxString AbortReason(const wxArrayString& sources, std::size_t index);

// Converts `sources` in order with ConvertFile. The list is taken by value so
// that the run works on the paths it was given, whatever happens to the
// caller's list meanwhile. A file that fails or is skipped does not stop the
// run; every file of the run is protected from being written over.
BatchSummary RunBatch(wxArrayString sources, const RunSettings& settings,
                      const BatchHooks& hooks = BatchHooks());

}  // namespace mivora

// A batch converted in worker processes, several files at once, with exactly
// the result of the one-at-a-time RunBatch.
//
// Each source is loaded, sized, recoloured, scaled and encoded by a
// `mivora-worker` process, which writes the encoded bytes to a temporary file
// in the output folder. This process only commits: strictly in list order it
// renames each finished file into place, calls fileDone and checks for a
// cancel, so the files, their bytes, names and serial numbers and the
// sequence of fileDone calls are those of RunBatch. It never holds a decoded
// image. A worker that crashes, is killed or runs past its limits fails only
// the file it was converting; a new worker takes its place.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "batch/Batch.h"
#include "settings/RunSettings.h"
#include "ipc/WorkerLimits.h"
#include "ipc/WorkerProcess.h"

namespace mivora {

struct ParallelOptions {
    // Workers running at once; 0: std::thread::hardware_concurrency() (1 if
    // unknown). Never more than the number of sources.
    unsigned jobs = 0;
    // The worker program; empty: FindWorkerExecutable().
    wxString workerPath;
    // Per-worker address-space limit in bytes; 0: none.
    std::uint64_t memoryLimitBytes = kWorkerMemoryLimitBytes;
    // Added to the workers' nice value: the desktop program lowers their
    // priority so that its window, and the display server, get the processor
    // at once whenever they need it, however busy the machine is. 0 ... 19.
    int workerNice = 0;
    // Per-file time limit: fileTimeLimit + timePerSourceMiB * source size.
    std::chrono::milliseconds fileTimeLimit = kFileTimeLimitBase;
    std::chrono::milliseconds timePerSourceMiB = kFileTimeLimitPerSourceMiB;
    // Called every waitInterval while the batch waits for the next file in
    // list order (not when that file is already done), and while it waits
    // for its workers to end at the close of the batch; the desktop program
    // runs its event loop here.
    std::function<void()> waiting;
    std::chrono::milliseconds waitInterval{10};
    // What a cancel (the hooks' token, read after every file and while the
    // batch waits) does to the file being waited for. By default it is
    // committed only if it is finished within cancelGrace (then fileDone is
    // called for it as usual); nothing after it is. The grace keeps what a
    // one-at-a-time batch does with a Cancel pressed during a file that is
    // about to be finished (that file is still written), while a Cancel
    // during a long file takes effect at once. With finishFileOnCancel the
    // file in progress is always finished and committed first (Ctrl-C on the
    // command line).
    std::chrono::milliseconds cancelGrace{300};
    bool finishFileOnCancel = false;
    // A dry run: every file is named, settled, decoded and shaped by a
    // worker and reported as a real run would (its failures, warnings and
    // sizes), but nothing is encoded or written, no folder created.
    // "Written" means "would be written".
    bool dryRun = false;
    // With dryRun: each size read from its header alone, nothing decoded
    // (fast, but blind to a picture damaged past its header).
    bool headersOnly = false;
};

// What a run did, for benchmarks and tests.
struct ParallelStats {
    unsigned jobs = 0;               // workers allowed at once
    std::size_t workersStarted = 0;  // replacements included
    std::size_t workersLost = 0;     // crashed, killed or stopped at a limit
    // No worker could be started: the files left were converted in this
    // process, one at a time, as RunBatch does (a warning is logged).
    bool inProcess = false;
    long maxWorkerRssKiB = 0;        // the largest peak resident size of a worker
    std::vector<std::size_t> sent;   // the files, in the order they went to workers
};

// RunBatch's contract, converted in worker processes. The hooks are called
// as RunBatch calls them: sizeRule once per file at the moment the file's
// turn comes (right after the previous file's fileDone), fileDone after each
// file in list order. A file computed ahead with a scale mode that no longer
// holds at its turn is computed again. After a cancel no file of a later
// index appears, and the temporary files of work started on them are
// removed. Files that would replace a source are skipped at their turn, as
// in RunBatch. A source that does not exist when the batch starts is
// converted only at its turn, since an earlier file of the batch may create
// it.
BatchSummary RunParallelBatch(wxArrayString sources, const RunSettings& settings,
                              const BatchHooks& hooks = BatchHooks(),
                              const ParallelOptions& options = ParallelOptions(),
                              ParallelStats* stats = nullptr);
// The same over a SourceList (mirrored folders, shards: the hooks' index and
// total and the stats' files are positions in the shard), which must not
// change during the run. Per file, only what the hooks ask to keep stays.
BatchSummary RunParallelBatch(const SourceList& sources, const RunSettings& settings,
                              const BatchHooks& hooks = BatchHooks(),
                              const ParallelOptions& options = ParallelOptions(),
                              ParallelStats* stats = nullptr);

// Several outputs of each source (its variants): every source converted
// under each of `outputs` (at least one) in turn, decoded once for all of
// them in its worker, at the largest reduced size any of them needs. The
// files of the run are the outputs: for position p, the source at position
// p / outputs.size() of the shard and the output p % outputs.size(); the
// hooks and the stats count them. The names, the collisions and the
// skipping of existing files of each output are those of a run under it
// alone; the shard is outputs.front()'s. Outputs that differ in
// allowDamaged, which the decode reads, decode the source apart. In this
// process (no worker could be started) each output decodes its source again.
BatchSummary RunParallelBatch(const SourceList& sources, const std::vector<RunSettings>& outputs,
                              const BatchHooks& hooks = BatchHooks(),
                              const ParallelOptions& options = ParallelOptions(),
                              ParallelStats* stats = nullptr);

}  // namespace mivora

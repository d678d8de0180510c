// The ordered, cancellable run of the conversion over many sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "batch/CancelToken.h"
#include "batch/FileCommit.h"
#include "batch/ProtectedPaths.h"
#include "pipeline/Converter.h"
#include "settings/RunSettings.h"
#include "batch/SourceList.h"

namespace mivora {

// How a front end takes part in a run. Every member is optional.
struct BatchHooks {
    // Asked before every file for the size rule to use for it (the desktop
    // program reads its radio buttons here); empty: settings.sizeRule.
    std::function<SizeRule()> sizeRule;
    // Called after every file, in list order, with the 0-based index, the
    // number of sources and the file's result; the desktop program updates
    // its gauge and yields here.
    std::function<void(std::size_t index, std::size_t total, const FileResult& result)> fileDone;
    // Read after every file's fileDone (and by a parallel run while it
    // waits): once cancelled, the run ends before the next file; files
    // already written stay.
    const CancelToken* cancel = nullptr;
    // false: BatchSummary::results holds only the files that were neither
    // written nor kept, and those written with warnings (what a report of
    // the failures and the warnings needs), so that the memory of a run
    // stays flat in the number of its files.
    bool keepEveryResult = true;
};

struct BatchSummary {
    std::size_t written = 0, failed = 0, skipped = 0, kept = 0;
    std::size_t warned = 0;  // of the written, those with warnings
    std::size_t done = 0;  // files settled, of every status
    bool cancelled = false;  // the token was cancelled while files remained
    // An exception escaped a file's conversion or a hook (for example
    // std::bad_alloc): the run stopped there. abortReason names the file and
    // the exception; `results` holds the files whose conversion completed.
    bool aborted = false;
    wxString abortReason;
    // One per file settled, in list order (see BatchHooks::keepEveryResult).
    std::vector<FileResult> results;
};

// What only a file's conversion (or a look at its header) tells, for the
// name template's tokens {w}, {h} and {date}.
struct ConvertedFacts {
    long long width = 0, height = 0;  // the output's size
    wxString dateTaken;               // EXIF DateTimeOriginal; empty: none
};

// The output name of source number `index` (0-based) of a run: in serial
// mode the number is settings.startNumber + index, because every file uses
// up its number, also one that fails; with a name template
// (settings.nameTemplate) the template's name, its {n} numbered the same
// way; otherwise the name-mode name. The extension is that of
// settings.formatIndex. A template that needs `facts` and is given none
// gives a provisional name, good for its folder and extension only. Empty,
// with the reason in `problem`, when the template cannot make a name.
wxString BatchOutputName(const RunSettings& settings, const wxString& sourcePath,
                         std::size_t index, const ConvertedFacts* facts = nullptr,
                         wxString* problem = nullptr);

// True when the names of a run can only be made once each file is
// converted: its template holds {w}, {h} or {date}.
bool NamesNeedConversion(const RunSettings& settings);
// PlanForFile, asking for the date taken when the names hold it.
ConversionPlan BatchPlan(const RunSettings& settings, SizeRule mode, const wxString& sourcePath,
                         const wxString& outName);
// The output format's name for {format} ("png", "jpeg" ...).
wxString FormatTokenName(int formatIndex);

// The progress shown after `done` of `total` files: done / total * 100 in
// double precision, truncated (33, 66, 100 for three files).
int ProgressPercent(std::size_t done, std::size_t total);

// The output name of source `index` of `sources`, as above, behind the
// source's mirrored folders when it has any ("a/b/s_x.png").
wxString BatchOutputName(const RunSettings& settings, const SourceList& sources,
                         std::size_t index, const ConvertedFacts* facts = nullptr,
                         wxString* problem = nullptr);

// The sources of `list` a run converts under settings.shard and
// settings.shardCount: positions 0, 1, ... of the run map to list indices.
class ShardSelection {
public:
    ShardSelection(std::size_t listSize, const RunSettings& settings);
    std::size_t size() const { return m_count; }
    std::size_t Index(std::size_t position) const { return m_first + position * m_step; }

private:
    std::size_t m_first, m_step, m_count;
};

// The output names the files of one batch have taken, so that a source whose
// output an earlier source of the same batch wrote is skipped instead of
// writing over it (a/x.png and b/x.png both named s_x.png). An output left by
// an earlier run is no concern of this: it is replaced, as always.
// It keeps a hash and an index a name, and asks `nameOf` for the name of an
// index to tell a hash collision from a match.
class OutputClaims {
public:
    explicit OutputClaims(std::function<wxString(std::size_t index)> nameOf);
    // Source `index` has taken `outName`.
    void Claim(const wxString& outName, std::size_t index);
    // The index of the first source that took `outName`, or npos.
    std::size_t Find(const wxString& outName) const;

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    std::function<wxString(std::size_t)> m_nameOf;
    std::unordered_multimap<std::uint64_t, std::size_t> m_claims;
};

// The rules of a batch that settle a file at its turn without converting it,
// shared by RunBatch and RunParallelBatch, checked in this order: those of
// SettledWithoutConverting (no name, an output that would replace a source,
// a name too long); an output an earlier source of the batch has taken
// (Skipped, naming that source; in a shard run, the sources of the other
// shards count as having taken theirs); an output that exists, by
// settings.onConflict (Skip: Kept). With the Rename policy the two last give
// the file the first free name "name (2).ext", "name (3).ext" ... instead,
// changing the result's outName and outputPath. Call Settle for each file
// of the run in order, and Taken once its result is known.
class BatchRules {
public:
    // `sources` and `settings` must outlive this object.
    BatchRules(const SourceList& sources, const RunSettings& settings,
               const ProtectedPaths& protectedSources);
    // For the file at list index `index`, whose result has its outName and
    // outputPath set: true when a rule settles it, with status and reason.
    bool Settle(std::size_t index, FileResult& result);
    // The file at list index `index` ended with `result`.
    void Taken(std::size_t index, const FileResult& result);
    // Sets the final outName and outputPath of the file at list index
    // `index` from what its conversion told; false (the result failed, with
    // the reason) when no name can be made.
    bool NameConverted(std::size_t index, const ConvertedFacts& facts, FileResult& result);

private:
    wxString NameOf(std::size_t index) const;
    bool Rename(FileResult& result);

    const SourceList& m_sources;
    const RunSettings& m_settings;
    const ProtectedPaths& m_protected;
    OutputClaims m_claims;
    std::size_t m_nextOther = 0;  // the next index of another shard to claim for
    // The names that cannot be made again from the settings (renamed, or
    // made from a conversion), by list index.
    std::unordered_map<std::size_t, wxString> m_madeNames;
    const bool m_late;  // NamesNeedConversion
};

// A file of a run whose name waits for its conversion (NamesNeedConversion)
// or of a dry run (`output` a Check, decoded and shaped, or a Probe of its
// header; nothing written): rendered into memory, named by `rules`, settled
// by them, then written atomically. The sources' mirrored folders are made
// only for a File `output`.
// `result` comes with its source and (provisional) name, already settled by
// `rules` unless the name waits for the conversion.
FileResult ConvertThenName(FileResult result, std::size_t index, const RunSettings& settings,
                           SizeRule mode, const ImageFilters& filters, BatchRules& rules,
                           ConversionPlan::Output output);

// The folders between the output folder and the file at `outputPath` (its
// mirrored folders), created when missing. False with a reason otherwise.
bool MakeOutputFolders(const RunSettings& settings, const wxString& outputPath, wxString& error);

// The end of file `position` of `total`: tallies `result` in `summary`,
// keeps it as `hooks` asks and calls hooks.fileDone.
void RecordResult(BatchSummary& summary, FileResult&& result, const BatchHooks& hooks,
                  std::size_t position, std::size_t total);

// The reason a run ended on an exception, naming source `index` when the
// run had reached one ("the batch stopped at 'a.png': out of memory"). Call
// it only inside a catch handler: it describes the exception being handled.
wxString AbortReason(const wxArrayString& sources, std::size_t index);
wxString AbortReason(const SourceList& sources, std::size_t index);
// The same for the run's file `source` (empty: none).
wxString AbortReason(const wxString& source);

// Converts `sources` in order with ConvertFile. The list is taken by value so
// that the run works on the paths it was given, whatever happens to the
// caller's list meanwhile. A file that fails or is skipped does not stop the
// run; every file of the run is protected from being written over.
BatchSummary RunBatch(wxArrayString sources, const RunSettings& settings,
                      const BatchHooks& hooks = BatchHooks());
// The same over a SourceList (folders mirrored, shards), which must not
// change during the run.
BatchSummary RunBatch(const SourceList& sources, const RunSettings& settings,
                      const BatchHooks& hooks = BatchHooks());

}  // namespace mivora

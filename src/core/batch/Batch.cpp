/*
 * Drives a batch conversion. For each selected source it works out an output name, settles clashes
 * with earlier outputs and existing files, converts the image, and writes the encoded bytes
 * atomically, collecting counts and results in a BatchSummary. RunBatch walks the positions chosen
 * by ShardSelection, and BatchRules records which names are taken through OutputClaims. When the
 * name template needs facts known only after conversion, ConvertThenName renders the image first
 * and then names and settles it; otherwise Settle runs before ConvertFile. Settle expects
 * ascending indices, because it claims the names of other shards' sources up to the current index.
 */
#include "batch/Batch.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <new>

#include <wx/intl.h>

#include <sys/stat.h>

#include "formats/FormatTable.h"
#include "support/FileNames.h"
#include "pixels/ImageFilters.h"
#include "settings/FilePlan.h"
#include "settings/Options.h"
#include "batch/NameTemplate.h"
#include "batch/OutputNaming.h"
#include "pipeline/ConversionSteps.h"
#include "batch/AtomicWrite.h"
#include <wx/mstream.h>

namespace mivora {

namespace {

// The last template parsed, so that a run of a million files parses it once
// per thread rather than once per name.
const NameTemplate* ParsedTemplate(const wxString& text, wxString& error) {
    // Each thread keeps its own cache, so worker threads need no lock. A failed parse is cached
    // together with its error, so a bad template is not parsed again for every file.
    thread_local wxString lastText;
    thread_local NameTemplate last;
    thread_local wxString lastError;
    thread_local bool parsed = false;
    if (!parsed || text != lastText) {
        lastText = text;
        lastError.clear();
        parsed = true;
        if (!NameTemplate::Parse(text, last, lastError)) last = NameTemplate();
    }
    error = lastError;
    // Null exactly when the cached parse produced an error; the caller receives that error in
    // either case.
    return lastError.empty() ? &last : nullptr;
}

}  // namespace

wxString FormatTokenName(int formatIndex) {
    // The format's first command-line name ("png", "jpeg" ...).
    const FormatRow* format = OutputFormat(formatIndex);
    // An unknown format index gives an empty token instead of failing.
    return format ? wxString(format->names.front()) : wxString();
}

bool NamesNeedConversion(const RunSettings& settings) {
    // Without a template, names come from the serial or name mode and never depend on the
    // converted image.
    if (settings.nameTemplate.empty()) return false;
    wxString error;
    const NameTemplate* parsed = ParsedTemplate(settings.nameTemplate, error);
    return parsed && parsed->NeedsConversion();
}

ConversionPlan BatchPlan(const RunSettings& settings, SizeRule mode, const wxString& sourcePath,
                         const wxString& outName) {
    ConversionPlan plan = PlanForFile(settings, mode, sourcePath, outName);
    wxString error;
    const NameTemplate* parsed =
        settings.nameTemplate.empty() ? nullptr : ParsedTemplate(settings.nameTemplate, error);
    // The date is read during conversion only when the template uses it.
    plan.readDate = parsed && parsed->NeedsDate();
    return plan;
}

wxString BatchOutputName(const RunSettings& settings, const wxString& sourcePath,
                         std::size_t index, const ConvertedFacts* facts, wxString* problem) {
    // An unknown format gives a name with no extension after the dot; the
    // conversion then reports that no saver matches it.
    const FormatRow* format = OutputFormat(settings.formatIndex);
    const wxString ext = format ? wxString(format->extensions.front()) : wxString();
    if (!settings.nameTemplate.empty()) {
        wxString error;
        const NameTemplate* parsed = ParsedTemplate(settings.nameTemplate, error);
        if (!parsed) {
            if (problem) *problem = error;
            return wxString();
        }
        NameFields fields;
        fields.sourcePath = sourcePath;
        // The serial counts from the index in the whole source list, not the position within a
        // shard, so every shard numbers its files as a run of the whole list would. Example: start
        // 1, index 4 gives 5.
        fields.serial = settings.startNumber + static_cast<long long>(index);
        fields.digits = settings.digits;
        fields.format = FormatTokenName(settings.formatIndex);
        fields.preset = settings.presetName;
        if (facts) {
            fields.width = facts->width;
            fields.height = facts->height;
            // The date comes from the EXIF date taken if it parses, and otherwise from the source
            // file's modification time.
            fields.haveDate = ParseExifDate(facts->dateTaken, fields.date) ||
                              FileModificationDate(sourcePath, fields.date);
        } else if (parsed->NeedsConversion()) {
            // Provisional: only its folder and extension count.
            fields.width = fields.height = 1;
            // A fixed placeholder date lets the date tokens expand, so any other template problem
            // can be reported before conversion.
            fields.haveDate = ParseExifDate("2000:01:01 00:00:00", fields.date);
        }
        const wxString name = parsed->Expand(fields, problem);
        // An empty expansion means failure and is returned without an extension; callers treat an
        // empty name as "no name".
        return name.empty() ? name : name + "." + ext;
    }
    if (settings.serial)
        return SerialModeFileName(settings.startNumber + static_cast<long long>(index),
                                  settings.digits, settings.affix, settings.affixPosition, ext);
    return NameModeFileName(sourcePath, ext, settings.affix, settings.affixPosition);
}

int ProgressPercent(std::size_t done, std::size_t total) {
    if (total == 0) return 0;
    // The result is truncated: 1 of 3 gives 33, and an empty batch gives 0 instead of dividing by
    // zero.
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

wxString AbortReason(const wxArrayString& sources, std::size_t index) {
    // An out-of-range index gives an empty source, and the message then names no file.
    return AbortReason(index < sources.size() ? sources[index] : wxString());
}

wxString AbortReason(const SourceList& sources, std::size_t index) {
    return AbortReason(index < sources.size() ? sources.Path(index) : wxString());
}

wxString AbortReason(const wxString& source) {
    wxString what;
    try {
        // This must be called from inside a catch handler: the bare throw rethrows the exception
        // being handled so that it can be classified, and with no active exception the program
        // terminates.
        throw;
    } catch (const std::bad_alloc&) {
        what = _("out of memory");
    } catch (const std::exception& e) {
        what = wxString::FromUTF8(e.what());
        // A message that is not UTF-8 decodes to empty and is read again with the current locale's
        // conversion.
        if (what.empty()) what = wxString(e.what(), *wxConvCurrent);
    } catch (...) {
        what = _("unknown exception");
    }
    return !source.empty() ? wxString::Format(_("the batch stopped at '%s': %s"), source, what)
                           : wxString::Format(_("the batch stopped: %s"), what);
}

ShardSelection::ShardSelection(std::size_t listSize, const RunSettings& settings) {
    m_step = settings.shardCount > 1 ? static_cast<std::size_t>(settings.shardCount) : 1;
    m_first = settings.shard > 1 && m_step > 1 ? static_cast<std::size_t>(settings.shard - 1) : 0;
    // Counts the indices first, first + step, and so on that fall below listSize. For example, 10
    // sources, 3 shards and shard 2 give step 3, first 1 and count (10 - 1 + 2) / 3 = 3, namely 1,
    // 4 and 7.
    m_count = listSize > m_first ? (listSize - m_first + m_step - 1) / m_step : 0;
}

wxString BatchOutputName(const RunSettings& settings, const SourceList& sources,
                         std::size_t index, const ConvertedFacts* facts, wxString* problem) {
    const wxString name = BatchOutputName(settings, sources.Path(index), index, facts, problem);
    const wxString folders = sources.Subfolder(index);
    // The mirrored subfolder is put in front of the name, but an empty name stays empty so that
    // the failure is not hidden behind a folder.
    return folders.empty() || name.empty() ? name : folders + "/" + name;
}

namespace {

std::uint64_t NameHash(const wxString& name) {
    // Different names may share a hash; Find settles this by comparing the real names.
    return static_cast<std::uint64_t>(std::hash<wxString>()(name));
}

}  // namespace

OutputClaims::OutputClaims(std::function<wxString(std::size_t)> nameOf)
    : m_nameOf(std::move(nameOf)) {}

void OutputClaims::Claim(const wxString& outName, std::size_t index) {
    // The first claim of a name wins; empty names and repeated claims are ignored, so Find always
    // returns the earliest claimant.
    if (outName.empty() || Find(outName) != npos) return;
    m_claims.emplace(NameHash(outName), index);
}

std::size_t OutputClaims::Find(const wxString& outName) const {
    const auto range = m_claims.equal_range(NameHash(outName));
    // Names are not stored: each candidate's name is recomputed through m_nameOf, so each claim
    // costs only a hash and an index in memory.
    for (auto it = range.first; it != range.second; ++it)
        if (m_nameOf(it->second) == outName) return it->second;
    return npos;
}

BatchRules::BatchRules(const SourceList& sources, const RunSettings& settings,
                       const ProtectedPaths& protectedSources)
    : m_sources(sources),
      m_settings(settings),
      m_protected(protectedSources),
      m_claims([this](std::size_t index) { return NameOf(index); }),
      m_late(NamesNeedConversion(settings)) {}

wxString BatchRules::NameOf(std::size_t index) const {
    const auto made = m_madeNames.find(index);
    // m_madeNames holds names that the settings alone cannot reproduce; every other index's name
    // is recomputed.
    return made != m_madeNames.end() ? made->second : BatchOutputName(m_settings, m_sources, index);
}

bool BatchRules::NameConverted(std::size_t index, const ConvertedFacts& facts,
                               FileResult& result) {
    wxString problem;
    result.outName = BatchOutputName(m_settings, m_sources, index, &facts, &problem);
    result.outputPath = result.outName.empty() ? wxString() : OutputPath(m_settings, result.outName);
    if (!result.outName.empty()) return true;
    result.status = FileResult::Status::Failed;
    // The naming problem is put first, ahead of any messages from the conversion.
    result.messages.Insert(problem, 0);
    return false;
}

namespace {

// Something is at `path` (a file, a folder, a link, dangling or not).
bool PathTaken(const wxString& path) {
    std::string bytes;
    struct stat info;
    // lstat counts a dangling symbolic link as taken; a name that cannot be encoded counts as
    // free.
    return FileNameBytes(path, bytes) && lstat(bytes.c_str(), &info) == 0;
}

}  // namespace

bool BatchRules::Rename(FileResult& result) {
    // The folder part (mirrored folders) stays; the number goes before the
    // extension of the file name itself.
    const int slash = result.outName.Find('/', true);
    const wxString folders = slash == wxNOT_FOUND ? wxString() : result.outName.Left(slash + 1);
    // Example: "a/b/photo.png" splits into "a/b/" and "photo.png".
    const wxString file = slash == wxNOT_FOUND ? result.outName : result.outName.Mid(slash + 1);
    // A candidate is passed over when an earlier source has claimed it, when something exists at
    // its path, or when it is a protected source path. After the attempts from 2 to 999999 run
    // out, the result is false.
    for (int k = 2; k < 1000000; ++k) {
        const wxString name = folders + NumberedFileName(file, k);
        const wxString path = OutputPath(m_settings, name);
        if (m_claims.Find(name) != OutputClaims::npos || PathTaken(path) ||
            !m_protected.Find(path).empty())
            continue;
        result.outName = name;
        result.outputPath = path;
        return true;
    }
    return false;
}

bool BatchRules::Settle(std::size_t index, FileResult& result) {
    if (result.outName.empty() && !m_settings.nameTemplate.empty()) {
        wxString problem;
        // The expansion is repeated only to get its problem; a bad template fails this source
        // without converting it.
        BatchOutputName(m_settings, m_sources, index, nullptr, &problem);
        if (!problem.empty()) {
            result.status = FileResult::Status::Failed;
            result.messages.Add(problem);
            return true;
        }
    }
    if (SettledWithoutConverting(result, m_protected)) return true;
    const bool rename = m_settings.onConflict == ConflictPolicy::Rename;
    // The sources of other shards before this one have taken their names:
    // the run of the whole list would have written them first.
    const std::size_t step = m_settings.shardCount > 1 ? m_settings.shardCount : 1;
    if (step > 1) {
        // Names of other shards' sources with lower indices are claimed, once each across calls,
        // because m_nextOther remembers where the last call stopped.
        for (; m_nextOther < index; ++m_nextOther)
            if (m_nextOther % step != static_cast<std::size_t>(m_settings.shard - 1))
                m_claims.Claim(BatchOutputName(m_settings, m_sources, m_nextOther), m_nextOther);
        // The current index is skipped: its own claim comes from Taken once its result is known.
        m_nextOther = index + 1;
    }
    const std::size_t earlier = m_claims.Find(result.outName);
    // Under the rename policy, a clash with an earlier output or an existing path gives a new
    // name, which is then checked again by SettledWithoutConverting.
    if (rename && (earlier != OutputClaims::npos || PathTaken(result.outputPath))) {
        if (!Rename(result)) {
            result.status = FileResult::Status::Failed;
            result.messages.Add(wxString::Format(_("no free name was found beside '%s'"),
                                                 DisplayFileName(result.outputPath)));
            return true;
        }
        m_madeNames[index] = result.outName;
        return SettledWithoutConverting(result, m_protected);
    }
    // A late name is remembered because it cannot be recomputed without the conversion's facts.
    if (m_late) m_madeNames[index] = result.outName;
    // Without renaming, a clash with an earlier source's output skips this source, so that output
    // is never overwritten.
    if (earlier != OutputClaims::npos) {
        result.status = FileResult::Status::Skipped;
        const bool otherShard =
            step > 1 && earlier % step != static_cast<std::size_t>(m_settings.shard - 1);
        // TRANSLATORS: the third %s is empty or " (shard 2)".
        result.messages.Add(wxString::Format(
            _("not written: '%s' is the output of the earlier source '%s'%s, which is not "
              "replaced"),
            DisplayFileName(result.outputPath), DisplayFileName(m_sources.Path(earlier)),
            otherShard ? wxString::Format(_(" (shard %zu)"), earlier % step + 1) : wxString()));
        return true;
    }
    if (m_settings.onConflict == ConflictPolicy::Skip) {
        std::string bytes;
        struct stat info;
        // stat follows links, so a link to a regular file also keeps its target; a folder at the
        // path does not count and the file goes on to conversion.
        if (FileNameBytes(result.outputPath, bytes) && stat(bytes.c_str(), &info) == 0 &&
            S_ISREG(info.st_mode)) {
            result.status = FileResult::Status::Kept;
            return true;
        }
    }
    // False means the caller must convert and write.
    return false;
}

void BatchRules::Taken(std::size_t index, const FileResult& result) {
    // Only written or kept outputs claim their names; failed or skipped sources leave the name
    // free for later sources.
    if (result.status == FileResult::Status::Written || result.status == FileResult::Status::Kept)
        m_claims.Claim(result.outName, index);
}

bool MakeOutputFolders(const RunSettings& settings, const wxString& outputPath, wxString& error) {
    const wxString folder = FolderOf(outputPath);
    const wxString base = settings.outFolder;
    // Only the folders below the output folder are made; it exists already.
    if (folder.length() <= base.length() + 1 || !folder.StartsWith(base + "/")) return true;
    std::string bytes;
    if (!FileNameBytes(folder, bytes)) return true;  // the conversion reports the name
    std::string baseBytes;
    if (!FileNameBytes(base, baseBytes)) return true;
    std::size_t next = baseBytes.size();
    while (next != std::string::npos) {
        // Each pass extends the prefix to the next slash after the base. When no slash is left,
        // substr with npos takes the whole path, and the loop then ends.
        next = bytes.find('/', next + 1);
        const std::string part = bytes.substr(0, next);
        // EEXIST is accepted whatever kind of entry already exists; a file in the way makes the
        // later write fail instead.
        if (mkdir(part.c_str(), 0777) == 0 || errno == EEXIST) continue;
        error = wxString::Format(_("cannot create the folder '%s': %s"),
                                 DisplayFileName(FileNameFromBytes(part)),
                                 wxString::FromUTF8(std::strerror(errno)));
        return false;
    }
    return true;
}

FileResult ConvertThenName(FileResult result, std::size_t index, const RunSettings& settings,
                           SizeRule mode, const ImageFilters& filters, BatchRules& rules,
                           ConversionPlan::Output output) {
    // Probe and check runs both render without writing anything.
    const bool dryRun = output != ConversionPlan::Output::File;
    const bool late = NamesNeedConversion(settings);
    ConversionPlan plan = BatchPlan(settings, mode, result.sourcePath, result.outName);
    wxMemoryOutputStream encoded;
    bool rendered;
    if (output == ConversionPlan::Output::Probe) {
        rendered = RenderProbe(plan, result);
    } else if (dryRun) {
        rendered = RenderCheck(plan, filters, result);
    } else {
        rendered = RenderToMemory(plan, filters, result, encoded);
    }
    if (!rendered) {
        result.status = FileResult::Status::Failed;
        // A late name depends on the conversion, so a failed render leaves no name or path.
        if (late) result.outName = result.outputPath = wxString();  // no name could be made
        return result;
    }
    if (late) {
        const ConvertedFacts facts{result.dstWidth, result.dstHeight, result.dateTaken};
        // A naming failure, or a clash settled as skipped, kept or failed, ends the file here
        // before anything is written.
        if (!rules.NameConverted(index, facts, result) || rules.Settle(index, result))
            return result;
    }
    result.status = FileResult::Status::Written;
    if (dryRun) return result;
    wxString error;
    const wxStreamBuffer* buffer = encoded.GetOutputStreamBuffer();
    // The folders are made first, then the bytes encoded in memory are written through a temporary
    // file.
    if (!MakeOutputFolders(settings, result.outputPath, error) ||
        !WriteFileAtomically(result.outputPath, buffer->GetBufferStart(),
                             static_cast<std::size_t>(encoded.GetLength()), error)) {
        result.status = FileResult::Status::Failed;
        result.messages.Add(error);
    }
    return result;
}

void RecordResult(BatchSummary& summary, FileResult&& result, const BatchHooks& hooks,
                  std::size_t position, std::size_t total) {
    ++summary.done;
    switch (result.status) {
        case FileResult::Status::Written:
            ++summary.written;
            // "Warned" counts written files that carry messages; they are also counted in
            // "written".
            if (!result.messages.empty()) ++summary.warned;
            break;
        case FileResult::Status::Failed: ++summary.failed; break;
        case FileResult::Status::Skipped: ++summary.skipped; break;
        case FileResult::Status::Kept: ++summary.kept; break;
    }
    // Files written with warnings stay too: the window lists them after
    // the failures.
    const bool keep = hooks.keepEveryResult || !result.messages.empty() ||
                      (result.status != FileResult::Status::Written &&
                       result.status != FileResult::Status::Kept);
    if (keep) {
        // The hook sees the stored copy when the result is kept, and the local one otherwise.
        summary.results.push_back(std::move(result));
        if (hooks.fileDone) hooks.fileDone(position, total, summary.results.back());
    } else if (hooks.fileDone) {
        hooks.fileDone(position, total, result);
    }
}

BatchSummary RunBatch(wxArrayString sources, const RunSettings& settings,
                      const BatchHooks& hooks) {
    const SourceList list(sources);
    return RunBatch(list, settings, hooks);
}

BatchSummary RunBatch(const SourceList& sources, const RunSettings& settings,
                      const BatchHooks& hooks) {
    BatchSummary summary;
    // One set of filters serves every file in the run.
    const ImageFilters filters;
    const ShardSelection selection(sources.size(), settings);
    const std::size_t total = selection.size();
    std::size_t position = 0;
    try {
        const ProtectedPaths protectedSources(sources);
        BatchRules rules(sources, settings, protectedSources);
        const bool late = NamesNeedConversion(settings);
        for (; position < total; ++position) {
            const std::size_t index = selection.Index(position);
            // The size rule is asked for each file, so a change during the run applies from the
            // next file.
            const SizeRule mode = hooks.sizeRule ? hooks.sizeRule() : settings.sizeRule;
            const wxString source = sources.Path(index);
            FileResult result;
            result.sourcePath = source;
            result.outName = BatchOutputName(settings, sources, index);
            result.outputPath = OutputPath(settings, result.outName);
            wxString error;
            // Late naming converts first; otherwise Settle may finish the file without converting
            // it.
            if (late) {
                result = ConvertThenName(std::move(result), index, settings, mode, filters, rules,
                                         ConversionPlan::Output::File);
            } else if (!rules.Settle(index, result)) {
                if (MakeOutputFolders(settings, result.outputPath, error)) {
                    result = ConvertFile(source, result.outName, settings, mode, filters,
                                         protectedSources);
                } else {
                    result.status = FileResult::Status::Failed;
                    result.messages.Add(error);
                }
            }
            // Claiming right after each file lets later sources see its name.
            rules.Taken(index, result);
            RecordResult(summary, std::move(result), hooks, position, total);
            if (hooks.cancel && hooks.cancel->IsCancelled()) {
                // Cancelling during the last file still reports a complete run.
                summary.cancelled = position + 1 < total;
                break;
            }
        }
    } catch (...) {
        // The run ends here, but never silently: the reason is the caller's
        // to report.
        summary.aborted = true;
        // AbortReason is called inside the handler, as it requires; position is the file being
        // handled when the throw came from within the loop.
        summary.abortReason = AbortReason(sources, position < total ? selection.Index(position) : total);
    }
    return summary;
}

}  // namespace mivora

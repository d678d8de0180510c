#include "batch/ParallelBatch.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/intl.h>
#include <wx/log.h>

#include "batch/AtomicWrite.h"
#include "pipeline/ConversionPlan.h"
#include "pipeline/Converter.h"
#include "support/FileNames.h"
#include "pixels/ImageFilters.h"
#include "ipc/WorkerProtocol.h"

extern char** environ;

namespace mivora {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A worker told to stop (SIGTERM; it removes its temporary file and ends)
// is killed outright when it has not ended after this long.
constexpr milliseconds kTerminateGrace{2000};
// After this many workers in a row end before saying Hello, no more are
// started and the rest of the batch is converted in this process.
constexpr int kMaxStartFailures = 3;
// Longest single sleep in poll(), whatever else is due.
constexpr milliseconds kMaxPollWait{500};
// While a worker whose socket has ended is not reaped yet (it is in the
// middle of exiting), the batch looks again this often.
constexpr milliseconds kReapInterval{1};

// The bytes of a file name; empty when it has none.
std::string Bytes(const wxString& name) {
    std::string bytes;
    FileNameBytes(name, bytes);
    return bytes;
}

wxString Seconds(milliseconds duration) {
    return wxString::Format("%.1f s", static_cast<double>(duration.count()) / 1000.0);
}

// Logs a worker's records here at their own level; a fatal error, which
// would end this process, becomes an error.
void Relog(const std::vector<protocol::LogRecord>& records) {
    for (const protocol::LogRecord& record : records) {
        const wxLogLevel level = std::max<wxLogLevel>(record.level, wxLOG_Error);
        wxLogGeneric(level, "%s", record.text);
    }
}

// A worker as the scheduler sees it; the process itself is `process`'s.
struct Worker {
    std::unique_ptr<WorkerProcess> process;
    protocol::FrameReader reader;
    bool ready = false;  // Hello received, of our protocol version
    // The files it converts, in the order it answers them (the outputs of
    // one source); empty when idle.
    std::deque<std::size_t> jobs;
    Clock::time_point started;   // process start
    Clock::time_point deadline;  // of its job
    bool timedOut = false;       // stopped for the time limit
    bool stopping = false;       // SIGTERM sent
    Clock::time_point killAt;    // SIGKILL when still alive then
    bool retiring = false;       // takes no more jobs and ends by itself
    bool ended = false;          // end of stream seen; waiting to be reaped
    bool garbled = false;        // sent something that is not the protocol
    wxString refusal;            // why its Hello was refused, if it was
};

struct Job {
    enum class State { Waiting, Running, Done, Finished };
    State state = State::Waiting;
    std::size_t index = 0;  // in the whole list (names and serial numbers)
    std::size_t output = 0;  // which of the run's outputs of its source
    wxString outName, outputPath;
    SizeRule mode = SizeRule::Ratio;     // the size rule it must be computed with
    SizeRule runMode = SizeRule::Ratio;  // what it was sent with (Running, Done)
    // Dispatched only when its turn has come: its source was missing at the
    // start (an earlier file may create it), or it looks like it will be
    // skipped or fail without conversion.
    bool turnOnly = false;
    milliseconds timeLimit{0};
    std::uint64_t sourceBytes = 0;  // its size at the start: a guess at its cost
    protocol::ResultMessage reply;  // Done
};

class ParallelRun {
public:
    ParallelRun(const SourceList& sources, const std::vector<RunSettings>& outputs,
                const BatchHooks& hooks, const ParallelOptions& options, ParallelStats& stats);
    ~ParallelRun();
    ParallelRun(const ParallelRun&) = delete;
    ParallelRun& operator=(const ParallelRun&) = delete;

    // The loop of RunBatch; `index` follows the list index of the file being
    // worked on.
    void Run(BatchSummary& summary, std::size_t& index);

private:
    bool Cancelled() const { return m_hooks.cancel && m_hooks.cancel->IsCancelled(); }
    void SetMode(std::size_t turn, SizeRule mode);
    // The file's result, or false when the batch was stopped while waiting.
    bool Resolve(std::size_t turn, FileResult& result);
    FileResult TakeResult(std::size_t turn);
    void Pump(std::size_t turn);
    // Waits in poll() until `wake` at the latest for what the workers send,
    // and reads it.
    void PollWorkers(Clock::time_point wake);
    void Schedule(std::size_t turn);
    bool Dispatchable(std::size_t turn, std::size_t j) const;
    bool SpawnWorker(wxString& error);
    void StartInProcess(const wxString& reason);
    // Sends file j, with the other outputs of its source that can go now.
    void Send(Worker& worker, std::size_t turn, std::size_t j);
    void ReadFrom(Worker& worker);
    void Garbled(Worker& worker);
    void Handle(Worker& worker, const std::string& payload);
    void Stop(Worker& worker);
    // Workers whose socket has ended: reaped if they have exited, and then
    // removed with what their end means for their file.
    void ReapEnded();
    void Lose(std::size_t workerIndex);
    void DropTemp(Job& job);
    void Shutdown();
    FileResult Blank(std::size_t j) const;
    // The files of the run (positions in it) are held only from the one
    // whose turn it is to the end of the window after it: the state of a
    // million files would not be flat.
    void EnsureJobs(std::size_t turn);
    void ForgetBefore(std::size_t turn);
    Job& JobAt(std::size_t j) { return m_jobs[j - m_base]; }
    const Job& JobAt(std::size_t j) const { return m_jobs[j - m_base]; }
    Job* FindJob(std::size_t j) {
        return j >= m_base && j < m_base + m_jobs.size() ? &m_jobs[j - m_base] : nullptr;
    }

    // The files of the run: every output of each selected source, in turn.
    std::size_t Files() const { return m_selection.size() * m_outputs.size(); }
    const RunSettings& SettingsOf(const Job& job) const { return m_outputs[job.output]; }

    const SourceList& m_sources;
    const std::vector<RunSettings>& m_outputs;
    const ShardSelection m_selection;
    const BatchHooks& m_hooks;
    const ParallelOptions& m_options;
    ParallelStats& m_stats;
    ImageFilters m_filters;
    ProtectedPaths m_protected;
    std::deque<BatchRules> m_rules;  // an output's names, as those of a run of its own

    std::deque<Job> m_jobs;  // positions m_base, m_base + 1, ...
    std::size_t m_base = 0;
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::string m_workerExe;
    std::vector<std::string> m_workerArgs;
    std::vector<std::string> m_workerEnvironment;
    unsigned m_maxWorkers = 1;
    std::size_t m_window = 2;
    bool m_havePredicted = false;
    SizeRule m_predicted = SizeRule::Ratio;
    int m_startFailures = 0;
    wxString m_lastRefusal;  // why the last worker's Hello was refused
    bool m_inProcess = false;
    bool m_closing = false;
    std::vector<bool> m_late;  // by output: names made once each file is converted
    const bool m_dry;   // ParallelOptions::dryRun
    const ConversionPlan::Output m_dryOutput;  // a Check, or a Probe of headers only

    bool m_cancelRequested = false;
    Clock::time_point m_graceEnd, m_nextHook;
};

ParallelRun::ParallelRun(const SourceList& sources, const std::vector<RunSettings>& outputs,
                         const BatchHooks& hooks, const ParallelOptions& options,
                         ParallelStats& stats)
    : m_sources(sources),
      m_outputs(outputs),
      m_selection(sources.size(), outputs.front()),
      m_hooks(hooks),
      m_options(options),
      m_stats(stats),
      m_protected(sources),
      m_dry(options.dryRun),
      m_dryOutput(options.headersOnly ? ConversionPlan::Output::Probe
                                      : ConversionPlan::Output::Check) {
    for (const RunSettings& settings : m_outputs) {
        m_rules.emplace_back(sources, settings, m_protected);
        m_late.push_back(NamesNeedConversion(settings));
    }
    const std::size_t total = m_selection.size();
    unsigned jobs = options.jobs ? options.jobs : std::thread::hardware_concurrency();
    if (jobs == 0) jobs = 1;
    m_stats.jobs = jobs;
    m_maxWorkers = static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(total, 1)));
    // Finished files waiting for their turn are bounded: at most this many
    // files past the current one are started, so the output folder holds a
    // bounded number of temporary files. The room lets the other workers go
    // on with the small files after a large one while it converts (with 2 N
    // they ran out of work behind a single 5120 x 2880 photograph).
    m_window = 8 * static_cast<std::size_t>(m_maxWorkers) * m_outputs.size();

    // A batch of fewer files than jobs leaves cores without a worker: the
    // workers share them out for compressing their pictures.
    m_workerArgs = WorkerArguments(options.memoryLimitBytes, options.workerNice,
                                   std::max(1u, jobs / m_maxWorkers));
    m_workerEnvironment = WorkerEnvironment(environ);
    const wxString exe = options.workerPath.empty() ? FindWorkerExecutable() : options.workerPath;
    m_workerExe = Bytes(exe);
    if (total > 0 && m_workerExe.empty())
        StartInProcess(_("no worker program 'mivora-worker' was found"));
}

void ParallelRun::EnsureJobs(std::size_t turn) {
    const std::size_t end = std::min(Files(), turn + m_window);
    while (m_base + m_jobs.size() < end) {
        const std::size_t j = m_base + m_jobs.size();
        m_jobs.emplace_back();
        Job& job = m_jobs.back();
        job.index = m_selection.Index(j / m_outputs.size());
        job.output = j % m_outputs.size();
        const RunSettings& settings = SettingsOf(job);
        job.outName = BatchOutputName(settings, m_sources, job.index);
        job.outputPath = OutputPath(settings, job.outName);
        job.mode = m_havePredicted ? m_predicted : settings.sizeRule;
        const std::string source = m_sources.PathBytes(job.index);
        struct stat info;
        const bool exists = !source.empty() && stat(source.c_str(), &info) == 0;
        FileResult settled = Blank(j);
        job.turnOnly = !exists || SettledWithoutConverting(settled, m_protected);
        job.sourceBytes = exists ? static_cast<std::uint64_t>(info.st_size) : 0;
        const double mib = static_cast<double>(job.sourceBytes) / (1024.0 * 1024.0);
        job.timeLimit = m_options.fileTimeLimit +
                        milliseconds(static_cast<long long>(
                            static_cast<double>(m_options.timePerSourceMiB.count()) * mib));
    }
}

void ParallelRun::ForgetBefore(std::size_t turn) {
    // A file whose turn is over holds nothing more; a worker still busy
    // with it (its result was settled without it) finds it gone.
    while (!m_jobs.empty() && m_base < turn) {
        DropTemp(m_jobs.front());
        m_jobs.pop_front();
        ++m_base;
    }
}

ParallelRun::~ParallelRun() { Shutdown(); }

FileResult ParallelRun::Blank(std::size_t j) const {
    const Job& job = JobAt(j);
    FileResult result;
    result.sourcePath = m_sources.Path(job.index);
    result.outName = job.outName;
    result.outputPath = job.outputPath;
    return result;
}

void ParallelRun::Run(BatchSummary& summary, std::size_t& index) {
    const std::size_t total = Files();
    for (std::size_t turn = 0; turn < total; ++turn) {
        index = m_selection.Index(turn / m_outputs.size());
        ForgetBefore(turn);
        EnsureJobs(turn);
        // Without the hook each output keeps its own rule.
        if (m_hooks.sizeRule) SetMode(turn, m_hooks.sizeRule());
        FileResult result;
        if (!Resolve(turn, result)) {
            summary.cancelled = true;
            break;
        }
        m_rules[JobAt(turn).output].Taken(index, result);
        RecordResult(summary, std::move(result), m_hooks, turn, total);
        if (Cancelled() || m_cancelRequested) {
            summary.cancelled = turn + 1 < total;
            break;
        }
    }
}
void ParallelRun::SetMode(std::size_t turn, SizeRule mode) {
    if (m_havePredicted && mode == m_predicted) return;
    // The mode read for this file is the best guess for the files after it;
    // work already done with another mode is thrown away, work under way is
    // thrown away when it arrives.
    m_havePredicted = true;
    m_predicted = mode;
    for (std::size_t j = turn; j < m_base + m_jobs.size(); ++j) {
        Job& job = JobAt(j);
        job.mode = mode;
        if (job.state == Job::State::Done && job.runMode != mode) {
            DropTemp(job);
            job.state = Job::State::Waiting;
        }
    }
}

bool ParallelRun::Resolve(std::size_t turn, FileResult& result) {
    Job& job = JobAt(turn);
    // Settled here, decoding nothing: as ConvertFile would, with its words,
    // or by the rules of the batch.
    // A name made from the conversion is settled once the result is in.
    FileResult settled = Blank(turn);
    if (!m_late[job.output] && m_rules[job.output].Settle(job.index, settled)) {
        if (job.state == Job::State::Done) DropTemp(job);
        job.state = Job::State::Finished;  // a result still under way is thrown away
        result = std::move(settled);
        return true;
    }
    // The rename policy may have given it another name in the same folder;
    // the work sent already is as good for it.
    job.outName = settled.outName;
    job.outputPath = settled.outputPath;
    m_nextHook = Clock::now() + m_options.waitInterval;
    for (;;) {
        if (job.state == Job::State::Done && job.runMode == job.mode) {
            result = TakeResult(turn);
            return true;
        }
        if (m_cancelRequested && !m_options.finishFileOnCancel && Clock::now() >= m_graceEnd)
            return false;
        if (m_inProcess && job.state != Job::State::Running) {
            job.state = Job::State::Finished;
            if (m_late[job.output] || m_dry) {
                result = ConvertThenName(Blank(turn), job.index, SettingsOf(job), job.mode,
                                         m_filters, m_rules[job.output],
                                         m_dry ? m_dryOutput : ConversionPlan::Output::File);
                return true;
            }
            wxString error;
            if (!MakeOutputFolders(SettingsOf(job), job.outputPath, error)) {
                result = Blank(turn);
                result.messages.Add(error);
                return true;
            }
            result = ConvertFile(m_sources.Path(job.index), job.outName, SettingsOf(job), job.mode,
                                 m_filters, m_protected);
            return true;
        }
        Pump(turn);
    }
}

FileResult ParallelRun::TakeResult(std::size_t turn) {
    Job& job = JobAt(turn);
    job.state = Job::State::Finished;
    FileResult result = Blank(turn);
    const FileResult& reply = job.reply.result;
    result.status = reply.status;
    result.srcWidth = reply.srcWidth;
    result.srcHeight = reply.srcHeight;
    result.dstWidth = reply.dstWidth;
    result.dstHeight = reply.dstHeight;
    result.quality = reply.quality;
    result.shrunk = reply.shrunk;
    result.frames = reply.frames;
    result.messages = reply.messages;
    result.dateTaken = reply.dateTaken;
    // Whatever the worker's toolkit logged besides the file's own messages
    // is logged here, in list order, as this process's toolkit would have.
    Relog(job.reply.logs);
    if (m_late[job.output] && result.status == FileResult::Status::Written) {
        const ConvertedFacts facts{result.dstWidth, result.dstHeight, result.dateTaken};
        if (!m_rules[job.output].NameConverted(job.index, facts, result) ||
            m_rules[job.output].Settle(job.index, result)) {
            DropTemp(job);
            job.reply = protocol::ResultMessage();
            return result;
        }
    } else if (m_late[job.output]) {
        result.outName = result.outputPath = wxString();  // no name could be made
    }
    if (m_dry) {
        // Nothing was written: the worker only decoded, or looked at the header.
    } else if (result.status == FileResult::Status::Written) {
        wxString error;
        if (job.reply.tempPath.empty()) {
            result.status = FileResult::Status::Failed;
            result.messages.Add(_("the worker process reported no file"));
        } else if (!CommitFinishedFile(job.reply.tempPath, result.outputPath, error)) {
            unlink(job.reply.tempPath.c_str());
            result.status = FileResult::Status::Failed;
            result.messages.Add(error);
        }
    } else {
        DropTemp(job);
    }
    job.reply = protocol::ResultMessage();
    return result;
}

void ParallelRun::Pump(std::size_t turn) {
    Schedule(turn);
    if (m_workers.empty()) return;  // in-process from now on, or a retry of the spawn

    Clock::time_point now = Clock::now();
    Clock::time_point wake = now + kMaxPollWait;
    if (m_options.waiting) wake = std::min(wake, m_nextHook);
    if (m_cancelRequested && !m_options.finishFileOnCancel) wake = std::min(wake, m_graceEnd);
    for (const auto& worker : m_workers) {
        if (worker->ended) {
            wake = std::min(wake, now + kReapInterval);
            continue;
        }
        if (!worker->jobs.empty() && !worker->stopping) wake = std::min(wake, worker->deadline);
        if (worker->stopping) wake = std::min(wake, worker->killAt);
        if (!worker->ready) wake = std::min(wake, worker->started + kStartupLimit);
    }
    PollWorkers(wake);
    ReapEnded();

    now = Clock::now();
    for (const auto& worker : m_workers) {
        if (worker->ended) continue;
        if (worker->stopping) {
            if (now >= worker->killAt) worker->process->Kill();
        } else if (!worker->jobs.empty() && now >= worker->deadline) {
            worker->timedOut = true;
            Stop(*worker);
        } else if (!worker->ready && now >= worker->started + kStartupLimit) {
            Stop(*worker);
        }
    }

    if (m_options.waiting && now >= m_nextHook) {
        m_nextHook = now + m_options.waitInterval;
        m_options.waiting();
    }
    if (!m_cancelRequested && Cancelled()) {
        m_cancelRequested = true;
        m_graceEnd = Clock::now() + m_options.cancelGrace;
    }
}

void ParallelRun::PollWorkers(Clock::time_point wake) {
    std::vector<pollfd> fds;
    for (const auto& worker : m_workers)
        fds.push_back({worker->ended ? -1 : worker->process->Socket(), POLLIN, 0});
    const auto wait = std::chrono::duration_cast<milliseconds>(wake - Clock::now()).count();
    const int timeout = static_cast<int>(std::clamp<long long>(wait, 0, kMaxPollWait.count()));
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
        throw std::runtime_error(std::string("poll failed: ") + std::strerror(errno));
    // Results first, so that a file that finished in time is never taken
    // for one that ran out of time while this process was busy elsewhere.
    for (std::size_t k = 0; k < fds.size(); ++k)
        if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) ReadFrom(*m_workers[k]);
}

void ParallelRun::ReapEnded() {
    const Clock::time_point now = Clock::now();
    for (std::size_t k = m_workers.size(); k-- > 0;) {
        Worker& worker = *m_workers[k];
        if (!worker.ended) continue;
        // The socket has ended, so the process is ending. One told to stop
        // gets until its kill time to remove its file; any other is made
        // sure of at once, in case it only closed its socket.
        if (!worker.stopping || now >= worker.killAt) worker.process->Kill();
        if (worker.process->TryReap()) Lose(k);
    }
}

bool ParallelRun::Dispatchable(std::size_t turn, std::size_t j) const {
    const Job& job = JobAt(j);
    return job.state == Job::State::Waiting && (j == turn || (!job.turnOnly && j < turn + m_window));
}

void ParallelRun::Schedule(std::size_t turn) {
    if (m_inProcess) return;
    EnsureJobs(turn);
    // Idle workers take the file whose turn it is first, then those after it
    // in list order. The last files of a batch go largest first, so that no
    // worker is left converting a large file while the others have nothing
    // more to do.
    std::vector<std::size_t> ready;
    const std::size_t end = std::min(Files(), turn + m_window);
    for (std::size_t j = turn; j < end; ++j)
        if (Dispatchable(turn, j)) ready.push_back(j);
    if (m_maxWorkers > 1 && end == Files() && !ready.empty()) {
        const auto rest = ready.begin() + (ready.front() == turn ? 1 : 0);
        std::stable_sort(rest, ready.end(), [this](std::size_t a, std::size_t b) {
            return JobAt(a).sourceBytes > JobAt(b).sourceBytes;
        });
    }
    std::size_t next = 0;
    const auto skipTaken = [&] {
        // A file sent with another output of its source is under way.
        while (next < ready.size() && JobAt(ready[next]).state != Job::State::Waiting) ++next;
    };
    for (const auto& worker : m_workers) {
        if (!worker->ready || !worker->jobs.empty() || worker->stopping || worker->ended ||
            worker->retiring)
            continue;
        skipTaken();
        if (next == ready.size()) break;
        Send(*worker, turn, ready[next++]);
    }
    skipTaken();
    // Start workers for the files still waiting, up to the limit.
    std::size_t waiting = 0;
    for (std::size_t k = next; k < ready.size(); ++k)
        if (JobAt(ready[k]).state == Job::State::Waiting) ++waiting;
    // A retiring worker is replaced at once: it is only finishing its exit.
    std::size_t starting = 0, serving = 0;
    for (const auto& worker : m_workers) {
        if (worker->ended) continue;  // only waiting to be reaped
        if (!worker->ready && !worker->stopping) ++starting;
        if (!worker->retiring) ++serving;
    }
    while (waiting > starting && serving < m_maxWorkers) {
        wxString error;
        if (!SpawnWorker(error)) {
            if (m_workers.empty()) StartInProcess(error);
            return;
        }
        ++starting;
        ++serving;
    }
}

bool ParallelRun::SpawnWorker(wxString& error) {
    std::unique_ptr<WorkerProcess> process =
        WorkerProcess::Start(m_workerExe, m_workerArgs, m_workerEnvironment, error);
    if (!process) return false;
    auto worker = std::make_unique<Worker>();
    worker->process = std::move(process);
    worker->started = Clock::now();
    m_workers.push_back(std::move(worker));
    ++m_stats.workersStarted;
    return true;
}

void ParallelRun::StartInProcess(const wxString& reason) {
    if (m_inProcess) return;
    m_inProcess = true;
    m_stats.inProcess = true;
    wxLogWarning("%s; converting in this process, one file at a time, without the protection "
                 "of worker processes",
                 reason);
}

void ParallelRun::Send(Worker& worker, std::size_t turn, std::size_t j) {
    // The file and the other outputs of its source that can go now: the
    // worker decodes the source once for all of them, in a dry run as in the
    // real one (a dry run of headers decodes nothing, and each output reads
    // the header on its own).
    // Outputs that differ in what the decode itself reads (whether a damaged
    // file is taken as far as it decodes) go on their own.
    std::vector<std::size_t> files{j};
    const std::size_t first = j - j % m_outputs.size();
    const bool allowDamaged = SettingsOf(JobAt(j)).allowDamaged;
    const bool together = !m_dry || m_dryOutput == ConversionPlan::Output::Check;
    for (std::size_t k = first; together && k < first + m_outputs.size(); ++k)
        if (k != j && k >= m_base && k < m_base + m_jobs.size() && Dispatchable(turn, k) &&
            SettingsOf(JobAt(k)).allowDamaged == allowDamaged)
            files.push_back(k);
    protocol::JobMessage message;
    std::vector<std::size_t> sent;
    milliseconds limit{0};
    for (const std::size_t k : files) {
        Job& job = JobAt(k);
        wxString folderError;
        if (!m_dry && !MakeOutputFolders(SettingsOf(job), job.outputPath, folderError)) {
            // Settled here: the worker would have nowhere to write.
            job.reply = protocol::ResultMessage();
            job.reply.result.status = FileResult::Status::Failed;
            job.reply.result.messages.Add(folderError);
            job.state = Job::State::Done;
            job.runMode = job.mode;
            continue;
        }
        protocol::JobMessage output;
        output.id = k;
        output.plan =
            BatchPlan(SettingsOf(job), job.mode, m_sources.Path(job.index), job.outName);
        if (m_dry) output.plan.output = m_dryOutput;
        if (sent.empty())
            message = std::move(output);
        else
            message.more.push_back(std::move(output));
        sent.push_back(k);
        limit += job.timeLimit;
    }
    if (sent.empty()) return;
    wxString error;
    if (!protocol::SendFrame(worker.process->Socket(), protocol::Encode(message), error)) {
        // The worker has ended before it got the file; poll() will show its
        // end, and the file goes to another one.
        Stop(worker);
        return;
    }
    worker.deadline = Clock::now() + limit;
    for (const std::size_t k : sent) {
        Job& job = JobAt(k);
        worker.jobs.push_back(k);
        m_stats.sent.push_back(k);
        job.state = Job::State::Running;
        job.runMode = job.mode;
    }
}

void ParallelRun::ReadFrom(Worker& worker) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = recv(worker.process->Socket(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            worker.reader.Append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        worker.ended = true;  // end of stream, or an error that ends it
        break;
    }
    std::string payload;
    wxString error;
    while (!worker.garbled && worker.reader.Next(payload, error)) Handle(worker, payload);
    if (!error.empty()) Garbled(worker);
}

void ParallelRun::Garbled(Worker& worker) {
    // Out of step: nothing more from this worker can be trusted.
    if (worker.garbled) return;
    worker.garbled = true;
    worker.ended = true;
    worker.process->Kill();
}

void ParallelRun::Handle(Worker& worker, const std::string& payload) {
    protocol::MessageType type;
    if (!protocol::PeekType(payload, type)) {  // an empty frame: out of step
        Garbled(worker);
        return;
    }
    if (type == protocol::MessageType::Hello && !worker.ready) {
        protocol::HelloMessage hello;
        if (!protocol::Decode(payload, hello)) {
            Stop(worker);
            return;
        }
        const wxString problem =
            protocol::HelloProblem(hello, FileNameFromBytes(m_workerExe));
        if (!problem.empty()) {
            // Another program's worker: no restart will make it speak ours.
            worker.refusal = problem;
            m_startFailures = kMaxStartFailures;
            Stop(worker);
            return;
        }
        Relog(hello.logs);
        worker.ready = true;
        m_startFailures = 0;
        return;
    }
    protocol::ResultMessage reply;
    if (type != protocol::MessageType::Result || !protocol::Decode(payload, reply) ||
        worker.jobs.empty() || reply.id != static_cast<std::uint64_t>(worker.jobs.front())) {
        if (!reply.tempPath.empty()) unlink(reply.tempPath.c_str());
        Garbled(worker);
        return;
    }
    Job* job = FindJob(worker.jobs.front());
    worker.jobs.pop_front();
    worker.retiring = reply.retiring;
    if (job && !m_closing && job->state == Job::State::Running && job->runMode == job->mode) {
        job->reply = std::move(reply);
        job->state = Job::State::Done;
        return;
    }
    // Computed with a scale mode that no longer holds, or no longer wanted.
    if (!reply.tempPath.empty()) unlink(reply.tempPath.c_str());
    if (job && job->state == Job::State::Running) job->state = Job::State::Waiting;
}

void ParallelRun::Stop(Worker& worker) {
    if (worker.stopping) return;
    worker.stopping = true;
    worker.killAt = Clock::now() + kTerminateGrace;
    worker.process->Terminate();
}

void ParallelRun::Lose(std::size_t workerIndex) {
    std::unique_ptr<Worker> worker = std::move(m_workers[workerIndex]);
    m_workers.erase(m_workers.begin() + static_cast<std::ptrdiff_t>(workerIndex));
    const int status = worker->process->Status();
    m_stats.maxWorkerRssKiB = std::max<long>(m_stats.maxWorkerRssKiB, worker->process->MaxRssKiB());
    if (m_closing) return;
    if (!worker->ready) {
        ++m_startFailures;
        if (!worker->refusal.empty()) m_lastRefusal = worker->refusal;
    }
    if (worker->jobs.empty()) {
        if (m_startFailures >= kMaxStartFailures && m_workers.empty())
            StartInProcess(!m_lastRefusal.empty()
                               ? m_lastRefusal
                               : wxString::Format(_("the worker program '%s' ends before it is ready"),
                                                  DisplayFileName(FileNameFromBytes(m_workerExe))));
        return;
    }
    ++m_stats.workersLost;
    // Every file it had not answered yet ends with it.
    for (const std::size_t j : worker->jobs) {
        Job* found = FindJob(j);
        if (!found || found->state != Job::State::Running) continue;
        Job& job = *found;
        if (job.runMode != job.mode) {
            job.state = Job::State::Waiting;  // its result was not wanted anyway
            continue;
        }
        wxString reason;
        if (worker->garbled) {
            reason = _("the worker process converting it sent a message that cannot be read");
        } else if (worker->timedOut) {
            reason = wxString::Format(_("the conversion took longer than its time limit of %s and "
                                        "was stopped"),
                                      Seconds(job.timeLimit));
        } else {
            reason = WorkerEndReason(status);
        }
        job.reply = protocol::ResultMessage();
        job.reply.result.status = FileResult::Status::Failed;
        job.reply.result.messages.Add(reason);
        job.state = Job::State::Done;
    }
}

void ParallelRun::DropTemp(Job& job) {
    if (!job.reply.tempPath.empty()) unlink(job.reply.tempPath.c_str());
    job.reply.tempPath.clear();
}

void ParallelRun::Shutdown() {
    m_closing = true;
    // Busy workers are told to stop (they remove their temporary files);
    // idle ones see the end of their input and leave.
    const Clock::time_point killAt = Clock::now() + kTerminateGrace;
    for (const auto& worker : m_workers) {
        if (worker->ended) continue;
        if (!worker->jobs.empty() || !worker->ready) Stop(*worker);
        shutdown(worker->process->Socket(), SHUT_WR);
        worker->stopping = true;
        worker->killAt = std::min(worker->killAt, killAt);
    }
    // Read what they still send, to learn of files finished meanwhile (their
    // temporary files are removed), until every one has ended and been
    // reaped. This never blocks for long: the front end's waiting hook keeps
    // running, a worker still there at its kill time is killed, and one that
    // does not go even then is left to ReapAbandonedWorkers.
    const Clock::time_point giveUp = killAt + kTerminateGrace;
    Clock::time_point nextHook = Clock::now() + m_options.waitInterval;
    while (!m_workers.empty() && Clock::now() < giveUp) {
        Clock::time_point now = Clock::now();
        Clock::time_point wake = std::min(now + kMaxPollWait, giveUp);
        if (m_options.waiting) wake = std::min(wake, nextHook);
        for (const auto& worker : m_workers)
            wake = std::min(wake, worker->ended ? now + kReapInterval : worker->killAt);
        try {
            PollWorkers(wake);
        } catch (const std::exception&) {
            break;  // cannot wait: the rest are killed below
        }
        now = Clock::now();
        for (const auto& worker : m_workers)
            if (!worker->ended && now >= worker->killAt) worker->process->Kill();
        ReapEnded();
        if (m_options.waiting && now >= nextHook) {
            nextHook = now + m_options.waitInterval;
            try {
                m_options.waiting();
            } catch (...) {
                // The batch is ending anyway; whatever went wrong there is
                // the front end's.
            }
        }
    }
    for (const auto& worker : m_workers) {
        // What arrived before the end is still read, for its files.
        worker->process->ShutdownSocket();
        ReadFrom(*worker);
    }
    m_workers.clear();  // killed, and collected once they have ended
    // Finished files whose turn never came are removed: a cancel leaves no
    // trace.
    for (Job& job : m_jobs) DropTemp(job);
}

}  // namespace

BatchSummary RunParallelBatch(wxArrayString sources, const RunSettings& settings,
                              const BatchHooks& hooks, const ParallelOptions& options,
                              ParallelStats* stats) {
    const SourceList list(sources);
    sources.Clear();
    return RunParallelBatch(list, settings, hooks, options, stats);
}

BatchSummary RunParallelBatch(const SourceList& sources, const RunSettings& settings,
                              const BatchHooks& hooks, const ParallelOptions& options,
                              ParallelStats* stats) {
    return RunParallelBatch(sources, std::vector<RunSettings>{settings}, hooks, options, stats);
}

BatchSummary RunParallelBatch(const SourceList& sources, const std::vector<RunSettings>& outputs,
                              const BatchHooks& hooks, const ParallelOptions& options,
                              ParallelStats* stats) {
    BatchSummary summary;
    ParallelStats localStats;
    ParallelStats& counts = stats ? *stats : localStats;
    counts = ParallelStats();
    if (outputs.empty()) return summary;
    const ShardSelection selection(sources.size(), outputs.front());
    std::size_t index = selection.size() > 0 ? selection.Index(0) : sources.size();
    try {
        ParallelRun run(sources, outputs, hooks, options, counts);
        run.Run(summary, index);
    } catch (...) {
        // As in RunBatch: the run ends here, and the reason is the caller's
        // to report. The workers and temporary files are gone by now.
        summary.aborted = true;
        summary.abortReason = AbortReason(sources, index);
    }
    return summary;
}

}  // namespace mivora

// mivora-worker: converts the files a front end sends it, one at a time, in
// a process of its own, so that a decoder that crashes, hangs or runs out of
// memory takes down nothing but this process and fails nothing but its file.
// It is the only process that decodes outside data: batches and previews
// alike send their files here.
//
// Started by WorkerProcess::Start with the message socket on descriptor 3
// (see WorkerProtocol.h), standard input from /dev/null and standard output
// joined to standard error. Each Job carries the file's ConversionPlan. A
// File plan runs the same RenderToMemory as a one-at-a-time batch, writes the
// bytes to a temporary file in the plan's folder (created, written, flushed
// and closed, not renamed) and hands that file over in its Result, which the
// batch renames into place when the file's turn comes. A Pixels plan (a
// preview) sends the resized picture back in the Result; an Encoded plan (a
// preview of the result) is encoded as a File plan, in memory only, and its
// Result says the bytes' count and brings their picture. A Job with further
// outputs of its source decodes it once and answers each output in turn.
//
//   mivora-worker --memory-limit=BYTES --parent=PID [--nice=N] [--threads=N]
//
// --threads: how many threads one picture may be compressed with (PNG).
//
// The test build of the worker (mivora-worker-test, built with
// MIVORA_WORKER_TEST_HOOKS, never installed) also reads these environment
// variables: a source path that contains the text of
// MIVORA_WORKER_TEST_CRASH_ON makes the worker die of SIGSEGV, of
// MIVORA_WORKER_TEST_HANG_ON makes it wait forever, of
// MIVORA_WORKER_TEST_LOG_ON makes it log a warning outside the file's own
// messages, and MIVORA_WORKER_TEST_DELAY="text=ms[;text=ms...]" delays such
// a file. MIVORA_WORKER_TEST_GATE="text=FIFO[;text=FIFO...]" holds such a
// file at a gate the test opens: the worker appends the source's path as a
// line to FIFO.reached, then reads FIFO until the test closes its end (a
// FIFO the test has removed lets the file through at once), so a test waits
// for what it wants to see instead of a fixed time. MIVORA_WORKER_TEST_GARBLE_ON makes it answer such a file with an
// empty frame, and MIVORA_WORKER_TEST_PROTOCOL=N makes it say it speaks
// version N. MIVORA_WORKER_TEST_DECODES=FILE appends a line to FILE for
// every source decoded. It also decodes one test-only format with a planted
// out-of-bounds read (see PlantedOutOfBoundsHandler).
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "formats/ModernFormats.h"
#include "formats/PngWriter.h"
#include "support/AssertHandler.h"
#include "batch/AtomicWrite.h"
#include "pipeline/ConversionPlan.h"
#include "pipeline/ConversionSteps.h"
#include "batch/FileCommit.h"
#include "pipeline/Converter.h"
#include "support/FileNames.h"
#include "pixels/ImageFilters.h"
#include "support/Locale.h"
#include "support/Translations.h"
#include "ipc/WorkerProtocol.h"

namespace {

using namespace mivora;

constexpr int kSocket = 3;

// The temporary file this worker owns at the moment (created, not yet handed
// over), for the signal handler to remove. Changed only with the stop
// signals blocked, so a stop never finds it half-written.
char g_ownedTemp[PATH_MAX + 64];
volatile sig_atomic_t g_ownsTemp = 0;

const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

extern "C" void OnDeadlySignal(int sig) {
    if (g_ownsTemp) unlink(g_ownedTemp);
    // The handler was reset on entry (SA_RESETHAND): the signal, delivered
    // again once this returns, ends the process with its own name, which is
    // what the batch reports.
    raise(sig);
}

void InstallSignalHandlers() {
    // Room to run the handler after a stack overflow.
    static std::vector<char> altStack(64 * 1024);
    stack_t stack{};
    stack.ss_sp = altStack.data();
    stack.ss_size = altStack.size();
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = OnDeadlySignal;
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kStopSignals) sigaction(sig, &action, nullptr);
    for (int sig : kFatalSignals) sigaction(sig, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a vanished batch shows as a failed send
}

// Blocks the stop signals for its lifetime.
class StopSignalsBlocked {
public:
    StopSignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kStopSignals) sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &m_previous);
    }
    ~StopSignalsBlocked() { sigprocmask(SIG_SETMASK, &m_previous, nullptr); }

private:
    sigset_t m_previous;
};

// Call with the stop signals blocked.
bool Own(const std::string& path) {
    if (path.size() >= sizeof g_ownedTemp) return false;
    std::memcpy(g_ownedTemp, path.c_str(), path.size() + 1);
    g_ownsTemp = 1;
    return true;
}
void Disown() { g_ownsTemp = 0; }

// Keeps every log record made outside a file's own captured messages, to be
// sent with the next message, so that the batch can log it as its own.
class ForwardingLog : public wxLog {
public:
    std::vector<protocol::LogRecord> Take() { return std::move(m_records); }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
        if (level < wxLOG_Debug) m_records.push_back({static_cast<unsigned>(level), msg});
    }

private:
    std::vector<protocol::LogRecord> m_records;
};

#ifdef MIVORA_WORKER_TEST_HOOKS
bool PathContains(const char* variable, const std::string& path) {
    const char* text = std::getenv(variable);
    return text && *text && path.find(text) != std::string::npos;
}

// MIVORA_WORKER_TEST_DECODES: a line for each of `count` decodes.
void CountDecodes(unsigned long count) {
    const char* path = std::getenv("MIVORA_WORKER_TEST_DECODES");
    if (!path || !*path || count == 0) return;
    if (std::FILE* out = std::fopen(path, "a")) {
        for (unsigned long i = 0; i < count; ++i) std::fputs("decoded\n", out);
        std::fclose(out);
    }
}

// Calls `each(text, value)` for every "text=value" of a "text=value;..." list.
template <typename Each>
void ForEachEntry(const std::string& list, Each each) {
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        const std::string entry = list.substr(start, end - start);
        const std::size_t equals = entry.rfind('=');
        if (equals != std::string::npos && equals > 0)
            each(entry.substr(0, equals), entry.substr(equals + 1));
        start = end + 1;
    }
}

void WaitAtGate(const std::string& source, const std::string& fifo) {
    if (std::FILE* reached = std::fopen((fifo + ".reached").c_str(), "a")) {
        std::fprintf(reached, "%s\n", source.c_str());
        std::fclose(reached);
    }
    const int gate = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    if (gate < 0) return;  // removed: open
    char byte;
    ssize_t got;
    do got = read(gate, &byte, 1);
    while (got < 0 && errno == EINTR);
    close(gate);
}

void RunTestHooks(const std::string& source) {
    if (PathContains("MIVORA_WORKER_TEST_CRASH_ON", source)) raise(SIGSEGV);
    if (PathContains("MIVORA_WORKER_TEST_HANG_ON", source))
        for (;;) pause();
    if (PathContains("MIVORA_WORKER_TEST_LOG_ON", source))
        wxLogWarning("test warning from the worker for '%s'", FileNameFromBytes(source));
    if (const char* delays = std::getenv("MIVORA_WORKER_TEST_DELAY"))
        ForEachEntry(delays, [&](const std::string& text, const std::string& ms) {
            if (source.find(text) != std::string::npos)
                usleep(static_cast<useconds_t>(std::atol(ms.c_str())) * 1000);
        });
    if (const char* gates = std::getenv("MIVORA_WORKER_TEST_GATE"))
        ForEachEntry(gates, [&](const std::string& text, const std::string& fifo) {
            if (source.find(text) != std::string::npos) WaitAtGate(source, fifo);
        });
}

// A decoder with a planted fault, for the test that the sanitized workers
// catch what a release build does not: a file starting "MIVORA-OOB" decodes
// to a 4 x 4 picture whose pixels are read from a 16-byte buffer, 48 bytes
// of them from past its end. A release build delivers whatever lies there
// (silently, as the toolkit's BMP decoder once did with a lying palette);
// under AddressSanitizer the read ends the worker.
class PlantedOutOfBoundsHandler : public wxImageHandler {
public:
    PlantedOutOfBoundsHandler() {
        SetName("planted out-of-bounds test format");
        SetExtension("oob");
        SetType(wxBITMAP_TYPE_PICT);  // a type no handler has on this platform
    }
    bool LoadFile(wxImage* image, wxInputStream&, bool, int) override {
        auto palette = std::make_unique<unsigned char[]>(16);
        for (int i = 0; i < 16; ++i) palette[i] = static_cast<unsigned char>(i * 16);
        if (!image->Create(4, 4, false)) return false;
        const volatile unsigned char* from = palette.get();
        unsigned char* to = image->GetData();
        for (int i = 0; i < 4 * 4 * 3; ++i) to[i] = from[i];  // 48 bytes from a 16-byte buffer
        return true;
    }

protected:
    bool DoCanRead(wxInputStream& stream) override {
        char head[10] = {};
        return stream.Read(head, 10).LastRead() == 10 && std::memcmp(head, "MIVORA-OOB", 10) == 0;
    }
};
#endif

// Every file decodes into and scales through buffers of tens of megabytes.
// By default the allocator maps each of them fresh from the kernel and
// unmaps it again on release, so every file pays for faulting in and zeroing
// all of its pages again: about a third of the run time of a batch of
// photographs. Taken from the heap instead, and kept when released (up to
// kKeptFreeBytes of free memory at the top), the next file reuses the same
// pages. A large image's memory still goes back once it is released.
constexpr std::size_t kKeptFreeBytes = 256 * 1024 * 1024;

void KeepImageMemory() {
#ifdef __GLIBC__
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFreeBytes));
#endif
}

// After an unusually large file, free memory below the top of the heap (held
// there by something smaller allocated later) is handed back as well.
void ReleaseSpareMemory() {
#ifdef __GLIBC__
    if (mallinfo2().fordblks > kKeptFreeBytes) malloc_trim(0);
#endif
}

// Between two files a worker holds nothing but the toolkit's own tables, a
// few megabytes. More than this means a decoder leaked what it allocated for
// a file it gave up on (the toolkit's GIF decoder loses a damaged frame, up
// to hundreds of megabytes each), and left alone the leaks add up to the
// memory limit and fail a good file later on.
constexpr std::size_t kMostHeldBetweenFiles = 128 * 1024 * 1024;

bool HoldsLeakedMemory() {
#ifdef __GLIBC__
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd > kMostHeldBetweenFiles;
#else
    return false;
#endif
}

class Worker {
public:
    Worker(std::uint64_t memoryLimit, ForwardingLog& log) : m_memoryLimit(memoryLimit), m_log(log) {}

    // Serves the front end until it closes the socket; the process's exit code.
    int Serve() {
        protocol::HelloMessage hello;
        hello.pid = getpid();
        hello.logs = m_log.Take();
#ifdef MIVORA_WORKER_TEST_HOOKS
        if (const char* version = std::getenv("MIVORA_WORKER_TEST_PROTOCOL"))
            hello.version = static_cast<std::uint32_t>(std::atol(version));
#endif
        wxString error;
        if (!protocol::SendFrame(kSocket, protocol::Encode(hello), error)) return 1;
        std::string payload;
        while (protocol::ReceiveFrame(kSocket, payload, error)) {
            protocol::MessageType type;
            if (!protocol::PeekType(payload, type) || type != protocol::MessageType::Job) return 1;
            protocol::JobMessage job;
            std::uint32_t planVersion = 0;
            if (!protocol::Decode(payload, job, &planVersion)) {
                if (planVersion == kPlanVersion) return 1;  // garbled, not just another version
                if (!Refuse(job.id, planVersion)) return 1;
                continue;
            }
            if (!(job.more.empty() ? Convert(job) : ConvertEach(job))) return 1;
            if (m_retiring) return 0;
            ReleaseSpareMemory();
        }
        return error.empty() ? 0 : 1;
    }

private:
    // A plan of another version is not misread: its file fails with the reason.
    bool Refuse(std::uint64_t id, std::uint32_t planVersion) {
        protocol::ResultMessage reply;
        reply.id = id;
        reply.result.status = FileResult::Status::Failed;
        reply.result.messages.Add(wxString::Format(
            "the worker program reads conversion plans of version %u, not %u: it belongs to "
            "another installation of Mivora",
            kPlanVersion, planVersion));
        return Send(reply, nullptr);
    }

    // Converts one file and sends its Result; false when it cannot be sent.
    bool Convert(const protocol::JobMessage& job) {
        const ConversionPlan& plan = job.plan;
        protocol::ResultMessage reply;
        reply.id = job.id;
        FileResult& result = reply.result;
        result.sourcePath = plan.sourcePath;
        result.outName = plan.outName;

#ifdef MIVORA_WORKER_TEST_HOOKS
        std::string sourceBytes;
        FileNameBytes(plan.sourcePath, sourceBytes);
        RunTestHooks(sourceBytes);
        wxString garbleError;
        if (PathContains("MIVORA_WORKER_TEST_GARBLE_ON", sourceBytes))
            return protocol::SendFrame(kSocket, std::string(), garbleError);
#endif
        // Answered without a file: a preview, a dry run, a preview of the result.
        const bool noFile = plan.output != ConversionPlan::Output::File;
        // Released before the result is sent, which weighs what is left.
        auto encoded = std::make_unique<wxMemoryOutputStream>();
        bool rendered = false;
        try {
            rendered = Render(plan, m_filters, result, *encoded, reply.pixels);
        } catch (const std::bad_alloc&) {
            m_outOfMemory = true;
            result.messages.Add(
                m_memoryLimit == 0
                    ? wxString("out of memory")
                    : wxString::Format("out of memory: the conversion needs more than the "
                                       "limit of %llu MiB",
                                       static_cast<unsigned long long>(m_memoryLimit >> 20)));
        } catch (const std::exception& e) {
            result.messages.Add(wxString::FromUTF8(e.what()));
        } catch (...) {
            result.messages.Add("the conversion failed with an unknown exception");
        }
        if (!rendered || noFile) {
            encoded.reset();
            if (!rendered) reply.pixels = wxImage();
            result.status = rendered ? FileResult::Status::Written : FileResult::Status::Failed;
            return Send(reply, nullptr);
        }
        return Finish(reply, plan, encoded);
    }

    // Converts the outputs of one source, decoded once, and sends a Result
    // for each in order; false when one cannot be sent.
    bool ConvertEach(const protocol::JobMessage& job) {
        std::vector<ConversionPlan> plans{job.plan};
        std::vector<std::uint64_t> ids{job.id};
        for (const protocol::JobMessage& more : job.more) {
            plans.push_back(more.plan);
            ids.push_back(more.id);
        }
#ifdef MIVORA_WORKER_TEST_HOOKS
        std::string sourceBytes;
        FileNameBytes(job.plan.sourcePath, sourceBytes);
        RunTestHooks(sourceBytes);
#endif
        std::size_t answered = 0;
        bool sent = true;
        wxString failure;
        try {
            RenderEach(plans, m_filters,
                       [&](std::size_t i, bool rendered, FileResult& result,
                           std::unique_ptr<wxMemoryOutputStream>& encoded) {
                           protocol::ResultMessage reply;
                           reply.id = ids[i];
                           reply.result = std::move(result);
                           ++answered;
                           const bool last = answered == plans.size();
                           if (!rendered || plans[i].output != ConversionPlan::Output::File) {
                               // A dry run's output is answered without a file.
                               reply.result.status = rendered ? FileResult::Status::Written
                                                              : FileResult::Status::Failed;
                               sent = Send(reply, nullptr, last);
                           } else {
                               sent = Finish(reply, plans[i], encoded, last);
                           }
                           return sent;
                       });
        } catch (const std::bad_alloc&) {
            m_outOfMemory = true;
            failure = m_memoryLimit == 0
                          ? wxString("out of memory")
                          : wxString::Format("out of memory: the conversion needs more than the "
                                             "limit of %llu MiB",
                                             static_cast<unsigned long long>(m_memoryLimit >> 20));
        } catch (const std::exception& e) {
            failure = wxString::FromUTF8(e.what());
        } catch (...) {
            failure = "the conversion failed with an unknown exception";
        }
        // The outputs not answered when the conversion stopped fail with it.
        for (; sent && answered < plans.size(); ++answered) {
            protocol::ResultMessage reply;
            reply.id = ids[answered];
            reply.result.sourcePath = plans[answered].sourcePath;
            reply.result.outName = plans[answered].outName;
            reply.result.status = FileResult::Status::Failed;
            reply.result.messages.Add(failure);
            sent = Send(reply, nullptr, answered + 1 == plans.size());
        }
        return sent;
    }

    // The encoded bytes of a File plan into a finished temporary file, sent
    // with its Result; false when the Result cannot be sent.
    bool Finish(protocol::ResultMessage& reply, const ConversionPlan& plan,
                std::unique_ptr<wxMemoryOutputStream>& encoded, bool last = true) {
        FileResult& result = reply.result;
        TempFile file;
        wxString error;
        bool written;
        {
            StopSignalsBlocked blocked;
            written = file.Create(plan.tempFolder, error) && Own(file.Path());
        }
        const wxStreamBuffer* buffer = encoded->GetOutputStreamBuffer();
        written = written &&
                  file.Write(buffer->GetBufferStart(),
                             static_cast<std::size_t>(encoded->GetLength()), error) &&
                  file.Finish(error);
        encoded.reset();
        if (!written) {
            {
                StopSignalsBlocked blocked;
                file.Discard();
                Disown();
            }
            result.status = FileResult::Status::Failed;
            if (error.empty()) error = "the temporary file's name is too long";
            result.messages.Add(error);
            return Send(reply, nullptr, last);
        }
        ApplyKeptTime(file.Path(), result);  // a rename keeps it
        result.status = FileResult::Status::Written;
        return Send(reply, &file, last);
    }

    // Sends the Result. A finished `file` goes with it: from the moment it is
    // sent it belongs to the batch; if it cannot be sent it is removed.
    // `last`: the last Result of its Job.
    bool Send(protocol::ResultMessage& reply, TempFile* file, bool last = true) {
        reply.logs = m_log.Take();
        // After running out of memory the toolkit's state is not worth
        // trusting, and leaked memory is only given back by ending: the
        // worker ends after this file (the last output of its Job), and the
        // batch starts a fresh one.
        m_retiring = last && (m_outOfMemory || HoldsLeakedMemory());
        reply.retiring = m_retiring;
#ifdef MIVORA_WORKER_TEST_HOOKS
        // Counted before the batch can see the result (and end).
        CountDecodes(SourceDecodes() - m_decodesCounted);
        m_decodesCounted = SourceDecodes();
#endif
        wxString error;
        StopSignalsBlocked blocked;
        if (!file) return protocol::SendFrame(kSocket, protocol::Encode(reply), error);
        // From here the file outlives `file`: it is the batch's once the
        // result is sent, and removed here if that fails (stop signals wait
        // until then).
        reply.tempPath = file->Release();
        Disown();
        if (protocol::SendFrame(kSocket, protocol::Encode(reply), error)) return true;
        unlink(reply.tempPath.c_str());
        return false;
    }

    const std::uint64_t m_memoryLimit;
    ForwardingLog& m_log;
    ImageFilters m_filters;
    bool m_outOfMemory = false;
    bool m_retiring = false;
    unsigned long m_decodesCounted = 0;  // the test hooks' count so far
};

bool ParseNumber(const char* text, unsigned long long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long long memoryLimit = 0, parent = 0, niceIncrement = 0, threads = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        bool ok = false;
        if (arg.rfind("--memory-limit=", 0) == 0)
            ok = ParseNumber(argv[i] + 15, memoryLimit);
        else if (arg.rfind("--parent=", 0) == 0)
            ok = ParseNumber(argv[i] + 9, parent);
        else if (arg.rfind("--nice=", 0) == 0)
            ok = ParseNumber(argv[i] + 7, niceIncrement) && niceIncrement <= 19;
        else if (arg.rfind("--threads=", 0) == 0)
            ok = ParseNumber(argv[i] + 10, threads) && threads >= 1 && threads <= 256;
        if (!ok) {
            std::fprintf(stderr, "mivora-worker: unknown argument '%s'\n", argv[i]);
            return 2;
        }
    }

    InstallSignalHandlers();
    KeepImageMemory();
    // Ends with the batch's process (SIGTERM, so the temporary file goes too).
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (parent != 0 && static_cast<unsigned long long>(getppid()) != parent) return 1;
    if (niceIncrement != 0) (void)nice(static_cast<int>(niceIncrement));  // on top of the batch's
    // A crash is reported by the batch; a core file of a hostile image helps no one.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
#if defined(__SANITIZE_ADDRESS__)
#define MIVORA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIVORA_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef MIVORA_ADDRESS_SANITIZER
    // AddressSanitizer reserves terabytes of shadow address space, which no
    // address-space limit leaves room for; such a build runs unlimited.
    memoryLimit = 0;
#endif
    if (memoryLimit != 0) {
        const rlimit limit{static_cast<rlim_t>(memoryLimit), static_cast<rlim_t>(memoryLimit)};
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            std::perror("mivora-worker: setrlimit(RLIMIT_AS)");
            return 2;
        }
    }

    EnsureUtf8Locale();
    wxInitializer initializer;
    if (!initializer.IsOk()) return 2;
    // The reasons a file fails are made here, in the user's language.
    UseTranslations();

    ForwardingLog log;
    delete wxLog::SetActiveTarget(&log);
    mivora::InitImageHandlers();
    mivora::SetPngThreads(static_cast<unsigned>(threads));
#ifdef MIVORA_WORKER_TEST_HOOKS
    wxImage::AddHandler(new PlantedOutOfBoundsHandler);
#endif
    InstallConversionAssertHandler();

    Worker worker(memoryLimit, log);
    const int status = worker.Serve();
    wxLog::SetActiveTarget(nullptr);
    return status;
}

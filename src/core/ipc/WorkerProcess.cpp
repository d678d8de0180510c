/*
 * Starts worker processes with posix_spawn and connects each to the front end by a socketpair
 * whose child end is descriptor 3. It builds the workers' arguments and environment, finds the
 * worker program, and collects ended workers. A WorkerProcess owns the pid and the parent's end of
 * the socket. Its destructor closes the socket and reaps without waiting, killing the worker when
 * needed. A pid it still cannot reap goes into a global list, which ReapAbandonedWorkers drains
 * without waiting; every TryReap also calls it. WorkerEndReason turns a wait status into a
 * message.
 */
#include "ipc/WorkerProcess.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/intl.h>
#include <wx/log.h>

#include "support/FileNames.h"

// Where an installation keeps the worker, from the folder of the programs.
#ifndef MIVORA_WORKER_FROM_BINDIR
#define MIVORA_WORKER_FROM_BINDIR "../libexec/mivora"
#endif

namespace mivora {

// A negative status, meaning unknown, gives the generic message.
wxString WorkerEndReason(int status) {
    if (status >= 0 && WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        if (sig == SIGKILL)
            return _("the worker process converting it was killed (SIGKILL), perhaps for lack of "
                     "memory");
        // sigabbrev_np gives the name without its "SIG" prefix, or null for an unknown number,
        // which is then shown as a number.
        const char* abbrev = sigabbrev_np(sig);
        const wxString name =
            abbrev ? wxString::Format("SIG%s", abbrev) : wxString::Format("signal %d", sig);
        return wxString::Format(_("the image decoder or encoder crashed (%s)"), name);
    }
    if (status >= 0 && WIFEXITED(status))
        return wxString::Format(_("the worker process converting it ended unexpectedly (exit "
                                  "status %d)"),
                                WEXITSTATUS(status));
    return _("the worker process converting it ended unexpectedly");
}

namespace {

// Guards g_abandoned, so Abandon and ReapAbandonedWorkers can run on different threads.
std::mutex g_abandonedMutex;
std::vector<pid_t> g_abandoned;

void Abandon(pid_t pid) {
    std::lock_guard<std::mutex> lock(g_abandonedMutex);
    g_abandoned.push_back(pid);
}

bool IsExecutableFile(const wxString& path) {
    std::string name;
    struct stat info;
    // True only for a regular file this process may execute.
    return FileNameBytes(path, name) && stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(name.c_str(), X_OK) == 0;
}

}  // namespace

// Copies the environment and asks glibc in the worker for huge pages in malloc. The first
// GLIBC_TUNABLES gets glibc.malloc.hugetlb=1 appended unless it already sets hugetlb; a later
// duplicate is copied unchanged. When the variable is absent, it is added.
std::vector<std::string> WorkerEnvironment(char** environment) {
    static const std::string kTunables = "GLIBC_TUNABLES=";
    static const std::string kHugePages = "glibc.malloc.hugetlb=1";
    std::vector<std::string> result;
    bool haveTunables = false;
    for (char** entry = environment; entry && *entry; ++entry) {
        std::string text = *entry;
        if (text.rfind(kTunables, 0) == 0 && !haveTunables) {
            haveTunables = true;
            if (text.find("glibc.malloc.hugetlb=") == std::string::npos)
                text += (text.size() > kTunables.size() ? ":" : "") + kHugePages;
        }
        result.push_back(std::move(text));
    }
    if (!haveTunables) result.push_back(kTunables + kHugePages);
    return result;
}

std::vector<std::string> WorkerArguments(std::uint64_t memoryLimitBytes, int niceIncrement,
                                         unsigned encodeThreads) {
    std::vector<std::string> args = {
        "--memory-limit=" + std::to_string(memoryLimitBytes),
        "--parent=" + std::to_string(static_cast<long long>(getpid())),
        "--nice=" + std::to_string(std::clamp(niceIncrement, 0, 19))};
    // One thread or none leaves out --threads.
    if (encodeThreads > 1) args.push_back("--threads=" + std::to_string(encodeThreads));
    return args;
}

wxString FindWorkerNextTo(const std::string& executable) {
    const std::size_t slash = executable.rfind('/');
    // A bare name without a folder cannot be placed, so the result is empty.
    if (slash == std::string::npos) return wxString();
    const std::string folder = executable.substr(0, slash + 1);
    // Beside the program (the build tree's desktop program, a copied folder),
    // then where an installation puts it, relative to the programs' folder.
    for (const std::string& place : {folder + "mivora-worker",
                                     folder + MIVORA_WORKER_FROM_BINDIR "/mivora-worker"}) {
        const wxString candidate = FileNameFromBytes(place);
        if (IsExecutableFile(candidate)) return candidate;
    }
#ifdef MIVORA_WORKER_BUILD_PATH
    // Programs built elsewhere in this build tree (mivora-batch, the tests);
    // an installed copy never reaches into a build tree.
    static const std::string tree = MIVORA_BUILD_TREE "/";
    // Only a program whose path lies under the build tree looks for the worker built there.
    if (executable.compare(0, tree.size(), tree) == 0) {
        const wxString built = FileNameFromBytes(MIVORA_WORKER_BUILD_PATH);
        if (IsExecutableFile(built)) return built;
    }
#endif
    return wxString();
}

wxString FindWorkerExecutable() {
    // A non-empty MIVORA_WORKER wins and is returned without checking that it exists.
    if (const char* path = std::getenv("MIVORA_WORKER"); path && *path)
        return FileNameFromBytes(path);
    char self[PATH_MAX + 1];
    // readlink writes no terminating zero, so only `length` bytes are used.
    const ssize_t length = readlink("/proc/self/exe", self, PATH_MAX);
    if (length <= 0) return wxString();
    return FindWorkerNextTo(std::string(self, static_cast<std::size_t>(length)));
}

std::size_t ReapAbandonedWorkers() {
    std::lock_guard<std::mutex> lock(g_abandonedMutex);
    // Walks backwards so that erasing an entry does not skip the next one. A pid that is reaped or
    // no longer a child (ECHILD) is dropped; the count of those still running is returned.
    for (std::size_t k = g_abandoned.size(); k-- > 0;) {
        const pid_t got = waitpid(g_abandoned[k], nullptr, WNOHANG);
        if (got == g_abandoned[k] || (got < 0 && errno == ECHILD))
            g_abandoned.erase(g_abandoned.begin() + static_cast<std::ptrdiff_t>(k));
    }
    return g_abandoned.size();
}

std::unique_ptr<WorkerProcess> WorkerProcess::Start(const std::string& exe,
                                                    const std::vector<std::string>& args,
                                                    const std::vector<std::string>& environment,
                                                    wxString& error) {
    int sv[2];
    // Close-on-exec on both ends keeps other spawned programs from inheriting them.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        error = wxString::Format("cannot create a socket: %s", wxSysErrorMsgStr(errno));
        return nullptr;
    }
    // The child's end is moved above the descriptors it is given, so that
    // duplicating it onto 3 always clears close-on-exec.
    const int childEnd = fcntl(sv[1], F_DUPFD_CLOEXEC, 10);
    close(sv[1]);
    if (childEnd < 0) {
        error = wxString::Format("cannot create a socket: %s", wxSysErrorMsgStr(errno));
        close(sv[0]);
        return nullptr;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Standard input comes from /dev/null. Standard output goes to the front end's stderr when
    // that is open, otherwise both go to /dev/null, so worker output never reaches the front end's
    // stdout.
    if (fcntl(2, F_GETFD) >= 0) {
        posix_spawn_file_actions_adddup2(&actions, 2, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, childEnd, 3);
    // The child keeps only descriptors 0 to 3.
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // An empty signal mask and default handling of every signal, so the worker inherits neither
    // blocked nor ignored signals.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // A worker whose front end dies is stopped by the system (see the
    // worker's PR_SET_PDEATHSIG).
    posix_spawnattr_setpgroup(&attributes, 0);
    // The attributes set above take effect only with these flags.
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> argStrings;
    argStrings.push_back(exe);
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& arg : argStrings) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // posix_spawn needs non-const char*, so the strings are copied into vectors that outlive the
    // call.
    std::vector<std::string> envStrings = environment;
    for (std::string& entry : envStrings) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent drops the child's end whatever happened, so the worker's exit shows up as end of
    // file on sv[0].
    close(childEnd);
    // posix_spawn returns its error number rather than setting errno.
    if (rc != 0) {
        error = wxString::Format("cannot start the worker program '%s': %s",
                                 DisplayFileName(FileNameFromBytes(exe)), wxSysErrorMsgStr(rc));
        close(sv[0]);
        return nullptr;
    }
    return std::unique_ptr<WorkerProcess>(new WorkerProcess(pid, sv[0]));
}

// Never blocks: both reaps use WNOHANG, and a worker that has not gone yet after SIGKILL is
// collected later from g_abandoned.
WorkerProcess::~WorkerProcess() {
    CloseSocket();
    if (!m_reaped && !TryReap()) {
        Kill();
        if (!TryReap()) Abandon(m_pid);
    }
}

void WorkerProcess::Terminate() {
    // Sent at most once and never after the reap, when the pid may belong to another process.
    if (m_terminated || m_reaped) return;
    m_terminated = true;
    kill(m_pid, SIGTERM);
}

void WorkerProcess::Kill() {
    if (m_killed || m_reaped) return;
    m_killed = true;
    kill(m_pid, SIGKILL);
}

void WorkerProcess::ShutdownSocket() {
    // Shutdown ends both directions but keeps the descriptor open.
    if (m_socket >= 0) shutdown(m_socket, SHUT_RDWR);
}

void WorkerProcess::CloseSocket() {
    if (m_socket >= 0) close(m_socket);
    m_socket = -1;
}

bool WorkerProcess::TryReap() {
    if (m_reaped) return true;
    ReapAbandonedWorkers();
    int status = 0;
    struct rusage usage {};
    pid_t got;
    // Retries only an interrupted call.
    do got = wait4(m_pid, &status, WNOHANG, &usage);
    while (got < 0 && errno == EINTR);
    // 0 means the worker is still running.
    if (got == 0) return false;
    // Any other result ends tracking: an error such as ECHILD counts as reaped with no known
    // status. On Linux, ru_maxrss is in KiB.
    m_reaped = true;
    if (got == m_pid) {
        m_status = status;
        m_maxRssKiB = usage.ru_maxrss;
    }  // else reaped by someone else: its end is unknown
    return true;
}

}  // namespace mivora

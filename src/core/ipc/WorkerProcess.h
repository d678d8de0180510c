// One worker process and what it takes to own one: starting it with its
// message socket, asking it to stop, ending it, and collecting its exit
// status, never by waiting: every call returns at once, so the thread that
// owns a worker (the window's, in the desktop program) is never held up by
// a child that is slow to end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include <wx/string.h>

namespace mivora {

// A worker that has not said Hello this long after its start is given up
// (by a batch and by the preview alike).
inline constexpr std::chrono::milliseconds kStartupLimit{20000};

// Why a worker ended while it held a file, from its wait status (-1 when it
// has not been collected): killed by SIGKILL (most often for lack of
// memory), crashed by another signal (named), or an exit status. One line,
// translated; the batch's report and the preview's both say it.
wxString WorkerEndReason(int status);

class WorkerProcess {
public:
    // Starts `exe` with `args` (argv[0] is `exe`) and `environment` (entries
    // "NAME=value"): the message socket on descriptor 3, standard input from
    // /dev/null, standard output joined to standard error (nothing a library
    // prints can reach the socket), no other descriptor of this process, a
    // clean signal mask and dispositions, and a process group of its own, so
    // that Ctrl-C at a terminal reaches only this process, which decides
    // what becomes of its workers. Null with a reason in `error` when it
    // cannot be started.
    static std::unique_ptr<WorkerProcess> Start(const std::string& exe,
                                                const std::vector<std::string>& args,
                                                const std::vector<std::string>& environment,
                                                wxString& error);

    // Closes the socket. A process not reaped yet is killed and handed to
    // ReapAbandonedWorkers, which collects it once it has ended.
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    // This process's end of the message socket (owned; -1 once closed).
    int Socket() const { return m_socket; }

    // SIGTERM, once: the worker removes its temporary file and ends.
    void Terminate();
    // SIGKILL, once.
    void Kill();
    bool Terminated() const { return m_terminated; }
    // Ends both directions of the socket: the worker sees the end of its
    // input, and a result it sends from now on fails on its side (it then
    // removes the file it made), while what it sent before can still be
    // read here.
    void ShutdownSocket();
    void CloseSocket();

    // Collects the exit status if the process has ended; never waits. True
    // once reaped.
    bool TryReap();
    bool Reaped() const { return m_reaped; }
    // The wait status (for WIFSIGNALED and friends); -1 when the process was
    // reaped by someone else and its end is unknown.
    int Status() const { return m_status; }
    // Peak resident size in KiB, once reaped.
    long MaxRssKiB() const { return m_maxRssKiB; }

private:
    WorkerProcess(pid_t pid, int socket) : m_pid(pid), m_socket(socket) {}

    pid_t m_pid;
    int m_socket;
    bool m_terminated = false, m_killed = false, m_reaped = false;
    int m_status = -1;
    long m_maxRssKiB = 0;
};

// The worker program: $MIVORA_WORKER when set; else FindWorkerNextTo the
// running executable. Empty when none exists.
wxString FindWorkerExecutable();

// The worker for the program at `executable` (an absolute path): the
// "mivora-worker" beside it; else the installed one, in libexec/mivora/ of
// the prefix whose bin/ holds it (../libexec/mivora/mivora-worker); else,
// for a program inside the build tree this library was built in, that
// tree's worker. Empty when none of these is an executable file.
wxString FindWorkerNextTo(const std::string& executable);

// `environment` (a null-terminated array like environ) as a worker gets it:
// the C library is told to back the worker's heap with transparent huge
// pages where the system allows them (GLIBC_TUNABLES, read when a program
// starts; a hugetlb setting of the user's own is kept, other tunables too).
// A worker's images are tens of megabytes each: with 4 KiB pages every file
// takes tens of thousands of page faults, and two workers faulting at once
// slow each other down.
std::vector<std::string> WorkerEnvironment(char** environment);

// The arguments a worker is started with: its address-space limit (0: none),
// this process as its parent, the nice increment (clamped to 0 ... 19) and
// the threads it may compress one picture with (more than 1 when its batch
// leaves cores without a worker of their own).
std::vector<std::string> WorkerArguments(std::uint64_t memoryLimitBytes, int niceIncrement,
                                         unsigned encodeThreads = 1);

// Collects, without waiting, workers given up before they had ended (see
// ~WorkerProcess); every WorkerProcess call that reaps runs it too, so none
// is left a zombie for long. Returns how many are still to be collected.
std::size_t ReapAbandonedWorkers();

}  // namespace mivora

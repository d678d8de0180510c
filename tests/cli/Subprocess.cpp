/*
 * Starts a program as a child with posix_spawn, with standard output on a pipe and standard error
 * on a pipe or pseudo-terminal, and gathers both into a ProcessResult. The constructor sets up the
 * descriptors and spawns the child. Pump is the one reader: WaitForStderr uses it to wait for
 * text, and Finish uses it to drain both streams until they close before reaping the child. m_pid,
 * m_outFd and m_errFd are set to -1 once released, so the destructor does not kill, reap or close
 * anything twice. Signal fits between WaitForStderr and Finish.
 */
#include "Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

// The parent's environment, which ChildEnvironment copies entry by entry.
extern char** environ;

namespace mivora::test {

namespace {

// Entries are matched by the text before '='. With PATH=/bin inherited and {PATH, /x} in
// options.env, the child gets only PATH=/x, placed after the inherited entries.
std::vector<std::string> ChildEnvironment(const ProcessOptions& options) {
    std::vector<std::string> env;
    auto overridden = [&options](const std::string& entry) {
        // An entry with no '=' gives npos, so its whole text is taken as the name.
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY") return true;
        for (const auto& [key, value] : options.env)
            if (key == name) return true;
        return false;
    };
    for (char** entry = environ; *entry; ++entry)
        if (!overridden(*entry)) env.emplace_back(*entry);
    for (const auto& [key, value] : options.env) env.push_back(key + "=" + value);
    return env;
}

// The pointers point into `strings`, so that vector must outlive them and must not grow.
// posix_spawn needs the trailing nullptr to end argv and envp.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

// The bytes are taken by length, in the file-name encoding, so they match what the program sees in
// argv.
std::string ArgBytes(const wxString& text) {
    const wxCharBuffer bytes = text.fn_str();
    return std::string(bytes.data(), bytes.length());
}

Subprocess::Subprocess(const std::string& program, const std::vector<std::string>& args,
                       const ProcessOptions& options) {
    // Close-on-exec keeps the parent's own ends out of the child. The dup2 copies onto descriptors
    // 1 and 2 do not carry that flag.
    int outPipe[2], errPipe[2] = {-1, -1};
    if (pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    int childErr = -1;
    if (options.terminalColumns > 0) {
        struct winsize size = {};
        // The column count is the only size the caller chooses; the 24 rows are fixed.
        size.ws_row = 24;
        size.ws_col = static_cast<unsigned short>(options.terminalColumns);
        int master = -1, slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0)
            throw std::runtime_error("openpty failed");
        // Raw, so the terminal passes the bytes on as written (no "\n" to
        // "\r\n" translation).
        struct termios mode;
        tcgetattr(slave, &mode);
        cfmakeraw(&mode);
        tcsetattr(slave, TCSANOW, &mode);
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        // The parent reads the master side, and the slave side becomes the child's standard error.
        m_errFd = master;
        childErr = slave;
    } else {
        if (pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        m_errFd = errPipe[0];
        childErr = errPipe[1];
    }
    m_outFd = outPipe[0];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens its standard input itself, so the parent holds no descriptor for it.
    const std::string input = options.stdinFile.empty() ? "/dev/null" : options.stdinFile;
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childErr, STDERR_FILENO);
    // The child starts with the default action for the signals the test
    // sends, whatever the test runner set up.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    // These signals are reset to their default action and the mask is emptied, so none of them is
    // ignored or blocked in the child.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // argv[0] is the program path as given. posix_spawn does not search PATH.
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = ChildEnvironment(options);
    std::vector<char*> argvPointers = Pointers(argv), envPointers = Pointers(env);
    const int error = posix_spawn(&m_pid, program.c_str(), &actions, &attributes,
                                  argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent closes its copies of the child's ends, so a read returns end of output once the
    // child closes them.
    close(outPipe[1]);
    close(childErr);
    if (error != 0) {
        m_pid = -1;
        // posix_spawn returns the error number instead of setting errno.
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
    }
}

// A child still running is killed and reaped, so no zombie is left.
Subprocess::~Subprocess() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_outFd >= 0) close(m_outFd);
    if (m_errFd >= 0) close(m_errFd);
}

bool Subprocess::Pump(int timeoutMs) {
    // poll ignores an entry whose descriptor is negative, so a stream that has already closed
    // stays in the array harmlessly.
    struct pollfd fds[2] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}};
    if (m_outFd < 0 && m_errFd < 0) return false;
    const int ready = poll(fds, 2, timeoutMs);
    // An interrupted poll counts as a round in which nothing was ready.
    if (ready < 0 && errno != EINTR) return false;
    int* fdOf[2] = {&m_outFd, &m_errFd};
    std::string* sink[2] = {&m_result.out, &m_result.err};
    for (int i = 0; i < 2; ++i) {
        // Hang-up and error are included so that a closed end is read, gives 0 or an error, and is
        // then closed.
        if (*fdOf[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[4096];
        const ssize_t got = read(*fdOf[i], buffer, sizeof buffer);
        if (got > 0) {
            sink[i]->append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            // End of output; a terminal's master side reports EIO instead.
            close(*fdOf[i]);
            *fdOf[i] = -1;
        }
    }
    return m_outFd >= 0 || m_errFd >= 0;
}

// The deadline is fixed once, and each Pump waits only for the time that is left.
bool Subprocess::WaitForStderr(const std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_result.err.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // The loop stops on timeout, or when both streams have closed and no more text can come.
        if (left <= 0 || !Pump(static_cast<int>(left))) break;
    }
    return m_result.err.find(text) != std::string::npos;
}

void Subprocess::Signal(int signal) {
    if (m_pid > 0) kill(m_pid, signal);
}

ProcessResult Subprocess::Finish() {
    // A child that hangs is killed after two minutes, so the test fails
    // instead of waiting for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // One-second slices let the deadline be checked while the child is silent. After the kill, its
    // streams close and Pump returns false.
    while (Pump(1000))
        if (std::chrono::steady_clock::now() > deadline && m_pid > 0) kill(m_pid, SIGKILL);
    if (m_pid > 0) {
        int status = 0;
        // waitpid is retried only when interrupted.
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        // exit(1) gives exited true, exitCode 1, signal 0. A SIGKILL gives exited false, exitCode
        // -1, signal 9.
        m_result.exited = WIFEXITED(status);
        m_result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return m_result;
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
    Subprocess process(program, args, options);
    // After Finish, m_pid and both descriptors are -1, so the destructor has nothing left to do.
    return process.Finish();
}

}  // namespace mivora::test

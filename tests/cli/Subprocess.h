// Runs a program as a child process, the way a shell or script would: its
// arguments as bytes, an environment of the test's choosing, standard output
// and standard error captured (standard error optionally on a terminal), and
// signals sent to it while it runs.
#pragma once

#include <sys/types.h>
#include <wx/string.h>

#include <string>
#include <utility>
#include <vector>

namespace mivora::test {

struct ProcessOptions {
    // Variables set (or replaced) in the child's environment, on top of the
    // test's own environment without DISPLAY and WAYLAND_DISPLAY.
    std::vector<std::pair<std::string, std::string>> env;
    // Standard error on a pseudo-terminal of this many columns (0: a pipe).
    int terminalColumns = 0;
    // The file the child reads as standard input (empty: /dev/null).
    std::string stdinFile;
};

struct ProcessResult {
    bool exited = false;  // ended by exit(); exitCode is valid
    int exitCode = -1;
    int signal = 0;  // the signal that ended it, if one did
    std::string out, err;
};

class Subprocess {
public:
    Subprocess(const std::string& program, const std::vector<std::string>& args,
               const ProcessOptions& options = ProcessOptions());
    ~Subprocess();
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    // Reads the child's output until its standard error holds `text`, or it
    // closes its output, or `timeoutMs` passes; true when the text arrived.
    bool WaitForStderr(const std::string& text, int timeoutMs = 20000);
    void Signal(int signal);
    // Reads everything that is left and waits for the child to end.
    ProcessResult Finish();

private:
    // Reads what is available within `timeoutMs`; false once both are closed.
    bool Pump(int timeoutMs);

    pid_t m_pid = -1;
    int m_outFd = -1, m_errFd = -1;
    ProcessResult m_result;
};

// Runs `program` with `args` to its end.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = ProcessOptions());

// A path or text as the bytes a program receives in argv.
std::string ArgBytes(const wxString& text);

}  // namespace mivora::test

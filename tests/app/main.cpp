// Test entry for the GUI tests: one application object; the cases run inside
// the real main loop, started from its first idle time. Toolkit assertions
// become test failures, and a watchdog ends the program if one case hangs
// (for example behind a dialog nobody answers).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <csignal>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/image.h>
#include <wx/wx.h>

#include "RunInEventLoop.h"
#include "support/AssertHandler.h"
#include "support/Locale.h"
#include "TestHelpers.h"

namespace {

constexpr int kCaseTimeLimitSeconds = 120;

std::atomic<long long> g_deadline{0};
std::atomic<bool> g_finished{false};
char g_currentCase[512] = "(start-up)";

long long NowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
}

class WatchdogListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& info) override {
        std::snprintf(g_currentCase, sizeof g_currentCase, "%s.%s", info.test_suite_name(), info.name());
        g_deadline = NowSeconds() + kCaseTimeLimitSeconds;
    }
};

void Watchdog() {
    while (!g_finished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const long long deadline = g_deadline;
        if (deadline != 0 && NowSeconds() > deadline) {
            std::fprintf(stderr, "\nwatchdog: %s ran past %d s; stopping the test program\n",
                         g_currentCase, kCaseTimeLimitSeconds);
            // What this program's children were doing, for the log.
            std::fflush(stderr);
            std::system("ps -eo pid,ppid,stat,etime,wchan:20,args --forest | "
                        "grep -E 'app_tests|mivora' | grep -v grep >&2");
            _exit(3);
        }
    }
}

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    if (mivora::IsHarmlessToolkitAssertion(file, msg)) return;
    ADD_FAILURE_AT(file.utf8_str(), line)
        << "toolkit assertion in " << func.utf8_str() << ": " << cond.utf8_str() << " "
        << msg.utf8_str();
}

// True when a window manager runs on the display (it names itself on the
// root window).
bool WindowManagerRunning() {
    FILE* out = popen("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null", "r");
    if (!out) return false;
    char line[256] = "";
    const bool named =
        fgets(line, sizeof line, out) && std::string(line).find("window id") != std::string::npos;
    pclose(out);
    return named;
}

// The windows are tested under a window manager, as a desktop shows them:
// its frame changes the sizes the toolkit gives a window that cannot be
// resized. Openbox is started when the display has none (an Xvfb of its
// own), outside this program's children (the tests count those: no worker
// may be left); its process id, or 0 when none was started.
pid_t StartWindowManager() {
    if (!std::getenv("DISPLAY") || WindowManagerRunning()) return 0;
    int ends[2];
    if (pipe(ends) != 0) return 0;
    const pid_t middle = fork();
    if (middle == 0) {
        close(ends[0]);
        const pid_t manager = fork();
        if (manager == 0) {
            setsid();
            if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        const ssize_t written = write(ends[1], &manager, sizeof manager);
        _exit(written == sizeof manager ? 0 : 1);
    }
    close(ends[1]);
    pid_t manager = 0;
    if (middle < 0 || read(ends[0], &manager, sizeof manager) != sizeof manager) manager = 0;
    close(ends[0]);
    if (middle > 0) waitpid(middle, nullptr, 0);
    for (int i = 0; manager > 0 && i < 200 && !WindowManagerRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (manager <= 0 || !WindowManagerRunning()) {
        std::fprintf(stderr, "note: no window manager (openbox) could be started; the windows "
                             "are tested without one\n");
        if (manager > 0) kill(manager, SIGTERM);
        return 0;
    }
    return manager;
}

// The cases, with toolkit assertions counted as failures.
int RunCases() {
    wxSetAssertHandler(FailOnAssert);
    return RUN_ALL_TESTS();
}

}  // namespace

int main(int argc, char** argv) {
    mivora::EnsureUtf8Locale();
    // The windows remember their settings: in a folder of this run's own,
    // never the user's (each case starts from the defaults, see FrameTest).
    char configHome[] = "/tmp/mivora-app-tests-config-XXXXXX";
    if (!mkdtemp(configHome)) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv("XDG_CONFIG_HOME", configHome, 1);
    mivora::test::UseTestWorker();
    const pid_t windowManager = StartWindowManager();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new WatchdogListener);
    g_deadline = NowSeconds() + kCaseTimeLimitSeconds;
    std::thread watchdog(Watchdog);
    wxApp::SetInstance(new RunInEventLoopApp(RunCases));
    const int result = wxEntry(argc, argv);
    g_finished = true;
    watchdog.join();
    if (windowManager > 0) kill(windowManager, SIGTERM);
    std::system((std::string("rm -rf '") + configHome + "'").c_str());
    return result;
}

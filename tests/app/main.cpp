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

#include <gtest/gtest.h>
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
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new WatchdogListener);
    g_deadline = NowSeconds() + kCaseTimeLimitSeconds;
    std::thread watchdog(Watchdog);
    wxApp::SetInstance(new RunInEventLoopApp(RunCases));
    const int result = wxEntry(argc, argv);
    g_finished = true;
    watchdog.join();
    std::system((std::string("rm -rf '") + configHome + "'").c_str());
    return result;
}

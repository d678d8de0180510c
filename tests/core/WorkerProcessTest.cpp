// Owning worker processes without ever waiting on one, previews decoded in
// a worker, and workers that are not what the front end expects: another
// protocol version, a garbled frame, the shipped program's missing hooks.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/image.h>

#include "batch/Batch.h"
#include "ImageCompare.h"
#include "support/LogCapture.h"
#include "batch/ParallelBatch.h"
#include "ipc/PreviewWorker.h"
#include "TempDir.h"
#include "TestHelpers.h"
#include "WorkerGate.h"
#include "ipc/WorkerProcess.h"

extern char** environ;

namespace mivora {
namespace {

using Clock = std::chrono::steady_clock;
using test::MakePatternImage;
using test::ScopedEnv;
using test::TempDir;

wxString All(const wxArrayString& texts) {
    wxString all;
    for (const wxString& text : texts) all += text + " ";
    return all;
}

std::unique_ptr<WorkerProcess> Shell(const std::string& script) {
    wxString error;
    auto process = WorkerProcess::Start("/bin/sh", {"-c", script}, {"PATH=/usr/bin:/bin"}, error);
    EXPECT_TRUE(process) << error;
    return process;
}

// Waits, a millisecond at a time, until `done` holds or 20 s have passed.
template <typename Done>
bool Eventually(Done done) {
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(WorkerProcessTest, TheSocketIsDescriptor3AndTheEndIsCollectedWithoutWaiting) {
    auto process = Shell("echo ready >&3; exit 7");
    ASSERT_TRUE(process);
    char buffer[16] = {};
    ASSERT_EQ(read(process->Socket(), buffer, sizeof buffer), 6);
    EXPECT_STREQ(buffer, "ready\n");
    ASSERT_TRUE(Eventually([&] { return process->TryReap(); }));
    ASSERT_TRUE(WIFEXITED(process->Status()));
    EXPECT_EQ(WEXITSTATUS(process->Status()), 7);
}

// A child that ignores SIGTERM and never ends is not waited for: every call
// returns at once, and the one given up is collected later, killed.
TEST(WorkerProcessTest, AChildThatWillNotEndIsNeverWaitedFor) {
    {
        auto process = Shell("trap '' TERM; echo ready >&3; while :; do sleep 1; done");
        ASSERT_TRUE(process);
        char buffer[8];
        ASSERT_GT(read(process->Socket(), buffer, sizeof buffer), 0);  // the trap is set
        process->Terminate();
        EXPECT_FALSE(process->TryReap());
    }  // killed and handed over, not waited for
    EXPECT_TRUE(Eventually([] {
        ReapAbandonedWorkers();
        return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
    }));
}

class PreviewWorkerTest : public ::testing::Test {
protected:
    // Polls, as the window's timer does, until the preview is settled.
    bool Settle(PreviewWorker& preview, wxImage& pixels, wxArrayString& reasons) {
        return Eventually([&] { return preview.Poll(pixels, reasons); });
    }
    TempDir dir;
};

TEST_F(PreviewWorkerTest, GoodFilesComeBackScaledAndBadOnesWithTheirReason) {
    const wxString good = dir.WriteImage("good.png", MakePatternImage(400, 400));
    mkfifo(dir.File("pipe.png").fn_str(), 0600);
    struct Case {
        const char* what;
        wxString path;
        const char* reason;  // nullptr: a picture
    };
    ScopedEnv crash("MIVORA_WORKER_TEST_CRASH_ON", "crash");
    const Case cases[] = {
        {"good", good, nullptr},
        {"not an image", dir.WriteFile("text.png", "hello"), "no image format"},
        {"a FIFO", dir.File("pipe.png"), "named pipe"},
        {"a crash", dir.WriteImage("crash.png", MakePatternImage(8, 8)), "crashed (SIGSEGV)"},
        {"good again, with a fresh worker", good, nullptr},
    };
    PreviewWorker preview;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        preview.Request(c.path, 200, 100);
        wxImage pixels;
        wxArrayString reasons;
        ASSERT_TRUE(Settle(preview, pixels, reasons));
        EXPECT_FALSE(preview.Pending());
        if (!c.reason) {
            ASSERT_TRUE(pixels.IsOk());
            EXPECT_EQ(pixels.GetSize(), wxSize(200, 100));
            EXPECT_TRUE(reasons.empty());
            continue;
        }
        EXPECT_FALSE(pixels.IsOk());
        EXPECT_NE(All(reasons).find(c.reason), wxString::npos)
            << All(reasons);
    }
}

// A preview stuck in its decoder is given up for the next one, which does
// not wait behind it; after a Cancel nothing arrives.
TEST_F(PreviewWorkerTest, ANewRequestOrACancelGivesUpAStuckPreview) {
    // Never opened while the previews run: a file named "stuck" stays in
    // its worker.
    test::WorkerGate gate;
    ScopedEnv hang("MIVORA_WORKER_TEST_GATE", gate.For("stuck"));
    const wxString stuck = dir.WriteImage("stuck.png", MakePatternImage(8, 8));
    wxImage redImage(4, 4);
    redImage.SetRGB(wxRect(0, 0, 4, 4), 255, 0, 0);
    const wxString red = dir.WriteImage("red.png", redImage);
    PreviewWorker preview;
    preview.Request(stuck, 200, 100);
    wxImage pixels;
    wxArrayString reasons;
    // Polled, as the window does, until its worker is stuck in it.
    const auto stuckIn = [&](std::size_t previews) {
        return Eventually([&] {
            EXPECT_FALSE(preview.Poll(pixels, reasons));
            return gate.Reached() == previews;
        });
    };
    ASSERT_TRUE(stuckIn(1));
    EXPECT_FALSE(preview.Poll(pixels, reasons));
    preview.Request(red, 200, 100);
    ASSERT_TRUE(Settle(preview, pixels, reasons)) << All(reasons);
    ASSERT_TRUE(pixels.IsOk());
    EXPECT_EQ(test::PixelAt(pixels, 0, 0), (test::Rgb{255, 0, 0}));

    preview.Request(stuck, 200, 100);
    ASSERT_TRUE(stuckIn(2));
    preview.Cancel();
    EXPECT_FALSE(preview.Pending());
    EXPECT_FALSE(preview.Poll(pixels, reasons));
}

// A worker program of another installation is refused by name, with its
// version: the batch converts in its own process instead, the preview shows
// nothing.
TEST_F(PreviewWorkerTest, AWorkerOfAnotherProtocolVersionIsRefusedWithTheReason) {
    ScopedEnv old("MIVORA_WORKER_TEST_PROTOCOL", "2");
    const wxString good = dir.WriteImage("good.png", MakePatternImage(40, 20));
    PreviewWorker preview;
    preview.Request(good, 200, 100);
    wxImage pixels;
    wxArrayString reasons;
    ASSERT_TRUE(Settle(preview, pixels, reasons));
    EXPECT_FALSE(pixels.IsOk());
    EXPECT_NE(All(reasons).find("version 2"), wxString::npos)
        << All(reasons);

    RunSettings settings;
    settings.outFolder = dir.MakeDir("out");
    wxArrayString log;
    BatchSummary summary;
    ParallelStats stats;
    {
        LogCapture capture(log);
        summary = RunParallelBatch(wxArrayString(1, &good), settings, BatchHooks(),
                                   ParallelOptions(), &stats);
    }
    EXPECT_EQ(summary.written, 1u);
    EXPECT_TRUE(stats.inProcess);
    EXPECT_NE(All(log).find("version 2"), wxString::npos) << All(log);
    test::ExpectNoChildLeft();
}

// An empty frame from a worker is out of step: that file fails, the next
// one goes to a fresh worker.
TEST(WorkerFaultsTest, AnEmptyFrameFailsOnlyItsFile) {
    TempDir dir;
    ScopedEnv garble("MIVORA_WORKER_TEST_GARBLE_ON", "garbled");
    wxArrayString sources;
    sources.Add(dir.WriteImage("garbled.png", MakePatternImage(8, 8)));
    sources.Add(dir.WriteImage("fine.png", MakePatternImage(8, 8)));
    RunSettings settings;
    settings.outFolder = dir.MakeDir("out");
    ParallelOptions options;
    options.jobs = 1;
    const BatchSummary summary = RunParallelBatch(sources, settings, BatchHooks(), options);
    ASSERT_EQ(summary.results.size(), 2u);
    EXPECT_EQ(summary.results[0].status, FileResult::Status::Failed);
    EXPECT_NE(test::Joined(summary.results[0]).find("cannot be read"), wxString::npos)
        << test::Joined(summary.results[0]);
    EXPECT_EQ(summary.results[1].status, FileResult::Status::Written);
    test::ExpectNoChildLeft();
}

// The installed worker has none of the tests' failure hooks.
TEST(WorkerFaultsTest, TheShippedWorkerIgnoresTheTestHooks) {
    TempDir dir;
    ScopedEnv crash("MIVORA_WORKER_TEST_CRASH_ON", "photo");
    RunSettings settings;
    settings.outFolder = dir.MakeDir("out");
    ParallelOptions options;
    options.workerPath = MIVORA_SHIPPED_WORKER;
    const wxString source = dir.WriteImage("photo.png", MakePatternImage(8, 8));
    EXPECT_EQ(RunParallelBatch(wxArrayString(1, &source), settings, BatchHooks(), options).written,
              1u);
    options.workerPath = MIVORA_TEST_WORKER;
    EXPECT_EQ(RunParallelBatch(wxArrayString(1, &source), settings, BatchHooks(), options).failed,
              1u);
}

// Where a front end finds its worker: beside itself first (the build tree's
// desktop program), then in the installed layout's libexec/mivora/; a file
// that is not executable is passed over, and a program outside this build
// tree never falls back on the build tree's worker.
TEST(FindWorker, BesideThenInstalledLayout) {
    TempDir prefix;
    prefix.MakeDir("bin");
    prefix.MakeDir("libexec/mivora");
    const std::string program = std::string(prefix.File("bin/mivora-batch").utf8_str());
    EXPECT_EQ("", FindWorkerNextTo(program));

    const wxString installed = prefix.WriteFile("libexec/mivora/mivora-worker", "#!/bin/sh\n");
    EXPECT_EQ("", FindWorkerNextTo(program)) << "not executable";
    ASSERT_EQ(0, chmod(installed.utf8_str(), 0755));
    EXPECT_EQ(prefix.Path() + "/bin/../libexec/mivora/mivora-worker", FindWorkerNextTo(program));

    const wxString beside = prefix.WriteFile("bin/mivora-worker", "#!/bin/sh\n");
    ASSERT_EQ(0, chmod(beside.utf8_str(), 0755));
    EXPECT_EQ(beside, FindWorkerNextTo(program));
}

}  // namespace
}  // namespace mivora

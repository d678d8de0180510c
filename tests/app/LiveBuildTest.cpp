// The window stays live while a batch waits for a slow file: its timers run,
// and a Cancel pressed then ends the batch without that file. The slow file
// is held at a gate of the test worker's.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <wx/timer.h>

#include "DnDFiles.h"
#include "TempDir.h"
#include "TestFrame.h"
#include "TestHelpers.h"
#include "WorkerGate.h"

namespace {

using mivora::test::ListDir;
using mivora::test::ScopedEnv;
using mivora::test::TempDir;
using mivora::test::WorkerGate;

class LiveBuildTest : public FrameTest {
protected:
    TempDir sources, out;
};

TEST_F(LiveBuildTest, TheWindowRunsWhileAFileConvertsAndCancelStopsBeforeThatFile) {
    wxArrayString paths;
    for (int i = 0; i < 4; ++i)
        paths.Add(sources.WriteImage(wxString::Format("img%d.png", i), wxImage(40, 20)));
    static_cast<DnDFiles*>(frame->m_sourceList->GetDropTarget())->OnDropFiles(0, 0, paths);
    frame->m_outFolderText->SetValue(out.Path());
    // The second file is held in its worker until the batch is over: if the
    // window froze, Cancel would never be clicked.
    WorkerGate gate;
    ScopedEnv held("MIVORA_WORKER_TEST_GATE", gate.For("/img1.png"));
    // A window that froze would wait at the gate for ever; a minute on, the
    // gate opens, the batch runs to its end and the test fails.
    std::mutex mutex;
    std::condition_variable ended;
    bool batchOver = false;
    std::thread guard([&] {
        std::unique_lock<std::mutex> lock(mutex);
        ended.wait_for(lock, std::chrono::minutes(1), [&] { return batchOver; });
        gate.Open();
    });

    // Cancel is clicked from the timer once the first file is committed and
    // the second is held, however slowly the machine converts the first.
    bool cancelled = false;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // The batch's starting value, then the first file's.
        if (cancelled || frame->progress.size() < 2 || gate.Reached() < 1) return;
        cancelled = true;
        wxCommandEvent click(wxEVT_BUTTON, frame->m_cancelButton->GetId());
        click.SetEventObject(frame->m_cancelButton);
        frame->m_cancelButton->ProcessWindowEvent(click);
    });
    timer.Start(10);
    guitest::PressButton(frame->m_buildButton);
    timer.Stop();
    {
        std::lock_guard<std::mutex> lock(mutex);
        batchOver = true;
    }
    ended.notify_one();
    guard.join();

    EXPECT_TRUE(cancelled) << "the timer ran during the batch";
    EXPECT_EQ(std::vector<wxString>{"s_img0.png"}, ListDir(out.Path()))
        << "only the file before the Cancel, and no temporary file";
    EXPECT_EQ(25, frame->m_gauge->GetValue());
    EXPECT_FALSE(frame->m_batchRunning);
}

}  // namespace

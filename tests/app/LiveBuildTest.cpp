// The window stays live while a batch waits for a slow file: its timers run,
// and a Cancel pressed then ends the batch without that file. The slow file
// is made slow by the worker's test-only delay.
#include <cstdlib>
#include <string>

#include <wx/timer.h>

#include "DnDFiles.h"
#include "TempDir.h"
#include "TestFrame.h"

namespace {

using mivora::test::ListDir;
using mivora::test::TempDir;

class LiveBuildTest : public FrameTest {
protected:
    void TearDown() override {
        unsetenv("MIVORA_WORKER_TEST_DELAY");
        FrameTest::TearDown();
    }

    TempDir sources, out;
};

TEST_F(LiveBuildTest, TheWindowRunsWhileAFileConvertsAndCancelStopsBeforeThatFile) {
    wxArrayString paths;
    for (int i = 0; i < 4; ++i)
        paths.Add(sources.WriteImage(wxString::Format("img%d.png", i), wxImage(40, 20)));
    static_cast<DnDFiles*>(frame->m_sourceList->GetDropTarget())->OnDropFiles(0, 0, paths);
    frame->m_outFolderText->SetValue(out.Path());
    // Far longer than the test: if the window froze, Cancel would come only
    // after all four files.
    setenv("MIVORA_WORKER_TEST_DELAY", "img1.png=30000", 1);

    // Cancel is clicked from the timer a little after the first file is
    // committed, while the second one is held back, however slowly the
    // machine converts the first.
    int ticksAfterFirst = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // The batch's starting value, then the first file's.
        if (frame->progress.size() < 2 || ++ticksAfterFirst != 5) return;
        wxCommandEvent click(wxEVT_BUTTON, frame->m_cancelButton->GetId());
        click.SetEventObject(frame->m_cancelButton);
        frame->m_cancelButton->ProcessWindowEvent(click);
    });
    timer.Start(10);
    guitest::PressButton(frame->m_buildButton);
    timer.Stop();

    EXPECT_GE(ticksAfterFirst, 5) << "the timer ran during the batch";
    EXPECT_EQ(std::vector<wxString>{"s_img0.png"}, ListDir(out.Path()))
        << "only the file before the Cancel, and no temporary file";
    EXPECT_EQ(25, frame->m_gauge->GetValue());
    EXPECT_FALSE(frame->m_batchRunning);
}

}  // namespace

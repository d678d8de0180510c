// A large batch with failures, built from the real window with the toolkit's
// own log window as the log target: the failures appear together in one
// dialog after the batch, never one dialog per file, never during the batch.
#include <chrono>
#include <iostream>
#include <map>

#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/modalhook.h>

#include "DnDFiles.h"
#include "TempDir.h"
#include "TestFrame.h"

namespace {

using mivora::test::TempDir;

// The toolkit's log window, recording what it is given to show.
class RecordingLogGui : public wxLogGui {
public:
    std::vector<wxString> errors;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override {
        if (level <= wxLOG_Warning) errors.push_back(msg);
        wxLogGui::DoLogRecord(level, msg, info);
    }
};

// Answers every modal dialog at once with OK, counting them and keeping the
// texts of any list in them (the log window lists its messages in one).
class DialogCounter : public wxModalDialogHook {
public:
    explicit DialogCounter(const TestFrame* frame) : m_frame(frame) { Register(); }

    int shown = 0;
    int shownDuringBatch = 0;
    wxString lastTitle;
    std::vector<wxString> listed;

protected:
    int Enter(wxDialog* dialog) override {
        ++shown;
        if (TestFrame::s_live == m_frame && m_frame->m_batchRunning) ++shownDuringBatch;
        lastTitle = dialog->GetTitle();
        listed.clear();
        Collect(dialog);
        return wxID_OK;
    }

private:
    void Collect(wxWindow* window) {
        if (auto* list = dynamic_cast<wxListCtrl*>(window))
            for (long i = 0; i < list->GetItemCount(); ++i) listed.push_back(list->GetItemText(i));
        for (wxWindow* child : window->GetChildren()) Collect(child);
    }

    const TestFrame* m_frame;
};

class LoadBuildTest : public FrameTest {
protected:
    TempDir sources, out;
};

TEST_F(LoadBuildTest, ThreeHundredFilesWithThirtyBadShowTheirErrorsInOneLogWindow) {
    wxArrayString paths;
    std::vector<wxString> bad;
    for (int i = 0; i < 300; ++i) {
        if (i % 10 == 3) {
            static const char* const kinds[] = {"", "text, not a picture\n", "\x89PNG\r\n\x1a\n cut"};
            paths.Add(sources.WriteFile(wxString::Format("bad%03d.png", i), kinds[i / 10 % 3]));
            bad.push_back(paths.Last());
        } else {
            wxImage image(40, 20);
            image.SetRGB(wxRect(0, 0, 40, 20), i % 256, 100, 200);
            paths.Add(sources.WriteImage(wxString::Format("img%03d.png", i), image));
        }
    }
    static_cast<DnDFiles*>(frame->m_sourceList->GetDropTarget())->OnDropFiles(0, 0, paths);
    frame->m_outFolderText->SetValue(out.Path());
    ASSERT_EQ(300u, frame->m_sourceList->GetCount());

    auto* logWindow = new RecordingLogGui;
    wxLog* const previous = wxLog::SetActiveTarget(logWindow);
    DialogCounter dialogs(frame);

    const auto start = std::chrono::steady_clock::now();
    guitest::PressButton(frame->m_buildButton);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int shownRightAfterBatch = dialogs.shown;
    // The log window comes up when the log is flushed at idle time.
    const bool appeared = guitest::WaitFor([&] { return dialogs.shown > 0; });
    guitest::Pump(300);
    wxLog::FlushActive();
    guitest::Pump(100);

    wxLog::SetActiveTarget(previous);
    const std::vector<wxString> errors = logWindow->errors;
    delete logWindow;
    std::cout << "[ load ] 300 files through the Build button in " << seconds << " s\n";

    EXPECT_EQ(0, shownRightAfterBatch) << "a dialog came up before the batch had ended";
    EXPECT_EQ(0, dialogs.shownDuringBatch);
    EXPECT_TRUE(appeared) << "the log window never came up";
    EXPECT_EQ(1, dialogs.shown) << "one log window for the whole batch";
    EXPECT_EQ(270u, mivora::test::ListDir(out.Path()).size());
    EXPECT_EQ(100, frame->m_gauge->GetValue());

    // The log was given each bad file exactly once, and the summary last.
    ASSERT_EQ(bad.size() + 1, errors.size());
    EXPECT_EQ("30 of 300 files could not be converted", errors.back());
    std::map<wxString, int> mentioned;
    for (const wxString& path : bad)
        for (const wxString& error : errors)
            if (error.StartsWith(path + ":")) ++mentioned[path];
    for (const wxString& path : bad) EXPECT_EQ(1, mentioned[path]) << path;

    // The window lists them all (its details list holds one row per message).
    if (dialogs.listed.empty()) {
        std::cout << "[ load ] the log window's message list was not reachable\n";
    } else {
        EXPECT_EQ(bad.size() + 1, dialogs.listed.size());
        for (const wxString& path : bad) {
            int rows = 0;
            for (const wxString& row : dialogs.listed) rows += row.Contains(path) ? 1 : 0;
            EXPECT_EQ(1, rows) << path << " in the log window";
        }
    }
}

}  // namespace

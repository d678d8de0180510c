// The frame the window benchmarks share: the real main window with the
// members they drive made reachable, a Build pressed as a click presses it,
// and the application that runs one measurement inside the event loop.
#pragma once

#include <functional>
#include <utility>

#include <wx/bmpbuttn.h>
#include <wx/wx.h>

#include "Mivora.h"
#include "formats/ModernFormats.h"
#include "support/Locale.h"

namespace bench {

class BenchFrame : public MainFrame {
public:
    BenchFrame()
        : MainFrame(wxString::FromUTF8("画像リサイズ専門 Mivora"), wxPoint(50, 50),
                    wxSize(700, 420), wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX) {}
    using MainFrame::m_buildButton;
    using MainFrame::m_formatCombo;
    using MainFrame::m_gauge;
    using MainFrame::m_outFolderText;
    using MainFrame::m_sourceList;
    using MainFrame::m_sourcePaths;

    // Shown, and drawn once the event loop has run a while.
    void ShowAndSettle() {
        Show(true);
        for (int i = 0; i < 30; ++i) wxTheApp->Yield(true), wxMilliSleep(10);
    }

    // The Build button's click; returns when the batch has ended.
    void PressBuild() {
        wxCommandEvent click(wxEVT_BUTTON, m_buildButton->GetId());
        click.SetEventObject(m_buildButton);
        m_buildButton->ProcessWindowEvent(click);
    }
};

// Runs `measure` once the event loop runs; its value is the exit status.
class BenchApp : public wxApp {
public:
    explicit BenchApp(std::function<int()> measure) : m_measure(std::move(measure)) {}
    bool OnInit() override {
        mivora::InitImageHandlers();
        SetExitOnFrameDelete(false);
        CallAfter([this] {
            m_result = m_measure();
            ExitMainLoop();
        });
        return true;
    }
    int OnRun() override {
        wxApp::OnRun();
        return m_result;
    }

private:
    std::function<int()> m_measure;
    int m_result = 1;
};

// The program's main: the toolkit started (without the program's own
// arguments, which the benchmark has read) around `measure`.
inline int RunInWindow(char** argv, std::function<int()> measure) {
    mivora::EnsureUtf8Locale();
    wxApp::SetInstance(new BenchApp(std::move(measure)));
    int wxArgc = 1;
    return wxEntry(wxArgc, argv);
}

}  // namespace bench

// The frame the window benchmarks share: the real main window with the
// members they drive made reachable, a Build pressed as a click presses it,
// and the program's main, which runs one measurement inside the event loop.
#pragma once

#include <functional>
#include <utility>

#include <wx/bmpbuttn.h>
#include <wx/wx.h>

#include "Mivora.h"
#include "RunInEventLoop.h"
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

// The program's main: the toolkit started (without the program's own
// arguments, which the benchmark has read) around `measure`.
inline int RunInWindow(char** argv, std::function<int()> measure) {
    mivora::EnsureUtf8Locale();
    wxApp::SetInstance(new RunInEventLoopApp(std::move(measure)));
    int wxArgc = 1;
    return wxEntry(wxArgc, argv);
}

}  // namespace bench

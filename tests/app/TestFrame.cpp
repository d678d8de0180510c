#include "TestFrame.h"

#include <wx/filefn.h>

#include "settings/SavedSettings.h"

TestFrame* TestFrame::s_live = nullptr;

TestFrame::TestFrame()
    : MainFrame(wxString::FromUTF8("画像リサイズ専門 Mivora"), wxPoint(50, 50), wxSize(700, 420),
                wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX) {
    s_live = this;
}

TestFrame::~TestFrame() { s_live = nullptr; }

void FrameTest::SetUp() {
    // No settings from an earlier case.
    if (wxFileExists(mivora::SettingsFilePath())) wxRemoveFile(mivora::SettingsFilePath());
    frame = new TestFrame();
    frame->Show(true);
    guitest::WaitFor([this] { return frame->IsShownOnScreen(); });
    guitest::Pump(50);
}

void FrameTest::TearDown() {
    DestroyFrame();
    frame = nullptr;
}

void FrameTest::DestroyFrame() {
    if (TestFrame::s_live) TestFrame::s_live->Destroy();
    guitest::WaitFor([] { return TestFrame::s_live == nullptr; });
}

/*
 * Builds the test window around the real MainFrame and keeps the one live instance in s_live, so
 * fixtures can wait for its deferred destruction. ChooseBackground answers the colour dialog by
 * setting its GTK colour selection. FrameTest gives each case a freshly shown frame, with no
 * settings file left over.
 */
#include "TestFrame.h"

#include <gtk/gtk.h>
#include <wx/colordlg.h>
#include <wx/filefn.h>
#include <wx/testing.h>

#include "SizeMenus.h"
#include "settings/SavedSettings.h"

// This is null while no TestFrame exists.
TestFrame* TestFrame::s_live = nullptr;

TestFrame::TestFrame()
    : MainFrame(wxString::FromUTF8("画像リサイズ専門 Mivora"), wxPoint(50, 50), wxSize(700, 420),
                wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX) {
    s_live = this;
}

// Clearing s_live here is what DestroyFrame and Restart wait for.
TestFrame::~TestFrame() { s_live = nullptr; }

void ChooseBackground(TestFrame* frame, std::uint32_t rgba) {
    // Sets the colour in the dialog's GTK colour selection, from which the
    // dialog reads what it returns.
    class Choose : public wxExpectModalBase<wxColourDialog, Choose> {
    public:
        explicit Choose(std::uint32_t rgba) : m_rgba(rgba) {}

    protected:
        int OnInvoked(wxColourDialog* dialog) const override {
            // Each byte is scaled to 0–1. With 0x336699ff, red is 0x33 = 51, giving 51/255 = 0.2,
            // and alpha is 255/255 = 1.0.
            const GdkRGBA colour{((m_rgba >> 24) & 0xff) / 255.0, ((m_rgba >> 16) & 0xff) / 255.0,
                                 ((m_rgba >> 8) & 0xff) / 255.0, (m_rgba & 0xff) / 255.0};
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            GtkColorSelection* selection =
                GTK_COLOR_SELECTION(gtk_color_selection_dialog_get_color_selection(
                    GTK_COLOR_SELECTION_DIALOG(dialog->GetHandle())));
            gtk_color_selection_set_current_rgba(selection, &colour);
            G_GNUC_END_IGNORE_DEPRECATIONS
            return wxID_OK;
        }

    private:
        std::uint32_t m_rgba;
    };
    wxCommandEvent event(wxEVT_MENU, mivora::app::ID_MENU_BACKGROUND);
    event.SetEventObject(frame);
    // The event is processed synchronously, so Choose catches the dialog the handler opens.
    wxTEST_DIALOG(frame->ProcessWindowEvent(event), Choose(rgba));
}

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
    // s_live is used rather than `frame`, because Restart may have replaced the frame. wx deletes
    // top-level windows later, at idle time, so the loop below waits for it.
    if (TestFrame::s_live) TestFrame::s_live->Destroy();
    guitest::WaitFor([] { return TestFrame::s_live == nullptr; });
}

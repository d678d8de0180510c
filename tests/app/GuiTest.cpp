#include "GuiTest.h"

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/stopwatch.h>
#include <wx/uiaction.h>

namespace guitest {

void Pump(int ms) {
    wxStopWatch watch;
    do {
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
        wxMilliSleep(5);
    } while (watch.Time() < ms);
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    wxStopWatch watch;
    while (!done()) {
        if (watch.Time() > timeoutMs) return done();
        Pump(10);
    }
    return true;
}

void Click(wxWindow* window) {
    wxUIActionSimulator sim;
    const wxRect rect = window->GetScreenRect();
    sim.MouseMove(rect.GetX() + rect.GetWidth() / 2, rect.GetY() + rect.GetHeight() / 2);
    Pump(30);
    sim.MouseClick();
    Pump(50);
}

void DoubleClick(wxWindow* window, const wxPoint& offset) {
    wxUIActionSimulator sim;
    const wxPoint origin = window->GetScreenPosition();
    sim.MouseMove(origin + offset);
    Pump(30);
    sim.MouseDblClick();
    Pump(50);
}

void PressButton(wxWindow* button) {
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
}

bool SaveScreenshot(wxWindow* window, const wxString& path) {
    const wxRect rect = window->GetScreenRect();
    wxScreenDC screen;
    wxBitmap shot(rect.GetWidth(), rect.GetHeight());
    {
        wxMemoryDC memory(shot);
        if (!memory.Blit(0, 0, rect.GetWidth(), rect.GetHeight(), &screen, rect.GetX(), rect.GetY()))
            return false;
    }
    return shot.ConvertToImage().SaveFile(path, wxBITMAP_TYPE_PNG);
}

}  // namespace guitest

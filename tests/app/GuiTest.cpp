#include "GuiTest.h"

#include <cstdint>
#include <cstring>

#include <gtk/gtk.h>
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

namespace {

// Moves the pointer and waits until the X server has it there, so that the
// click that follows lands where it was meant to however busy the machine is.
void MovePointer(wxUIActionSimulator& sim, const wxPoint& to) {
    sim.MouseMove(to);
    WaitFor([&] { return wxGetMousePosition() == to; }, 5000);
    Pump(30);
}

}  // namespace

void Click(wxWindow* window) {
    const wxRect rect = window->GetScreenRect();
    ClickAt(wxPoint(rect.GetX() + rect.GetWidth() / 2, rect.GetY() + rect.GetHeight() / 2));
}

void ClickAt(const wxPoint& screenPoint) {
    wxUIActionSimulator sim;
    MovePointer(sim, screenPoint);
    sim.MouseClick();
    Pump(50);
}

void DoubleClick(wxWindow* window, const wxPoint& offset) {
    wxUIActionSimulator sim;
    MovePointer(sim, window->GetScreenPosition() + offset);
    sim.MouseDblClick();
    Pump(50);
}

void PressButton(wxWindow* button) {
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
}

bool SaveScreenshot(wxWindow* window, const wxString& path) {
    // Drawn by GTK into an image of its own rather than read back from the
    // screen: under Xvfb the screen kept showing an earlier test's window at
    // the same place, whatever this one had painted.
    Pump(100);
    GtkWidget* widget = window->GetHandle();
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    if (width <= 0 || height <= 0) return false;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(widget, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    wxImage shot(width, height);
    const unsigned char* row = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* out = shot.GetData();
    for (int y = 0; y < height; ++y, row += stride) {
        for (int x = 0; x < width; ++x) {
            // CAIRO_FORMAT_RGB24: one native-endian 32-bit word a pixel, 0x00RRGGBB.
            std::uint32_t pixel;
            std::memcpy(&pixel, row + 4 * x, 4);
            *out++ = static_cast<unsigned char>(pixel >> 16);
            *out++ = static_cast<unsigned char>(pixel >> 8);
            *out++ = static_cast<unsigned char>(pixel);
        }
    }
    cairo_surface_destroy(surface);
    return shot.SaveFile(path, wxBITMAP_TYPE_PNG);
}

void Choose(wxChoice* choice, const wxString& item) {
    const int index = choice->FindString(item);
    ASSERT_NE(wxNOT_FOUND, index) << item;
    // wxChoice::SetSelection sends no event; the widget's own change does.
    gtk_combo_box_set_active(GTK_COMBO_BOX(choice->GetHandle()), index);
    Pump(10);
    ASSERT_EQ(index, choice->GetSelection());
}

}  // namespace guitest

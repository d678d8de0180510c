#include "GtkControls.h"

#include <gtk/gtk.h>
#include <wx/spinctrl.h>
#include <wx/window.h>

void CommitTypedValue(wxSpinCtrl* spin) {
    GtkWidget* widget = spin ? static_cast<GtkWidget*>(spin->GetHandle()) : nullptr;
    if (widget && GTK_IS_SPIN_BUTTON(widget)) gtk_spin_button_update(GTK_SPIN_BUTTON(widget));
}

void SetAccessibleName(wxWindow* window, const wxString& name) {
    GtkWidget* widget = window ? static_cast<GtkWidget*>(window->GetHandle()) : nullptr;
    if (!widget) return;
    if (AtkObject* accessible = gtk_widget_get_accessible(widget))
        atk_object_set_name(accessible, name.utf8_str());
}

wxString AccessibleName(wxWindow* window) {
    GtkWidget* widget = window ? static_cast<GtkWidget*>(window->GetHandle()) : nullptr;
    AtkObject* accessible = widget ? gtk_widget_get_accessible(widget) : nullptr;
    const char* name = accessible ? atk_object_get_name(accessible) : nullptr;
    return name ? wxString::FromUTF8(name) : wxString();
}

void SetDesktopApplicationId(const char* id) {
    g_set_prgname(id);
    gdk_set_program_class(id);
}

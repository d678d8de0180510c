/*
 * Reaches the GTK widgets behind toolkit controls through their native handles, for what the
 * toolkit's own calls do not offer. Given a null window, list or handle, these functions do
 * nothing or return 0, false or an empty string. Field heights are measured as GTK would size each
 * field alone, then only raised into the toolkit's minimum sizes, so sizers lay out to them.
 */
#include "GtkControls.h"

#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/window.h>

void CommitTypedValue(wxSpinCtrl* spin) {
    GtkWidget* widget = spin ? static_cast<GtkWidget*>(spin->GetHandle()) : nullptr;
    if (widget && GTK_IS_SPIN_BUTTON(widget)) gtk_spin_button_update(GTK_SPIN_BUTTON(widget));
}

namespace {

// Null also when the handle is no GtkSpinButton, so the spin helpers pass over any other widget.
GtkSpinButton* SpinButton(const wxSpinCtrl* spin) {
    GtkWidget* widget = spin ? static_cast<GtkWidget*>(spin->GetHandle()) : nullptr;
    return widget && GTK_IS_SPIN_BUTTON(widget) ? GTK_SPIN_BUTTON(widget) : nullptr;
}

}  // namespace

void SetSpinDecimals(wxSpinCtrl* spin, int digits, double low, double high, double step) {
    GtkSpinButton* button = SpinButton(spin);
    if (!button) return;
    gtk_spin_button_set_digits(button, static_cast<guint>(digits));
    // The page step is ten arrow steps: with step 0.1, Page Up adds 1.
    gtk_spin_button_set_increments(button, step, step * 10);
    // Whole numbers go through wxSpinCtrl, whose range is int; a fractional range such as [0.5,
    // 2.5] would be cut by those casts, so it goes to GTK directly.
    if (digits == 0)
        spin->SetRange(static_cast<int>(low), static_cast<int>(high));  // and the field's width
    else
        gtk_spin_button_set_range(button, low, high);
}

double SpinNumber(const wxSpinCtrl* spin) {
    GtkSpinButton* button = SpinButton(spin);
    return button ? gtk_spin_button_get_value(button) : 0;
}

void SetSpinNumber(wxSpinCtrl* spin, double value) {
    if (GtkSpinButton* button = SpinButton(spin)) gtk_spin_button_set_value(button, value);
}

void SelectAllRows(wxListBox* list) {
    GtkTreeView* view = list ? list->m_treeview : nullptr;
    if (view) gtk_tree_selection_select_all(gtk_tree_view_get_selection(view));
}

void AllowCreatingFolders(wxDirDialog& dialog) {
    if (GtkWidget* widget = static_cast<GtkWidget*>(dialog.GetHandle()))
        gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(widget), TRUE);
}

bool CanCreateFolders(wxDirDialog& dialog) {
    GtkWidget* widget = static_cast<GtkWidget*>(dialog.GetHandle());
    return widget && gtk_file_chooser_get_create_folders(GTK_FILE_CHOOSER(widget));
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

int NaturalFieldHeight(wxWindow* field) {
    GtkWidget* widget = field ? static_cast<GtkWidget*>(field->GetHandle()) : nullptr;
    if (!widget) return 0;
    // What GTK asks for itself, not what the toolkit requested of it.
    int requestedWidth = -1, requestedHeight = -1;
    gtk_widget_get_size_request(widget, &requestedWidth, &requestedHeight);
    gtk_widget_set_size_request(widget, -1, -1);
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_height(widget, &minimum, &natural);
    // Puts the saved request back, so measuring leaves the widget's requested size as it was.
    gtk_widget_set_size_request(widget, requestedWidth, requestedHeight);
    return natural;
}

void GiveFieldsTheirHeight(wxWindow* top) {
    if (!top) return;
    for (wxWindow* child : top->GetChildren()) {
        auto* text = wxDynamicCast(child, wxTextCtrl);
        if (text && !text->IsMultiLine()) {
            const int height = NaturalFieldHeight(text);
            // Only raises the height and keeps the width, so a taller minimum set elsewhere stays.
            if (text->GetMinSize().GetHeight() < height)
                text->SetMinSize(wxSize(text->GetMinSize().GetWidth(), height));
        }
        // Recurses into every child, so fields inside static boxes and panels are reached too.
        GiveFieldsTheirHeight(child);
    }
}

void GiveFieldsTheirHeight(wxDialog& dialog) {
    GiveFieldsTheirHeight(static_cast<wxWindow*>(&dialog));
    if (wxSizer* sizer = dialog.GetSizer()) {
        // Refits the dialog to its sizer's new minimum, then centres it again, since taller fields
        // change its size.
        sizer->SetSizeHints(&dialog);
        dialog.Centre();
    }
}

void SetDesktopApplicationId(const char* id) {
    g_set_prgname(id);
    gdk_set_program_class(id);
}

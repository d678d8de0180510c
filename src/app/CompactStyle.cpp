/*
 * Tightens GTK 3's minimum heights and padding of entries, spin buttons, combo buttons and buttons
 * by adding CSS to the default screen at application priority; under any other toolkit port it
 * does nothing.
 */
#include "CompactStyle.h"

#include <wx/defs.h>

#ifdef __WXGTK3__
#include <gtk/gtk.h>
#endif

void ApplyCompactStyle() {
#ifdef __WXGTK3__
    // The static flag adds the provider at most once, however often this is called.
    static bool applied = false;
    if (applied) return;
    applied = true;
    static const char css[] =
        "entry, spinbutton { min-height: 22px; padding-top: 0; padding-bottom: 0; }\n"
        "spinbutton entry { min-width: 0; padding-left: 4px; padding-right: 2px; }\n"
        "spinbutton button { min-height: 18px; min-width: 12px; padding: 0 3px; }\n"
        "combobox button, button { min-height: 22px; padding-top: 1px; padding-bottom: 1px; }\n";
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                              GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
#endif
}

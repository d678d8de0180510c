// The プリセット menu: an item for every preset (applying one sets the
// panel and 設定 as it says, the output folder kept), then saving the
// current settings as one and deleting one of the user's.
#pragma once

#include <functional>

#include <wx/arrstr.h>
#include <wx/event.h>
#include <wx/string.h>

#include "CommandIds.h"
#include "settings/RunSettings.h"

class wxMenu;
class wxWindow;

// Save and delete, from their block (CommandIds.h).
enum {
    ID_MENU_PRESET_SAVE = mivora::app::kPresetMenuCommands.first,
    ID_MENU_PRESET_DELETE,
    ID_PRESET_MENU_COMMANDS_END
};
static_assert(mivora::app::Fits(mivora::app::kPresetMenuCommands, ID_PRESET_MENU_COMMANDS_END));
// One item a preset, in PresetNames() order.
enum {
    ID_MENU_PRESET_FIRST = mivora::app::kPresetCommands.first,
    ID_MENU_PRESET_LAST = mivora::app::kPresetCommands.Last(),
};

class PresetMenu : public wxEvtHandler {
public:
    // What the menu needs of the window: its settings as a batch would read
    // them, a way to put settings into it, and its error box.
    struct Window {
        std::function<mivora::RunSettings()> capture;
        std::function<void(const mivora::RunSettings&)> apply;
        std::function<void(const wxString&)> error;
    };

    // Fills `menu`; its commands, sent to `frame`, are handled here (the
    // dialogs are modal over `frame`).
    PresetMenu(wxWindow* frame, wxMenu* menu, Window window);
    ~PresetMenu() override;
    PresetMenu(const PresetMenu&) = delete;
    PresetMenu& operator=(const PresetMenu&) = delete;

    wxMenu* Menu() const { return m_menu; }
    // Makes the items again from the presets there are now.
    void Rebuild();
    // The presets of the items, in order (item i is ID_MENU_PRESET_FIRST + i).
    const wxArrayString& Names() const { return m_names; }
    // Sets the window as preset `name` says; false (and the error box) if it
    // cannot be read.
    bool Apply(const wxString& name);

private:
    void OnApply(wxCommandEvent& event);
    void OnSave(wxCommandEvent& event);
    void OnDelete(wxCommandEvent& event);

    wxWindow* m_frame;
    wxMenu* m_menu;
    Window m_window;
    wxArrayString m_names;
    wxString m_lastName;  // the last applied or saved
};

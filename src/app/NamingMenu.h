// 設定 → ファイル名, the main window's naming items: ファイル名の書式... (the
// name template, with the selected source's name as its example) and
// 同名のファイルがあるとき (what becomes of an output that exists already).
// It keeps the template its dialog sets and reads both into and out of the
// run settings.
#pragma once

#include <cstddef>
#include <functional>

#include <wx/arrstr.h>
#include <wx/event.h>
#include <wx/string.h>

#include "CommandIds.h"
#include "pipeline/FileResult.h"
#include "settings/RunSettings.h"

class wxMenu;
class wxWindow;

// The items' identifiers, from their part of the 設定 block (CommandIds.h).
enum {
    ID_MENU_NAME_TEMPLATE = mivora::app::kNamingCommands.first,  // ファイル名の書式...
    ID_MENU_CONFLICT_REPLACE,  // 同名のファイルがあるとき: radio items
    ID_MENU_CONFLICT_SKIP,
    ID_MENU_CONFLICT_RENAME,
    ID_NAMING_COMMANDS_END
};
static_assert(mivora::app::Fits(mivora::app::kNamingCommands, ID_NAMING_COMMANDS_END));

class NamingMenu : public wxEvtHandler {
public:
    // What the items need of the window: its settings as a batch would read
    // them, the listed sources, the entry selected (of several, the first;
    // -1 when none is) and the bytes of an entry's path that its output
    // mirrors as folders.
    struct Window {
        std::function<mivora::RunSettings()> capture;
        std::function<const wxArrayString&()> paths;
        std::function<int()> selected;
        std::function<std::size_t(std::size_t)> subfolderBytes;
    };

    // Appends the items to `menu`; ファイル名の書式..., sent to `frame`, is
    // handled here (its dialog is modal over `frame`).
    NamingMenu(wxWindow* frame, wxMenu* menu, Window window);
    ~NamingMenu() override;
    NamingMenu(const NamingMenu&) = delete;
    NamingMenu& operator=(const NamingMenu&) = delete;

    // The name template and the policy for an existing output.
    void Capture(mivora::RunSettings& settings) const;
    void Apply(const mivora::RunSettings& settings);

    // The name the example entry would get with `templ` and the window's
    // other settings, as the template dialog shows it.
    wxString Example(const wxString& templ) const;

private:
    void OnNameTemplate(wxCommandEvent& event);
    // The entry the example is made from: the selected one, else the first;
    // -1 when the list is empty.
    int ExampleEntry() const;

    wxWindow* m_frame;
    wxMenu* m_conflictMenu;
    Window m_window;
    // ファイル名の書式...; empty: the panel's affix and serial rules.
    wxString m_nameTemplate;
    // What a worker read of the example's entry (its date taken and output
    // size), once it has answered.
    bool m_exampleRead = false;
    mivora::FileResult m_exampleFacts;
};

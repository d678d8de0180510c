// The output folder beyond its field: where the chooser opens, made on
// request when a batch starts without it, and opened in the desktop's file
// manager from the ファイル menu.
#pragma once

#include <functional>

#include <wx/event.h>
#include <wx/string.h>

#include "CommandIds.h"

class wxTextCtrl;
class wxWindow;

// The ファイル menu's item for the folder, from the second part of its block
// (CommandIds.h).
enum {
    ID_MENU_OPEN_OUT_FOLDER = mivora::app::kOutFolderCommands.first,
    ID_OUT_FOLDER_COMMANDS_END
};
static_assert(mivora::app::Fits(mivora::app::kOutFolderCommands, ID_OUT_FOLDER_COMMANDS_END));

class OutputFolder : public wxEvtHandler {
public:
    // What the folder needs of the window beside its field.
    struct Window {
        // The folder the field names (its first line).
        std::function<wxString()> folder;
        // Opens a folder in the file manager; false if it could not.
        std::function<bool(const wxString&)> launch;
        std::function<void(const wxString&)> error;
    };

    // Puts the chosen folder into `field`; the menu's command, sent to `frame`, is
    // handled here (the question is modal over `frame`).
    OutputFolder(wxWindow* frame, wxTextCtrl* field, Window window);
    ~OutputFolder() override;
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Where the chooser opens: the folder the field names if it exists, else
    // the one last chosen.
    wxString ChooserStart() const;
    // The chooser gave `folder`: it goes into the field.
    void Chosen(const wxString& folder);
    // Before a batch: true if `folder` exists, or the user agreed to create
    // it and it was.
    bool Ensure(const wxString& folder);

private:
    void OnOpen(wxCommandEvent& event);
    void OnUpdateOpen(wxUpdateUIEvent& event);

    wxWindow* m_frame;
    wxTextCtrl* m_field;
    Window m_window;
    wxString m_lastChosen;
};

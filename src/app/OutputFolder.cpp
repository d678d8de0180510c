/*
 * Handles the output folder beyond its text field: where the folder chooser starts, creating a
 * missing folder before a batch, and the menu command that opens the folder. The `Window`
 * callbacks supply the field's current text, report errors and launch the file manager. The
 * constructor binds the command and its update-UI handler on the frame, and the destructor unbinds
 * them, so the frame must still exist when this object is destroyed.
 */
#include "OutputFolder.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <utility>

OutputFolder::OutputFolder(wxWindow* frame, wxTextCtrl* field, Window window)
    : m_frame(frame), m_field(field), m_window(std::move(window)) {
    m_frame->Bind(wxEVT_MENU, &OutputFolder::OnOpen, this, ID_MENU_OPEN_OUT_FOLDER);
    m_frame->Bind(wxEVT_UPDATE_UI, &OutputFolder::OnUpdateOpen, this, ID_MENU_OPEN_OUT_FOLDER);
}

OutputFolder::~OutputFolder() {
    m_frame->Unbind(wxEVT_MENU, &OutputFolder::OnOpen, this, ID_MENU_OPEN_OUT_FOLDER);
    m_frame->Unbind(wxEVT_UPDATE_UI, &OutputFolder::OnUpdateOpen, this, ID_MENU_OPEN_OUT_FOLDER);
}

wxString OutputFolder::ChooserStart() const {
    const wxString named = m_window.folder();
    // A field naming an existing folder wins; otherwise the chooser starts at the last folder
    // chosen, which is empty before any choice.
    return named.empty() || !wxDirExists(named) ? m_lastChosen : named;
}

void OutputFolder::Chosen(const wxString& folder) {
    m_lastChosen = folder;
    m_field->SetValue(folder);
}

bool OutputFolder::Ensure(const wxString& folder) {
    if (wxFileName::DirExists(folder)) return true;
    // Something other than a folder stands at that path, so creating it cannot help; this is
    // reported without asking.
    if (wxFileName::Exists(folder, wxFILE_EXISTS_ANY)) {
        m_window.error(wxString::Format(_("The output folder \"%s\" is not a folder."), folder));
        return false;
    }
    // Asked before anything is converted: without the folder every file of
    // the batch would fail.
    wxMessageDialog ask(m_frame,
                        wxString::Format(_("The output folder \"%s\" does not exist. Create it?"),
                                         folder),
                        wxString::FromUTF8("出力先フォルダ"), wxYES_NO | wxYES_DEFAULT | wxICON_QUESTION);
    ask.SetYesNoLabels(_("Yes"), _("No"));
    if (ask.ShowModal() != wxID_YES) return false;
    bool made;
    int error;
    {
        wxLogNull quiet;  // the reason goes into the message below
        // wxPATH_MKDIR_FULL also creates any missing parent folders, so "a/b/c" works when only
        // "a" exists.
        made = wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        // The error code is read right after Mkdir, before any other call can overwrite it.
        error = wxSysErrorCode();
    }
    if (!made) {
        m_window.error(wxString::Format(_("The output folder \"%s\" could not be created: %s"), folder,
                                      wxSysErrorMsgStr(error)));
    }
    return made;
}

void OutputFolder::OnOpen(wxCommandEvent&) {
    // DirName treats the whole text as a folder, and MakeAbsolute resolves a relative field
    // against the current working directory.
    wxFileName folder = wxFileName::DirName(m_window.folder());
    folder.MakeAbsolute();
    // A folder removed since the menu was last updated is ignored silently.
    if (!folder.DirExists()) return;
    if (!m_window.launch(folder.GetPath()))
        m_window.error(wxString::Format(_("The folder \"%s\" could not be opened."), folder.GetPath()));
}

void OutputFolder::OnUpdateOpen(wxUpdateUIEvent& event) {
    const wxString folder = m_window.folder();
    // The item is enabled only while the field names an existing folder.
    event.Enable(!folder.empty() && wxFileName::DirExists(folder));
}

// The output folder beyond its field: made on request when a batch starts
// without it, and opened in the desktop's file manager from the File menu.
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "Mivora.h"

void MainFrame::BindOutputFolderCommands() {
    Bind(wxEVT_MENU, &MainFrame::OnOpenOutFolder, this, ID_MENU_OPEN_OUT_FOLDER);
    Bind(wxEVT_UPDATE_UI, &MainFrame::OnUpdateOpenOutFolder, this, ID_MENU_OPEN_OUT_FOLDER);
}

bool MainFrame::EnsureOutFolder(const wxString& folder) {
    if (wxFileName::DirExists(folder)) return true;
    if (wxFileName::Exists(folder, wxFILE_EXISTS_ANY)) {
        ErrorMessage(wxString::Format(_("The output folder \"%s\" is not a folder."), folder));
        return false;
    }
    // Asked before anything is converted: without the folder every file of
    // the batch would fail.
    wxMessageDialog ask(this,
                        wxString::Format(_("The output folder \"%s\" does not exist. Create it?"),
                                         folder),
                        wxString::FromUTF8("出力先フォルダ"), wxYES_NO | wxYES_DEFAULT | wxICON_QUESTION);
    ask.SetYesNoLabels(_("Yes"), _("No"));
    if (ask.ShowModal() != wxID_YES) return false;
    bool made;
    int error;
    {
        wxLogNull quiet;  // the reason goes into the message below
        made = wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        error = wxSysErrorCode();
    }
    if (!made) {
        ErrorMessage(wxString::Format(_("The output folder \"%s\" could not be created: %s"), folder,
                                      wxSysErrorMsgStr(error)));
    }
    return made;
}

bool MainFrame::LaunchFolder(const wxString& folder) { return wxLaunchDefaultApplication(folder); }

void MainFrame::OnOpenOutFolder(wxCommandEvent&) {
    wxFileName folder = wxFileName::DirName(FirstLine(m_outFolderText));
    folder.MakeAbsolute();
    if (!folder.DirExists()) return;
    if (!LaunchFolder(folder.GetPath()))
        ErrorMessage(wxString::Format(_("The folder \"%s\" could not be opened."), folder.GetPath()));
}

void MainFrame::OnUpdateOpenOutFolder(wxUpdateUIEvent& event) {
    const wxString folder = FirstLine(m_outFolderText);
    event.Enable(!folder.empty() && wxFileName::DirExists(folder));
}

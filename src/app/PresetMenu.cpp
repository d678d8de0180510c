// The プリセット menu of the main window: apply a preset, save the current
// settings as one, delete one of the user's.
#include <algorithm>

#include <wx/choicdlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include "Mivora.h"
#include "settings/Presets.h"

namespace {

wxString U8(const char* text) { return wxString::FromUTF8(text); }

}  // namespace

void MainFrame::BuildPresetMenu() {
    while (m_presetMenu->GetMenuItemCount() > 0)
        m_presetMenu->Destroy(m_presetMenu->FindItemByPosition(0));
    m_presetNames = mivora::PresetNames();
    const std::size_t shown =
        std::min<std::size_t>(m_presetNames.size(), ID_MENU_PRESET_LAST - ID_MENU_PRESET_FIRST + 1);
    for (std::size_t i = 0; i < shown; ++i)
        m_presetMenu->Append(ID_MENU_PRESET_FIRST + static_cast<int>(i), m_presetNames[i],
                             mivora::PresetDescription(m_presetNames[i]));
    m_presetMenu->AppendSeparator();
    m_presetMenu->Append(ID_MENU_PRESET_SAVE, U8("現在の設定をプリセットとして保存..."));
    m_presetMenu->Append(ID_MENU_PRESET_DELETE, U8("プリセットを削除..."));
}

void MainFrame::OnPresetApply(wxCommandEvent& event) {
    const int index = event.GetId() - ID_MENU_PRESET_FIRST;
    if (index < 0 || static_cast<std::size_t>(index) >= m_presetNames.size()) return;
    ApplyPreset(m_presetNames[index]);
}

bool MainFrame::ApplyPreset(const wxString& name) {
    mivora::RunSettings settings;
    wxString error;
    if (!mivora::LoadPreset(name, settings, error)) {
        ErrorMessage(error);
        return false;
    }
    // Everything the preset says; the output folder stays the job's own.
    settings.outFolder = CaptureRunSettings().outFolder;
    settings.presetName.clear();
    ApplySettings(settings);
    m_presetName = name;
    return true;
}

void MainFrame::OnPresetSave(wxCommandEvent&) {
    // Offered again is only the user's own preset last applied or saved: a
    // built-in's name cannot be saved over.
    wxString name = mivora::IsBuiltInPreset(m_presetName) ? wxString() : m_presetName;
    for (;;) {
        wxTextEntryDialog dialog(this, U8("プリセットの名前:"), U8("プリセットとして保存"), name);
        if (dialog.ShowModal() != wxID_OK) return;
        name = dialog.GetValue().Strip(wxString::both);
        const wxString problem = mivora::PresetSaveProblem(name);
        if (!problem.empty()) {
            ErrorMessage(problem);
            continue;
        }
        if (mivora::UserPresetExists(name)) {
            wxMessageDialog ask(
                this, wxString::Format(_("You have a preset \"%s\" already. Replace it?"), name),
                U8("プリセットとして保存"), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
            ask.SetYesNoLabels(_("Replace"), _("Choose another name"));
            if (ask.ShowModal() != wxID_YES) continue;
        }
        break;
    }
    wxString error;
    if (!mivora::SavePreset(name, CaptureRunSettings(), error)) {
        ErrorMessage(error);
        return;
    }
    m_presetName = name;
    BuildPresetMenu();
}

void MainFrame::OnPresetDelete(wxCommandEvent&) {
    // Only the user's own files can go; a built-in preset stays.
    wxArrayString own;
    for (const wxString& name : mivora::PresetNames())
        if (mivora::UserPresetExists(name)) own.Add(name);
    if (own.empty()) {
        ErrorMessage(U8("削除できるプリセットがありません。"));
        return;
    }
    wxSingleChoiceDialog dialog(this, U8("削除するプリセット:"), U8("プリセットを削除"), own);
    if (dialog.ShowModal() != wxID_OK) return;
    const int chosen = dialog.GetSelection();
    if (chosen < 0 || static_cast<std::size_t>(chosen) >= own.size()) return;
    wxString error;
    if (!mivora::DeletePreset(own[chosen], error)) ErrorMessage(error);
    BuildPresetMenu();
}

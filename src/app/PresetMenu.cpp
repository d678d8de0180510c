/*
 * Builds the preset menu from the preset store and applies, saves and deletes presets through the
 * mivora preset functions. It reaches the main window only through the Window callbacks. Items map
 * to m_names by position from ID_MENU_PRESET_FIRST, so Rebuild must run after any change to the
 * store. m_lastName holds the name last applied or saved, which pre-fills the save dialog.
 */
#include "PresetMenu.h"

#include <algorithm>
#include <utility>

#include <wx/choicdlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include "GtkControls.h"
#include "settings/Presets.h"

namespace {

wxString U8(const char* text) { return wxString::FromUTF8(text); }

}  // namespace

PresetMenu::PresetMenu(wxWindow* frame, wxMenu* menu, Window window)
    : m_frame(frame), m_menu(menu), m_window(std::move(window)) {
    Rebuild();
    // The range covers the whole block, including identifiers without items. OnApply checks the
    // index against m_names.
    frame->Bind(wxEVT_MENU, &PresetMenu::OnApply, this, ID_MENU_PRESET_FIRST, ID_MENU_PRESET_LAST);
    frame->Bind(wxEVT_MENU, &PresetMenu::OnSave, this, ID_MENU_PRESET_SAVE);
    frame->Bind(wxEVT_MENU, &PresetMenu::OnDelete, this, ID_MENU_PRESET_DELETE);
}

PresetMenu::~PresetMenu() {
    m_frame->Unbind(wxEVT_MENU, &PresetMenu::OnApply, this, ID_MENU_PRESET_FIRST,
                    ID_MENU_PRESET_LAST);
    m_frame->Unbind(wxEVT_MENU, &PresetMenu::OnSave, this, ID_MENU_PRESET_SAVE);
    m_frame->Unbind(wxEVT_MENU, &PresetMenu::OnDelete, this, ID_MENU_PRESET_DELETE);
}

void PresetMenu::Rebuild() {
    // Every item is destroyed from the front, separators included, until the menu is empty, so the
    // save and delete items are recreated below.
    while (m_menu->GetMenuItemCount() > 0)
        m_menu->Destroy(m_menu->FindItemByPosition(0));
    m_names = mivora::PresetNames();
    // At most as many items as the block holds are made. m_names still keeps every name, so names
    // beyond the block get no item.
    const std::size_t shown =
        std::min<std::size_t>(m_names.size(), ID_MENU_PRESET_LAST - ID_MENU_PRESET_FIRST + 1);
    for (std::size_t i = 0; i < shown; ++i)
        m_menu->Append(ID_MENU_PRESET_FIRST + static_cast<int>(i), m_names[i],
                             mivora::PresetDescription(m_names[i]));
    m_menu->AppendSeparator();
    m_menu->Append(ID_MENU_PRESET_SAVE, U8("現在の設定をプリセットとして保存..."));
    m_menu->Append(ID_MENU_PRESET_DELETE, U8("プリセットを削除..."));
}

void PresetMenu::OnApply(wxCommandEvent& event) {
    const int index = event.GetId() - ID_MENU_PRESET_FIRST;
    if (index < 0 || static_cast<std::size_t>(index) >= m_names.size()) return;
    Apply(m_names[index]);
}

bool PresetMenu::Apply(const wxString& name) {
    mivora::RunSettings settings;
    wxString error;
    if (!mivora::LoadPreset(name, settings, error)) {
        m_window.error(error);
        return false;
    }
    // Everything the preset says; the output folder stays the job's own.
    settings.outFolder = m_window.capture().outFolder;
    settings.presetName.clear();
    m_window.apply(settings);
    m_lastName = name;
    return true;
}

void PresetMenu::OnSave(wxCommandEvent&) {
    // Offered again is only the user's own preset last applied or saved: a
    // built-in's name cannot be saved over.
    wxString name = mivora::IsBuiltInPreset(m_lastName) ? wxString() : m_lastName;
    for (;;) {
        wxTextEntryDialog dialog(m_frame, U8("プリセットの名前:"), U8("プリセットとして保存"), name);
        GiveFieldsTheirHeight(dialog);
        if (dialog.ShowModal() != wxID_OK) return;
        // A refused name stays in `name`, so the next dialog shows it for editing.
        name = dialog.GetValue().Strip(wxString::both);
        const wxString problem = mivora::PresetSaveProblem(name);
        if (!problem.empty()) {
            m_window.error(problem);
            continue;
        }
        // Only a user preset with the same name prompts the question. Answering no returns to the
        // name dialog.
        if (mivora::UserPresetExists(name)) {
            wxMessageDialog ask(
                m_frame, wxString::Format(_("You have a preset \"%s\" already. Replace it?"), name),
                U8("プリセットとして保存"), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
            ask.SetYesNoLabels(_("Replace"), _("Choose another name"));
            if (ask.ShowModal() != wxID_YES) continue;
        }
        break;
    }
    wxString error;
    if (!mivora::SavePreset(name, m_window.capture(), error)) {
        m_window.error(error);
        return;
    }
    m_lastName = name;
    // The menu is rebuilt so that a newly saved name gets its item.
    Rebuild();
}

void PresetMenu::OnDelete(wxCommandEvent&) {
    // Only the user's own files can go; a built-in preset stays.
    wxArrayString own;
    // The list keeps the PresetNames order, which the selection index refers to below.
    for (const wxString& name : mivora::PresetNames())
        if (mivora::UserPresetExists(name)) own.Add(name);
    if (own.empty()) {
        m_window.error(U8("削除できるプリセットがありません。"));
        return;
    }
    wxSingleChoiceDialog dialog(m_frame, U8("削除するプリセット:"), U8("プリセットを削除"), own);
    if (dialog.ShowModal() != wxID_OK) return;
    const int chosen = dialog.GetSelection();
    // The selection is bounds-checked, because GetSelection can be negative.
    if (chosen < 0 || static_cast<std::size_t>(chosen) >= own.size()) return;
    wxString error;
    if (!mivora::DeletePreset(own[chosen], error)) m_window.error(error);
    // The menu is rebuilt even when deletion fails, so the items match what is now stored.
    Rebuild();
}

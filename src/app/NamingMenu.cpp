// 設定 → ファイル名, the main window's naming items: ファイル名の書式... (the name
// template, with the first source's name as its example) and 同名のファイルが
// あるとき (what becomes of an output that exists already).
#include <wx/menu.h>

#include "Mivora.h"
#include "NameTemplateDialog.h"
#include "batch/Batch.h"

namespace {

wxString U8(const char* text) { return wxString::FromUTF8(text); }

}  // namespace

wxString MainFrame::NameExample(const wxString& templ) const {
    if (m_sourcePaths.empty()) return U8("(変換元画像を追加すると、最初の画像の名前が表示されます)");
    mivora::RunSettings settings = CaptureRunSettings();
    settings.nameTemplate = templ;
    mivora::ConvertedFacts facts;
    // The output's size is known before the conversion only for a fixed
    // size; otherwise the example keeps {w} and {h} as tokens.
    const bool fixed = settings.sizeRule == mivora::SizeRule::Exact ||
                       settings.sizeRule == mivora::SizeRule::Fill ||
                       settings.sizeRule == mivora::SizeRule::Pad;
    if (!fixed && !templ.Contains("{{")) {
        settings.nameTemplate.Replace("{w}", "{{w}}");
        settings.nameTemplate.Replace("{h}", "{{h}}");
    }
    facts.width = settings.width;
    facts.height = settings.height;
    wxString problem;
    const wxString name = mivora::BatchOutputName(settings, m_sourcePaths[0], 0, &facts, &problem);
    return name.empty() ? problem : name;
}

void MainFrame::OnNameTemplate(wxCommandEvent&) {
    NameTemplateDialog dialog(this, m_nameTemplate,
                              [this](const wxString& templ) { return NameExample(templ); });
    if (dialog.ShowModal() == wxID_OK) m_nameTemplate = dialog.GetValue();
}

mivora::ConflictPolicy MainFrame::CheckedConflictPolicy() const {
    if (m_conflictMenu->IsChecked(ID_MENU_CONFLICT_SKIP)) return mivora::ConflictPolicy::Skip;
    if (m_conflictMenu->IsChecked(ID_MENU_CONFLICT_RENAME)) return mivora::ConflictPolicy::Rename;
    return mivora::ConflictPolicy::Replace;
}

void MainFrame::CheckConflictPolicy(mivora::ConflictPolicy policy) {
    m_conflictMenu->Check(policy == mivora::ConflictPolicy::Skip     ? ID_MENU_CONFLICT_SKIP
                          : policy == mivora::ConflictPolicy::Rename ? ID_MENU_CONFLICT_RENAME
                                                                     : ID_MENU_CONFLICT_REPLACE,
                          true);
}

// The source list as a list one edits: several entries selected at once,
// removed with Delete or BackSpace, moved up and down, all selected with
// Ctrl+A, a context menu with the same commands, the number of entries under
// the list, the result of the last batch in each row's tooltip, and the
// command that selects the entries that failed.
#include <algorithm>
#include <memory>
#include <vector>

#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/filename.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "DnDFiles.h"
#include "GtkControls.h"
#include "Mivora.h"

namespace {

wxString U8(const char* text) { return wxString::FromUTF8(text); }

std::vector<int> SelectedRows(const wxListBox* list) {
    wxArrayInt selections;
    list->GetSelections(selections);
    std::vector<int> rows(selections.begin(), selections.end());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Removing a few rows one by one is quick; many are quicker refilled at once.
constexpr std::size_t kRowsDeletedOneByOne = 64;

}  // namespace

void MainFrame::BindSourceListEditing() {
    m_sourceList->Bind(wxEVT_KEY_DOWN, &MainFrame::OnSourceListKey, this);
    m_sourceList->Bind(wxEVT_RIGHT_DOWN, &MainFrame::OnSourceListRightDown, this);
    m_sourceList->Bind(wxEVT_CONTEXT_MENU, &MainFrame::OnSourceListContextMenu, this);
    m_sourceList->Bind(wxEVT_MOTION, &MainFrame::OnSourceListMotion, this);
    Bind(wxEVT_MENU, &MainFrame::OnSourceListCommand, this, ID_LIST_REMOVE, ID_LIST_CLEAR);
    Bind(wxEVT_MENU, &MainFrame::OnSourceListCommand, this, ID_MENU_SELECT_FAILED);
    Bind(wxEVT_MENU, &MainFrame::OnAddFolder, this, ID_MENU_ADD_FOLDER);
}

void MainFrame::AddSources(const mivora::SourceList& sources) {
    if (sources.empty()) return;
    m_rows.Fit(m_sourcePaths.size());
    AppendSources(m_sourceList, &m_sourcePaths, sources.ToArray());
    for (std::size_t i = 0; i < sources.size(); ++i) m_rows.Append(sources.SubfolderBytes(i));
    m_lastAddFolder = wxFileName(sources.Path(sources.size() - 1)).GetPath();
    UpdateSourceCount();
}

void MainFrame::UpdateSourceCount() {
    const std::size_t count = m_sourcePaths.size();
    // TRANSLATORS: the number of sources in the list.
    m_sourceCount->SetLabel(wxString::Format(wxPLURAL("%zu file", "%zu files", count), count));
    m_tipRow = wxNOT_FOUND;
}

void MainFrame::RemoveSelectedSources() {
    // A running batch records each file's result at its position.
    if (m_batchRunning) return;
    const std::vector<int> rows = SelectedRows(m_sourceList);
    if (rows.empty()) return;
    m_rows.Fit(m_sourcePaths.size());
    wxArrayString kept;
    kept.reserve(m_sourcePaths.size() - rows.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < m_sourcePaths.size(); ++i) {
        if (next < rows.size() && static_cast<std::size_t>(rows[next]) == i)
            ++next;
        else
            kept.Add(m_sourcePaths[i]);
    }
    m_rows.Remove(rows);
    if (rows.size() <= kRowsDeletedOneByOne) {
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) m_sourceList->Delete(*row);
        m_sourcePaths.swap(kept);
    } else {
        m_sourceList->Clear();
        m_sourcePaths.Clear();
        AppendSources(m_sourceList, &m_sourcePaths, kept);
    }
    // The entry after the removed ones is selected, so that Delete pressed
    // again goes on down the list.
    const int count = static_cast<int>(m_sourceList->GetCount());
    if (count > 0) m_sourceList->SetSelection(std::min(rows.front(), count - 1));
    UpdateSourceCount();
}

void MainFrame::MoveSelectedSources(int step) {
    if (m_batchRunning || step == 0) return;
    const std::vector<int> rows = SelectedRows(m_sourceList);
    if (rows.empty()) return;
    m_rows.Fit(m_sourcePaths.size());
    const int count = static_cast<int>(m_sourcePaths.size());
    std::vector<char> selected(static_cast<std::size_t>(count), 0);
    for (int row : rows) selected[static_cast<std::size_t>(row)] = 1;
    // Each selected entry trades places with the unselected one beside it;
    // a block at the top (or bottom) stays where it is.
    const auto swapRows = [&](int a, int b) {
        m_sourcePaths[a].swap(m_sourcePaths[b]);
        const wxString label = m_sourceList->GetString(a);
        m_sourceList->SetString(a, m_sourceList->GetString(b));
        m_sourceList->SetString(b, label);
        m_rows.Swap(static_cast<std::size_t>(a), static_cast<std::size_t>(b));
        std::swap(selected[a], selected[b]);
        for (int row : {a, b}) {
            if (selected[row])
                m_sourceList->SetSelection(row);
            else
                m_sourceList->Deselect(row);
        }
    };
    if (step < 0) {
        for (int i = 1; i < count; ++i)
            if (selected[i] && !selected[i - 1]) swapRows(i - 1, i);
    } else {
        for (int i = count - 2; i >= 0; --i)
            if (selected[i] && !selected[i + 1]) swapRows(i, i + 1);
    }
    const std::vector<int> now = SelectedRows(m_sourceList);
    if (!now.empty()) m_sourceList->EnsureVisible(step < 0 ? now.front() : now.back());
    m_tipRow = wxNOT_FOUND;
}

void MainFrame::SelectAllSources() { SelectAllRows(m_sourceList); }

void MainFrame::SelectFailedSources() {
    m_rows.Fit(m_sourcePaths.size());
    m_sourceList->SetSelection(wxNOT_FOUND);
    int first = wxNOT_FOUND;
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        if (m_rows.StateOf(row) != SourceRows::State::Failed) continue;
        m_sourceList->SetSelection(static_cast<int>(row));
        if (first == wxNOT_FOUND) first = static_cast<int>(row);
    }
    if (first != wxNOT_FOUND) m_sourceList->EnsureVisible(first);
}

wxString MainFrame::SourceStatusText(std::size_t row) const {
    if (row >= m_sourcePaths.size()) return wxString();
    wxString text = m_sourcePaths[row];
    if (row >= m_rows.size()) return text;
    const wxString reason = m_rows.Reason(row);
    const auto withReason = [&reason](const wxString& status) {
        return reason.empty() ? status : status + ": " + reason;
    };
    switch (m_rows.StateOf(row)) {
        case SourceRows::State::NotConverted: break;
        // TRANSLATORS: a source's result in the last batch, in its tooltip.
        case SourceRows::State::Written: text << "\n" << _("written"); break;
        case SourceRows::State::Failed: text << "\n" << withReason(_("failed")); break;
        case SourceRows::State::Skipped: text << "\n" << withReason(_("skipped")); break;
        case SourceRows::State::Kept: text << "\n" << withReason(_("kept")); break;
    }
    return text;
}

wxMenu* MainFrame::CreateSourceListMenu() const {
    auto* menu = new wxMenu();
    const bool editable = !m_batchRunning && !SelectedRows(m_sourceList).empty();
    menu->Append(ID_LIST_REMOVE, U8("削除"))->Enable(editable);
    menu->Append(ID_LIST_MOVE_UP, U8("上へ移動"))->Enable(editable);
    menu->Append(ID_LIST_MOVE_DOWN, U8("下へ移動"))->Enable(editable);
    menu->AppendSeparator();
    menu->Append(ID_LIST_RESULT_PREVIEW, U8("変換結果のプレビュー..."))
        ->Enable(!SelectedRows(m_sourceList).empty());
    menu->AppendSeparator();
    menu->Append(ID_LIST_SELECT_ALL, U8("すべて選択\tCtrl+A"));
    menu->Append(ID_MENU_SELECT_FAILED, U8("失敗したファイルを選択"));
    menu->AppendSeparator();
    menu->Append(ID_LIST_CLEAR, U8("クリア"));
    return menu;
}

void MainFrame::OnSourceListCommand(wxCommandEvent& event) {
    switch (event.GetId()) {
        case ID_LIST_REMOVE: RemoveSelectedSources(); break;
        case ID_LIST_MOVE_UP: MoveSelectedSources(-1); break;
        case ID_LIST_MOVE_DOWN: MoveSelectedSources(+1); break;
        case ID_LIST_SELECT_ALL: SelectAllSources(); break;
        case ID_MENU_SELECT_FAILED: SelectFailedSources(); break;
        case ID_LIST_CLEAR: {
            wxCommandEvent clear(wxEVT_BUTTON, m_clearButton->GetId());
            ImageListClear(clear);
            break;
        }
        default: event.Skip();
    }
}

void MainFrame::OnSourceListKey(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if (event.GetModifiers() == wxMOD_NONE &&
        (key == WXK_DELETE || key == WXK_NUMPAD_DELETE || key == WXK_BACK)) {
        RemoveSelectedSources();
        return;
    }
    if (event.GetModifiers() == wxMOD_CONTROL && (key == 'A' || key == 'a')) {
        SelectAllSources();
        return;
    }
    event.Skip();
}

void MainFrame::OnSourceListRightDown(wxMouseEvent& event) {
    // A right click on an entry outside the selection makes it the selection,
    // as file managers do, so that the menu acts on what was clicked.
    const int row = m_sourceList->HitTest(event.GetPosition());
    if (row != wxNOT_FOUND && !m_sourceList->IsSelected(row)) {
        m_sourceList->SetSelection(wxNOT_FOUND);
        m_sourceList->SetSelection(row);
    }
    event.Skip();
}

void MainFrame::OnSourceListContextMenu(wxContextMenuEvent&) {
    std::unique_ptr<wxMenu> menu(CreateSourceListMenu());
    PopupMenu(menu.get());
    // A right click leaves the keyboard focus where it was; after the menu
    // it is the list's, so that Delete or Ctrl+A act on it at once.
    m_sourceList->SetFocus();
}

void MainFrame::OnSourceListMotion(wxMouseEvent& event) {
    event.Skip();
    const int row = m_sourceList->HitTest(event.GetPosition());
    if (row == m_tipRow) return;
    m_tipRow = row;
    const wxString text = row == wxNOT_FOUND ? wxString() : SourceStatusText(row);
    if (text.empty())
        m_sourceList->UnsetToolTip();
    else
        m_sourceList->SetToolTip(text);
}

void MainFrame::OnAddFolder(wxCommandEvent&) {
    wxDirDialog dialog(this, _("Choose a folder to add"), m_lastAddFolder,
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return;
    AddSources(ExpandFolderSources(wxArrayString(1, dialog.GetPath()), FirstLine(m_outFolderText)));
}

/*
 * Keeps three things in step, row by row: the window's list box, its path array and a SourceRows
 * record for each row. Every edit changes all three at the same positions, and it first calls
 * m_rows.Fit so that rows listed by other means also get a record. Menu commands, keys and the
 * context menu all end in the same methods. Removing and moving are refused while m_window.busy()
 * reports a running batch. StartBatch hands out each row's id, and FileDone records a result only
 * where that id still matches. Tooltips show those results, and m_tipRow is reset whenever rows
 * change so the tooltip is rebuilt.
 */
#include "SourceListEditing.h"

#include <algorithm>
#include <memory>
#include <utility>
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
#include "batch/SourceList.h"

namespace {

wxString U8(const char* text) { return wxString::FromUTF8(text); }

// Sorted ascending, because RemoveSelected's single-pointer walk and SourceRows::Remove both need
// the rows in order.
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

SourceListEditing::SourceListEditing(wxWindow* frame, wxListBox* list, wxArrayString* paths,
                                     wxStaticText* count, Window window)
    : m_frame(frame), m_list(list), m_paths(paths), m_count(count), m_window(std::move(window)) {
    m_list->Bind(wxEVT_KEY_DOWN, &SourceListEditing::OnKey, this);
    m_list->Bind(wxEVT_RIGHT_DOWN, &SourceListEditing::OnRightDown, this);
    m_list->Bind(wxEVT_CONTEXT_MENU, &SourceListEditing::OnContextMenu, this);
    m_list->Bind(wxEVT_MOTION, &SourceListEditing::OnMotion, this);
    // The range covers remove, move up, move down, select all and clear; ID_LIST_RESULT_PREVIEW
    // lies after it and is left to the window.
    m_frame->Bind(wxEVT_MENU, &SourceListEditing::OnCommand, this, ID_LIST_REMOVE, ID_LIST_CLEAR);
    m_frame->Bind(wxEVT_MENU, &SourceListEditing::OnCommand, this, ID_MENU_SELECT_FAILED);
    m_frame->Bind(wxEVT_MENU, &SourceListEditing::OnAddFolder, this, ID_MENU_ADD_FOLDER);
    UpdateCount();
}

// Each Bind is undone with the same arguments, so no event reaches this handler once it is
// destroyed.
SourceListEditing::~SourceListEditing() {
    m_list->Unbind(wxEVT_KEY_DOWN, &SourceListEditing::OnKey, this);
    m_list->Unbind(wxEVT_RIGHT_DOWN, &SourceListEditing::OnRightDown, this);
    m_list->Unbind(wxEVT_CONTEXT_MENU, &SourceListEditing::OnContextMenu, this);
    m_list->Unbind(wxEVT_MOTION, &SourceListEditing::OnMotion, this);
    m_frame->Unbind(wxEVT_MENU, &SourceListEditing::OnCommand, this, ID_LIST_REMOVE,
                    ID_LIST_CLEAR);
    m_frame->Unbind(wxEVT_MENU, &SourceListEditing::OnCommand, this, ID_MENU_SELECT_FAILED);
    m_frame->Unbind(wxEVT_MENU, &SourceListEditing::OnAddFolder, this, ID_MENU_ADD_FOLDER);
}

void SourceListEditing::Add(const mivora::SourceList& sources) {
    if (sources.empty()) return;
    // Fit comes first so the records already match the paths before the new ones go on the end.
    // For example, with 3 paths and 2 records, a record with no mirrored folders is appended for
    // the third.
    m_rows.Fit(m_paths->size());
    AppendSources(m_list, m_paths, sources.ToArray());
    for (std::size_t i = 0; i < sources.size(); ++i) m_rows.Append(sources.SubfolderBytes(i));
    m_lastAddFolder = wxFileName(sources.Path(sources.size() - 1)).GetPath();
    UpdateCount();
}

void SourceListEditing::UpdateCount() {
    const std::size_t count = m_paths->size();
    // TRANSLATORS: the number of sources in the list.
    m_count->SetLabel(wxString::Format(wxPLURAL("%zu file", "%zu files", count), count));
    // The rows under the pointer may now be different, so the next motion builds the tooltip
    // again.
    m_tipRow = wxNOT_FOUND;
}

void SourceListEditing::RemoveSelected() {
    // A running batch records each file's result at its position.
    if (m_window.busy()) return;
    const std::vector<int> rows = SelectedRows(m_list);
    if (rows.empty()) return;
    // Without this Fit, the indexes passed to m_rows.Remove could point at different rows than the
    // same indexes in the paths.
    m_rows.Fit(m_paths->size());
    wxArrayString kept;
    kept.reserve(m_paths->size() - rows.size());
    // Because rows is ascending, one cursor is enough. For example, 5 paths with rows {1,3} keep
    // paths 0, 2 and 4.
    std::size_t next = 0;
    for (std::size_t i = 0; i < m_paths->size(); ++i) {
        if (next < rows.size() && static_cast<std::size_t>(rows[next]) == i)
            ++next;
        else
            kept.Add((*m_paths)[i]);
    }
    m_rows.Remove(rows);
    // Deleting from the bottom up keeps the lower indexes valid while earlier rows are removed.
    // Above 64 rows, the list is cleared and refilled with the kept paths instead.
    if (rows.size() <= kRowsDeletedOneByOne) {
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) m_list->Delete(*row);
        m_paths->swap(kept);
    } else {
        m_list->Clear();
        m_paths->Clear();
        AppendSources(m_list, m_paths, kept);
    }
    // The entry after the removed ones is selected, so that Delete pressed
    // again goes on down the list.
    const int count = static_cast<int>(m_list->GetCount());
    // The index is clamped to the last row. For example, removing rows {3,4} of 5 leaves 3 rows,
    // and row 2 is selected.
    if (count > 0) m_list->SetSelection(std::min(rows.front(), count - 1));
    UpdateCount();
}

void SourceListEditing::MoveSelected(int step) {
    if (m_window.busy() || step == 0) return;
    const std::vector<int> rows = SelectedRows(m_list);
    if (rows.empty()) return;
    m_rows.Fit(m_paths->size());
    const int count = static_cast<int>(m_paths->size());
    // A per-row flag is used because selections change while rows are being swapped.
    std::vector<char> selected(static_cast<std::size_t>(count), 0);
    for (int row : rows) selected[static_cast<std::size_t>(row)] = 1;
    // Each selected entry trades places with the unselected one beside it;
    // a block at the top (or bottom) stays where it is.
    const auto swapRows = [&](int a, int b) {
        (*m_paths)[a].swap((*m_paths)[b]);
        const wxString label = m_list->GetString(a);
        m_list->SetString(a, m_list->GetString(b));
        m_list->SetString(b, label);
        m_rows.Swap(static_cast<std::size_t>(a), static_cast<std::size_t>(b));
        std::swap(selected[a], selected[b]);
        // Both swapped rows get their selection set again from the swapped flags.
        for (int row : {a, b}) {
            if (selected[row])
                m_list->SetSelection(row);
            else
                m_list->Deselect(row);
        }
    };
    // Scanning from the top moves a whole block by one. For example, {2,3} becomes {1,3} after the
    // swap at i=2, and then {1,2} after the swap at i=3. A block that starts at row 0 never moves.
    // Only the sign of step matters.
    if (step < 0) {
        for (int i = 1; i < count; ++i)
            if (selected[i] && !selected[i - 1]) swapRows(i - 1, i);
    } else {
        // This is the mirror of the upward pass, scanning from the bottom so that a block moves
        // down one row as a whole.
        for (int i = count - 2; i >= 0; --i)
            if (selected[i] && !selected[i + 1]) swapRows(i, i + 1);
    }
    const std::vector<int> now = SelectedRows(m_list);
    // Moving up scrolls to the topmost selected row, and moving down to the bottommost.
    if (!now.empty()) m_list->EnsureVisible(step < 0 ? now.front() : now.back());
    m_tipRow = wxNOT_FOUND;
}

void SourceListEditing::SelectAll() { SelectAllRows(m_list); }

void SourceListEditing::SelectFailed() {
    m_rows.Fit(m_paths->size());
    // Clears the selection first, since SetSelection on a single row only adds that row to a
    // multiple selection.
    m_list->SetSelection(wxNOT_FOUND);
    int first = wxNOT_FOUND;
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        if (m_rows.StateOf(row) != SourceRows::State::Failed) continue;
        m_list->SetSelection(static_cast<int>(row));
        if (first == wxNOT_FOUND) first = static_cast<int>(row);
    }
    if (first != wxNOT_FOUND) m_list->EnsureVisible(first);
}

wxString SourceListEditing::StatusText(std::size_t row) const {
    // A row past the paths gets an empty text, and OnMotion then removes the tooltip.
    if (row >= m_paths->size()) return wxString();
    wxString text = (*m_paths)[row];
    // Records not yet fitted (this method is const) give only the path.
    if (row >= m_rows.size()) return text;
    const wxString reason = m_rows.Reason(row);
    const auto withReason = [&reason](const wxString& status) {
        return reason.empty() ? status : status + ": " + reason;
    };
    // For example, a failed row with reason R reads "path", then a new line, then "failed: R". A
    // row that was not converted shows only its path.
    switch (m_rows.StateOf(row)) {
        case SourceRows::State::NotConverted: break;
        // TRANSLATORS: a source's result in the last batch, in its tooltip.
        case SourceRows::State::Written: text << "\n" << withReason(_("written")); break;
        case SourceRows::State::Failed: text << "\n" << withReason(_("failed")); break;
        case SourceRows::State::Skipped: text << "\n" << withReason(_("skipped")); break;
        case SourceRows::State::Kept: text << "\n" << withReason(_("kept")); break;
    }
    return text;
}

wxMenu* SourceListEditing::CreateMenu() const {
    // The caller owns the returned menu; OnContextMenu holds it in a unique_ptr.
    auto* menu = new wxMenu();
    // Remove and the moves need both an idle window and a selection. Preview needs only a
    // selection. The remaining items are always enabled.
    const bool editable = !m_window.busy() && !SelectedRows(m_list).empty();
    menu->Append(ID_LIST_REMOVE, U8("削除"))->Enable(editable);
    menu->Append(ID_LIST_MOVE_UP, U8("上へ移動"))->Enable(editable);
    menu->Append(ID_LIST_MOVE_DOWN, U8("下へ移動"))->Enable(editable);
    menu->AppendSeparator();
    menu->Append(ID_LIST_RESULT_PREVIEW, U8("変換結果のプレビュー..."))
        ->Enable(!SelectedRows(m_list).empty());
    menu->AppendSeparator();
    menu->Append(ID_LIST_SELECT_ALL, U8("すべて選択\tCtrl+A"));
    menu->Append(ID_MENU_SELECT_FAILED, U8("失敗したファイルを選択"));
    menu->AppendSeparator();
    menu->Append(ID_LIST_CLEAR, U8("クリア"));
    return menu;
}

void SourceListEditing::OnCommand(wxCommandEvent& event) {
    switch (event.GetId()) {
        case ID_LIST_REMOVE: RemoveSelected(); break;
        case ID_LIST_MOVE_UP: MoveSelected(-1); break;
        case ID_LIST_MOVE_DOWN: MoveSelected(+1); break;
        case ID_LIST_SELECT_ALL: SelectAll(); break;
        case ID_MENU_SELECT_FAILED: SelectFailed(); break;
        case ID_LIST_CLEAR: m_window.clear(); break;
        default: event.Skip();
    }
}

void SourceListEditing::OnKey(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    // These keys act only with no modifier held; Shift+Delete and the like go on to the list.
    if (event.GetModifiers() == wxMOD_NONE &&
        (key == WXK_DELETE || key == WXK_NUMPAD_DELETE || key == WXK_BACK)) {
        RemoveSelected();
        return;
    }
    if (event.GetModifiers() == wxMOD_CONTROL && (key == 'A' || key == 'a')) {
        SelectAll();
        return;
    }
    // Other keys are passed on, so the list's own navigation keeps working.
    event.Skip();
}

void SourceListEditing::OnRightDown(wxMouseEvent& event) {
    // A right click on an entry outside the selection makes it the selection,
    // as file managers do, so that the menu acts on what was clicked.
    const int row = m_list->HitTest(event.GetPosition());
    if (row != wxNOT_FOUND && !m_list->IsSelected(row)) {
        m_list->SetSelection(wxNOT_FOUND);
        m_list->SetSelection(row);
    }
    // Skipped so the list still handles the click itself.
    event.Skip();
}

void SourceListEditing::OnContextMenu(wxContextMenuEvent&) {
    std::unique_ptr<wxMenu> menu(CreateMenu());
    m_frame->PopupMenu(menu.get());
    // A right click leaves the keyboard focus where it was; after the menu
    // it is the list's, so that Delete or Ctrl+A act on it at once.
    m_list->SetFocus();
}

// Skipped first, so the list sees every motion even when the tooltip stays the same.
void SourceListEditing::OnMotion(wxMouseEvent& event) {
    event.Skip();
    const int row = m_list->HitTest(event.GetPosition());
    // The tooltip is rebuilt only when the pointer crosses onto another row, or after m_tipRow is
    // reset.
    if (row == m_tipRow) return;
    m_tipRow = row;
    const wxString text = row == wxNOT_FOUND ? wxString() : StatusText(row);
    if (text.empty())
        m_list->UnsetToolTip();
    else
        m_list->SetToolTip(text);
}

void SourceListEditing::OnAddFolder(wxCommandEvent&) {
    wxDirDialog dialog(m_frame, _("Choose a folder to add"), m_lastAddFolder,
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return;
    // The dialog starts in the folder of the last file added. The output folder is passed so that
    // a folder's expansion leaves out that folder's files.
    Add(ExpandFolderSources(wxArrayString(1, dialog.GetPath()), m_window.outFolder()));
}

void SourceListEditing::Cleared() {
    // The window has already emptied the list and the paths; dropping the records also drops their
    // reasons.
    m_rows.Clear();
    UpdateCount();
}

mivora::SourceList SourceListEditing::StartBatch(std::vector<std::uint64_t>& ids) {
    m_rows.Fit(m_paths->size());
    mivora::SourceList sources;
    // ids has one entry per row, and FileDone matches each result against it, so a result arriving
    // after rows moved or went is dropped.
    ids.assign(m_paths->size(), 0);
    for (std::size_t i = 0; i < m_paths->size(); ++i) {
        sources.Add((*m_paths)[i], m_rows.SubfolderBytes(i));
        ids[i] = m_rows.Id(i);
    }
    // States are reset after the ids are read, so tooltips show no result from the previous batch.
    m_rows.ClearResults();
    m_tipRow = wxNOT_FOUND;
    return sources;
}

void SourceListEditing::FileDone(std::size_t row, std::uint64_t id,
                                 const mivora::FileResult& result, const wxString& note) {
    // SetResult ignores the call when row no longer holds id.
    m_rows.SetResult(row, id, result, note);
}

wxString SourceListEditing::CountText() const { return m_count->GetLabel(); }

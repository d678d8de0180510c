// The source list as a list one edits: several entries selected at once,
// removed with Delete or BackSpace, moved up and down, all selected with
// Ctrl+A, a context menu with the same commands, the number of entries under
// the list, the result of the last batch in each row's tooltip, the command
// that selects the entries that failed, and フォルダを追加....
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <wx/arrstr.h>
#include <wx/event.h>
#include <wx/string.h>

#include "CommandIds.h"
#include "SourceRows.h"

namespace mivora {
class SourceList;
struct FileResult;
}  // namespace mivora

class wxListBox;
class wxMenu;
class wxStaticText;
class wxWindow;

// The ファイル menu's items for the list, from the first part of its block
// (CommandIds.h).
enum {
    ID_MENU_ADD_FOLDER = mivora::app::kSourceFileCommands.first,
    ID_MENU_SELECT_FAILED,
    ID_SOURCE_FILE_COMMANDS_END
};
static_assert(mivora::app::Fits(mivora::app::kSourceFileCommands, ID_SOURCE_FILE_COMMANDS_END));

// The list's context menu (with ID_MENU_SELECT_FAILED).
enum {
    ID_LIST_REMOVE = mivora::app::kListCommands.first,
    ID_LIST_MOVE_UP,
    ID_LIST_MOVE_DOWN,
    ID_LIST_SELECT_ALL,
    ID_LIST_CLEAR,
    ID_LIST_RESULT_PREVIEW,  // 変換結果のプレビュー..., the window's own
    ID_LIST_COMMANDS_END
};
static_assert(mivora::app::Fits(mivora::app::kListCommands, ID_LIST_COMMANDS_END));

class SourceListEditing : public wxEvtHandler {
public:
    // What the editing needs of the window beside its list.
    struct Window {
        // A batch is running: it records each file's result at its
        // position, so nothing moves or goes meanwhile.
        std::function<bool()> busy;
        // クリア, as the window's button does it.
        std::function<void()> clear;
        // The output folder, which a folder's files never come from.
        std::function<wxString()> outFolder;
    };

    // Edits `list` and `paths` (the window's, entry i the path of row i)
    // together and keeps `count` saying how many there are; the commands,
    // sent to `frame`, are handled here.
    SourceListEditing(wxWindow* frame, wxListBox* list, wxArrayString* paths, wxStaticText* count,
                      Window window);
    ~SourceListEditing() override;
    SourceListEditing(const SourceListEditing&) = delete;
    SourceListEditing& operator=(const SourceListEditing&) = delete;

    // Lists `sources` after the entries there are, each with the folders its
    // output mirrors; the Add dialog opens next in the last one's folder.
    void Add(const mivora::SourceList& sources);
    // The list and the paths were emptied.
    void Cleared();
    // How many bytes of the folders in front of row `row`'s file name its
    // output mirrors (0 for a row listed by other means).
    std::size_t SubfolderBytes(std::size_t row) const {
        return row < m_rows.size() ? m_rows.SubfolderBytes(row) : 0;
    }
    // The folder of the last file added.
    const wxString& LastAddFolder() const { return m_lastAddFolder; }

    // A batch starts on the list as it is now: its sources, each with the
    // folders its output mirrors, and in `ids` each row's identity; the
    // last batch's results are forgotten.
    mivora::SourceList StartBatch(std::vector<std::uint64_t>& ids);
    // The file of row `row` was settled in the batch; kept if that row is
    // still `id`, with `note` (what a size limit chose) for a written one.
    void FileDone(std::size_t row, std::uint64_t id, const mivora::FileResult& result,
                  const wxString& note = wxString());
    // The batch ended: the tooltips are made again.
    void BatchDone() { m_tipRow = -1; }

    // The selected entries leave the list and the paths together, or trade
    // places with their neighbours (step -1 up, +1 down).
    void RemoveSelected();
    void MoveSelected(int step);
    void SelectAll();
    // Selects the entries whose file failed in the last batch.
    void SelectFailed();
    // The tooltip of row `row`: its path and, after a batch, its result.
    wxString StatusText(std::size_t row) const;
    // The context menu, its items enabled as they apply now.
    wxMenu* CreateMenu() const;
    // The line under the list: "3 files".
    wxString CountText() const;

private:
    void UpdateCount();
    void OnCommand(wxCommandEvent& event);
    void OnKey(wxKeyEvent& event);
    void OnRightDown(wxMouseEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnAddFolder(wxCommandEvent& event);

    wxWindow* m_frame;
    wxListBox* m_list;
    wxArrayString* m_paths;
    wxStaticText* m_count;
    Window m_window;
    // Beside each source: the folders its output mirrors, its last result.
    SourceRows m_rows;
    // The folder of the last file added; the Add dialog opens there.
    wxString m_lastAddFolder;
    // The row whose tooltip the list shows.
    int m_tipRow = -1;
};

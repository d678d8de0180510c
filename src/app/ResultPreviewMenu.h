// ファイル → 変換結果のプレビュー... and the list's item of that name: opens
// the window of ResultPreview.h, which follows the list's selection and the
// panel's and the menus' settings, or brings it to the front.
#pragma once

#include <functional>

#include <wx/event.h>
#include <wx/weakref.h>

#include "CommandIds.h"
#include "ResultPreview.h"
#include "settings/RunSettings.h"

class wxMenu;
class wxWindow;

// The ファイル menu's item, from its part of the block (CommandIds.h); the
// list's item is SourceListEditing's ID_LIST_RESULT_PREVIEW.
enum {
    ID_MENU_RESULT_PREVIEW = mivora::app::kResultPreviewCommands.first,
    ID_RESULT_PREVIEW_COMMANDS_END
};
static_assert(mivora::app::Fits(mivora::app::kResultPreviewCommands,
                                ID_RESULT_PREVIEW_COMMANDS_END));

class ResultPreviewMenu : public wxEvtHandler {
public:
    // What the window needs of the main one: its settings as a batch would
    // read them, the listed sources and the entry selected (of several, the
    // first; -1 when none is).
    struct Window {
        std::function<mivora::RunSettings()> capture;
        std::function<const wxArrayString&()> paths;
        std::function<int()> selected;
    };

    // Appends the item to `fileMenu`; it and `listItem`, sent to `frame`,
    // are handled here. The window is a child of `frame`.
    ResultPreviewMenu(wxWindow* frame, wxMenu* fileMenu, int listItem, Window window);
    // Closes the window first: it asks the main one what to show.
    ~ResultPreviewMenu() override;
    ResultPreviewMenu(const ResultPreviewMenu&) = delete;
    ResultPreviewMenu& operator=(const ResultPreviewMenu&) = delete;

    // The window while it is open; null otherwise.
    mivora::app::ResultPreviewFrame* Shown() const { return m_shown.get(); }
    // What the window is to show: the selected source as a batch started
    // now would convert it.
    mivora::app::ResultPreviewSubject SubjectNow() const;

private:
    void OnOpen(wxCommandEvent& event);

    wxWindow* m_frame;
    int m_listItem;
    Window m_window;
    wxWeakRef<mivora::app::ResultPreviewFrame> m_shown;
};

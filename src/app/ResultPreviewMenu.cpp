// ファイル → 変換結果のプレビュー... and the list's item of that name
// (ResultPreviewMenu.h).
#include "ResultPreviewMenu.h"

#include <utility>

#include <wx/menu.h>

#include "batch/Batch.h"
#include "formats/FormatTable.h"
#include "pipeline/Converter.h"

ResultPreviewMenu::ResultPreviewMenu(wxWindow* frame, wxMenu* fileMenu, int listItem,
                                     Window window)
    : m_frame(frame), m_listItem(listItem), m_window(std::move(window)) {
    fileMenu->Append(ID_MENU_RESULT_PREVIEW, wxString::FromUTF8("変換結果のプレビュー..."));
    frame->Bind(wxEVT_MENU, &ResultPreviewMenu::OnOpen, this, ID_MENU_RESULT_PREVIEW);
    frame->Bind(wxEVT_MENU, &ResultPreviewMenu::OnOpen, this, m_listItem);
}

ResultPreviewMenu::~ResultPreviewMenu() {
    delete m_shown.get();
    m_frame->Unbind(wxEVT_MENU, &ResultPreviewMenu::OnOpen, this, ID_MENU_RESULT_PREVIEW);
    m_frame->Unbind(wxEVT_MENU, &ResultPreviewMenu::OnOpen, this, m_listItem);
}

void ResultPreviewMenu::OnOpen(wxCommandEvent&) {
    if (m_shown) {
        m_shown->Raise();
        m_shown->Follow();
        return;
    }
    m_shown = new mivora::app::ResultPreviewFrame(m_frame, [this] { return SubjectNow(); });
    // The keyboard stays with the list, whose arrow keys then walk the
    // preview through the files.
    m_shown->ShowWithoutActivating();
}

mivora::app::ResultPreviewSubject ResultPreviewMenu::SubjectNow() const {
    mivora::app::ResultPreviewSubject subject;
    const wxArrayString& paths = m_window.paths();
    const int row = m_window.selected();
    if (row < 0 || static_cast<size_t>(row) >= paths.size()) return subject;

    // The file as a batch started now would convert it: the settings it
    // would capture, the name it would give the file at its place in the
    // list (whose extension chooses the encoder), the plan it would send.
    const mivora::RunSettings settings = m_window.capture();
    subject.sourcePath = paths[row];
    const wxString outName = mivora::BatchOutputName(settings, subject.sourcePath,
                                                     static_cast<size_t>(row), nullptr,
                                                     &subject.problem);
    subject.file = mivora::BatchPlan(settings, settings.sizeRule, subject.sourcePath, outName);
    // What the batch would settle without converting it: an output that
    // would replace the file itself, a name the folder cannot hold.
    if (!outName.empty()) {
        mivora::FileResult settled;
        settled.sourcePath = subject.sourcePath;
        settled.outName = outName;
        settled.outputPath = mivora::OutputPath(settings, outName);
        if (mivora::SettledWithoutConverting(
                settled, mivora::ProtectedPaths(wxArrayString(1, &subject.sourcePath))) &&
            !settled.messages.empty())
            subject.problem = settled.messages[0];
    }
    if (const mivora::FormatRow* format = mivora::OutputFormat(settings.formatIndex)) {
        subject.formatLabel = wxString::FromUTF8(format->label);
        subject.formatType = format->type;
    }
    return subject;
}

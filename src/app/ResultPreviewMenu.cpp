// ファイル → 変換結果のプレビュー... and the list's item of that name: the
// window of ResultPreview.h, following the list's selection and the panel's
// and the menus' settings.
#include <algorithm>

#include <wx/listbox.h>

#include "Mivora.h"
#include "ResultPreview.h"
#include "batch/Batch.h"
#include "formats/FormatTable.h"
#include "pipeline/Converter.h"

void MainFrame::OnResultPreview(wxCommandEvent&) {
    if (m_resultPreview) {
        m_resultPreview->Raise();
        m_resultPreview->Follow();
        return;
    }
    m_resultPreview =
        new mivora::app::ResultPreviewFrame(this, [this] { return ResultPreviewSubjectNow(); });
    // The keyboard stays with the list, whose arrow keys then walk the
    // preview through the files.
    m_resultPreview->ShowWithoutActivating();
}

mivora::app::ResultPreviewSubject MainFrame::ResultPreviewSubjectNow() const {
    mivora::app::ResultPreviewSubject subject;
    // The entry selected; of several, the first, as a double click shows it.
    wxArrayInt selections;
    m_sourceList->GetSelections(selections);
    if (selections.empty()) return subject;
    const int row = *std::min_element(selections.begin(), selections.end());
    if (row < 0 || static_cast<size_t>(row) >= m_sourcePaths.size()) return subject;

    // The file as a batch started now would convert it: the settings it
    // would capture, the name it would give the file at its place in the
    // list (whose extension chooses the encoder), the plan it would send.
    const mivora::RunSettings settings = CaptureRunSettings();
    subject.sourcePath = m_sourcePaths[row];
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

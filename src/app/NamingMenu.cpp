// 設定 → ファイル名, the main window's naming items: ファイル名の書式... (the name
// template, with the selected source's name as its example) and 同名のファイルが
// あるとき (what becomes of an output that exists already).
#include <algorithm>

#include <wx/datetime.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include "Mivora.h"
#include "NameTemplateDialog.h"
#include "SourceListEditing.h"
#include "batch/Batch.h"
#include "batch/SourceList.h"
#include "ipc/PreviewWorker.h"
#include "pipeline/ConversionPlan.h"
#include "settings/FilePlan.h"

namespace {

wxString U8(const char* text) { return wxString::FromUTF8(text); }

}  // namespace

int MainFrame::NameExampleEntry() const {
    if (m_sourcePaths.empty()) return -1;
    wxArrayInt selections;
    m_sourceList->GetSelections(selections);
    int entry = selections.empty() ? 0 : *std::min_element(selections.begin(), selections.end());
    return static_cast<size_t>(entry) < m_sourcePaths.size() ? entry : 0;
}

wxString MainFrame::NameExample(const wxString& templ) const {
    mivora::RunSettings settings = CaptureRunSettings();
    settings.nameTemplate = templ;
    const int entry = NameExampleEntry();
    mivora::ConvertedFacts facts;
    wxString problem;
    if (entry < 0) {
        // Nothing listed: a photograph of our own making, at the size the
        // rule gives a 4000 x 3000 picture, taken now.
        facts.width = settings.sizeRule == mivora::SizeRule::Ratio ? 4000LL * settings.ratio / 100
                                                                    : settings.width;
        facts.height = settings.sizeRule == mivora::SizeRule::Ratio ? 3000LL * settings.ratio / 100
                                                                     : settings.height;
        facts.dateTaken = wxDateTime::Now().Format("%Y:%m:%d %H:%M:%S");
        const wxString name = mivora::BatchOutputName(settings, U8("/写真/IMG_0001.jpg"), 0,
                                                      &facts, &problem);
        if (name.empty()) return problem;
        return name + U8(" (架空の画像 写真/IMG_0001.jpg の例。変換元画像を追加すると、"
                         "選択した画像の名前が表示されます)");
    }
    if (m_exampleRead && m_exampleFacts.status == mivora::FileResult::Status::Written) {
        // What the worker read: the output's size under the size rule and
        // the date taken.
        facts.width = m_exampleFacts.dstWidth;
        facts.height = m_exampleFacts.dstHeight;
        facts.dateTaken = m_exampleFacts.dateTaken;
    } else {
        // Until then (or when the file cannot be read), the size is known
        // only for a fixed size; otherwise the example keeps {w} and {h} as
        // tokens; the date is the file's.
        const bool fixed = settings.sizeRule == mivora::SizeRule::Exact ||
                           settings.sizeRule == mivora::SizeRule::Fill ||
                           settings.sizeRule == mivora::SizeRule::Pad;
        if (!fixed && !templ.Contains("{{")) {
            settings.nameTemplate.Replace("{w}", "{{w}}");
            settings.nameTemplate.Replace("{h}", "{{h}}");
        }
        facts.width = settings.width;
        facts.height = settings.height;
    }
    // Behind the folders the entry's output mirrors, as the batch names it.
    mivora::SourceList source;
    const size_t row = static_cast<size_t>(entry);
    source.Add(m_sourcePaths[entry], m_listEditing->SubfolderBytes(row));
    const wxString name = mivora::BatchOutputName(settings, m_sourcePaths[entry],
                                                  row, &facts, &problem);
    if (name.empty()) return problem;
    const wxString folders = source.Subfolder(0);
    return folders.empty() ? name : folders + "/" + name;
}

void MainFrame::OnNameTemplate(wxCommandEvent&) {
    // What only the file tells (its date taken, its size) is read in a
    // worker, from its header and metadata, as the batch reads it for the
    // names; the example shows what is known at once and is made again when
    // the worker answers.
    m_exampleRead = false;
    m_exampleFacts = mivora::FileResult();
    mivora::PreviewWorker reader;
    const int entry = NameExampleEntry();
    if (entry >= 0) {
        const mivora::RunSettings settings = CaptureRunSettings();
        // A provisional name: its extension picks the encoder whose limits
        // the target is checked against, as in the batch's dry run.
        const wxString name = mivora::BatchOutputName(settings, m_sourcePaths[entry],
                                                      static_cast<size_t>(entry));
        mivora::ConversionPlan plan =
            mivora::PlanForFile(settings, settings.sizeRule, m_sourcePaths[entry], name);
        plan.output = mivora::ConversionPlan::Output::Probe;
        plan.readDate = true;
        reader.Request(plan);
    }
    NameTemplateDialog dialog(this, m_nameTemplate,
                              [this](const wxString& templ) { return NameExample(templ); });
    wxTimer poll;
    const auto collect = [&] {
        mivora::PreviewAnswer answer;
        if (!reader.Poll(answer)) return;
        poll.Stop();
        m_exampleFacts = answer.result;
        m_exampleRead = true;
        dialog.UpdateExample();
    };
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { collect(); });
    collect();
    if (reader.Pending()) poll.Start(20);
    if (dialog.ShowModal() == wxID_OK) m_nameTemplate = dialog.GetValue();
    poll.Stop();
    m_exampleRead = false;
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

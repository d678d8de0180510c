// 設定 → ファイル名's items (NamingMenu.h).
#include "NamingMenu.h"

#include <utility>

#include <wx/datetime.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/window.h>

#include "NameTemplateDialog.h"
#include "batch/Batch.h"
#include "batch/SourceList.h"
#include "ipc/PreviewWorker.h"
#include "pipeline/ConversionPlan.h"
#include "settings/FilePlan.h"

namespace {

wxString U8(const char* text) { return wxString::FromUTF8(text); }

}  // namespace

NamingMenu::NamingMenu(wxWindow* frame, wxMenu* menu, Window window)
    : m_frame(frame), m_conflictMenu(new wxMenu), m_window(std::move(window)) {
    menu->Append(ID_MENU_NAME_TEMPLATE, U8("ファイル名の書式..."));
    m_conflictMenu->AppendRadioItem(ID_MENU_CONFLICT_REPLACE, U8("置き換える"));
    m_conflictMenu->AppendRadioItem(ID_MENU_CONFLICT_SKIP, U8("変換しない(残す)"));
    m_conflictMenu->AppendRadioItem(ID_MENU_CONFLICT_RENAME, U8("番号を付けて別名で保存"));
    menu->AppendSubMenu(m_conflictMenu, U8("同名のファイルがあるとき"));
    frame->Bind(wxEVT_MENU, &NamingMenu::OnNameTemplate, this, ID_MENU_NAME_TEMPLATE);
}

NamingMenu::~NamingMenu() {
    m_frame->Unbind(wxEVT_MENU, &NamingMenu::OnNameTemplate, this, ID_MENU_NAME_TEMPLATE);
}

void NamingMenu::Capture(mivora::RunSettings& settings) const {
    settings.nameTemplate = m_nameTemplate;
    settings.onConflict = m_conflictMenu->IsChecked(ID_MENU_CONFLICT_SKIP)
                              ? mivora::ConflictPolicy::Skip
                          : m_conflictMenu->IsChecked(ID_MENU_CONFLICT_RENAME)
                              ? mivora::ConflictPolicy::Rename
                              : mivora::ConflictPolicy::Replace;
}

void NamingMenu::Apply(const mivora::RunSettings& settings) {
    m_nameTemplate = settings.nameTemplate;
    const mivora::ConflictPolicy policy = settings.onConflict;
    m_conflictMenu->Check(policy == mivora::ConflictPolicy::Skip     ? ID_MENU_CONFLICT_SKIP
                          : policy == mivora::ConflictPolicy::Rename ? ID_MENU_CONFLICT_RENAME
                                                                     : ID_MENU_CONFLICT_REPLACE,
                          true);
}

int NamingMenu::ExampleEntry() const {
    const wxArrayString& paths = m_window.paths();
    if (paths.empty()) return -1;
    const int entry = m_window.selected();
    return entry >= 0 && static_cast<size_t>(entry) < paths.size() ? entry : 0;
}

wxString NamingMenu::Example(const wxString& templ) const {
    mivora::RunSettings settings = m_window.capture();
    settings.nameTemplate = templ;
    const int entry = ExampleEntry();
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
    const wxArrayString& paths = m_window.paths();
    mivora::SourceList source;
    const size_t row = static_cast<size_t>(entry);
    source.Add(paths[entry], m_window.subfolderBytes(row));
    const wxString name = mivora::BatchOutputName(settings, paths[entry],
                                                  row, &facts, &problem);
    if (name.empty()) return problem;
    const wxString folders = source.Subfolder(0);
    return folders.empty() ? name : folders + "/" + name;
}

void NamingMenu::OnNameTemplate(wxCommandEvent&) {
    // What only the file tells (its date taken, its size) is read in a
    // worker, from its header and metadata, as the batch reads it for the
    // names; the example shows what is known at once and is made again when
    // the worker answers.
    m_exampleRead = false;
    m_exampleFacts = mivora::FileResult();
    mivora::PreviewWorker reader;
    const int entry = ExampleEntry();
    if (entry >= 0) {
        const wxArrayString& paths = m_window.paths();
        const mivora::RunSettings settings = m_window.capture();
        // A provisional name: its extension picks the encoder whose limits
        // the target is checked against, as in the batch's dry run.
        const wxString name = mivora::BatchOutputName(settings, paths[entry],
                                                      static_cast<size_t>(entry));
        mivora::ConversionPlan plan =
            mivora::PlanForFile(settings, settings.sizeRule, paths[entry], name);
        plan.output = mivora::ConversionPlan::Output::Probe;
        plan.readDate = true;
        reader.Request(plan);
    }
    NameTemplateDialog dialog(m_frame, m_nameTemplate,
                              [this](const wxString& templ) { return Example(templ); });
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

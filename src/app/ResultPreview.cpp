#include "ResultPreview.h"

#include <algorithm>
#include <utility>

#include <sys/stat.h>

#include <wx/bitmap.h>
#include <wx/dcbuffer.h>
#include <wx/intl.h>
#include <wx/numformatter.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "ipc/WorkerProtocol.h"
#include "pipeline/SizeLimit.h"
#include "support/FileNames.h"

namespace mivora::app {

// A picture at its own proportions, as large as the area lets it be
// (enlarged too, with nearest sampling so that its pixels show as they are),
// centred on a neutral ground; a transparent picture over a chequerboard.
class PictureView : public wxWindow {
public:
    explicit PictureView(wxWindow* parent)
        : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                   wxFULL_REPAINT_ON_RESIZE | wxBORDER_NONE) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        SetMinSize(FromDIP(wxSize(240, 180)));
        Bind(wxEVT_PAINT, &PictureView::OnPaint, this);
    }

    void SetPicture(const wxImage& picture) {
        m_picture = picture;
        m_drawn = wxBitmap();
        Refresh();
    }

    // Where the picture is drawn in the area; empty without one.
    wxRect Placed() const {
        if (!m_picture.IsOk()) return wxRect();
        const wxSize area = GetClientSize();
        const double scale = std::min(double(area.x) / m_picture.GetWidth(),
                                      double(area.y) / m_picture.GetHeight());
        const int width = std::max(1, static_cast<int>(m_picture.GetWidth() * scale + 0.5));
        const int height = std::max(1, static_cast<int>(m_picture.GetHeight() * scale + 0.5));
        return wxRect((area.x - width) / 2, (area.y - height) / 2, width, height);
    }

private:
    void OnPaint(wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        dc.SetBackground(wxBrush(wxColour(96, 96, 96)));
        dc.Clear();
        const wxRect place = Placed();
        if (place.IsEmpty()) return;
        if (!m_drawn.IsOk() || m_drawn.GetSize() != place.GetSize()) {
            const bool enlarged = place.width > m_picture.GetWidth();
            m_drawn = wxBitmap(m_picture.Scale(place.width, place.height,
                                               enlarged ? wxIMAGE_QUALITY_NEAREST
                                                        : wxIMAGE_QUALITY_HIGH));
        }
        if (m_picture.HasAlpha() || m_picture.HasMask()) {
            const int cell = FromDIP(8);
            dc.SetPen(*wxTRANSPARENT_PEN);
            for (int y = 0; y < place.height; y += cell)
                for (int x = 0; x < place.width; x += cell) {
                    dc.SetBrush(wxBrush((x / cell + y / cell) % 2 ? wxColour(204, 204, 204)
                                                                  : wxColour(255, 255, 255)));
                    dc.DrawRectangle(place.x + x, place.y + y, std::min(cell, place.width - x),
                                     std::min(cell, place.height - y));
                }
        }
        dc.DrawBitmap(m_drawn, place.GetPosition(), true);
    }

    wxImage m_picture;
    wxBitmap m_drawn;  // the picture at the size it was last drawn
};

namespace {

// How often the window looks at its subject and its workers. A change is
// asked for at the second look that sees it unchanged: a tenth to a fifth of
// a second after the last keystroke or click.
constexpr int kTickMs = 100;

// The plan record a worker gets for `plan`: equal records, equal answers.
std::string Record(const ConversionPlan& plan) {
    protocol::JobMessage job;
    job.plan = plan;
    return protocol::Encode(job);
}

ConversionPlan SourcePlan(const ResultPreviewSubject& subject) {
    return PlanForSourceView(subject.sourcePath, kResultPreviewBox, kResultPreviewBox,
                             subject.file.autoOrient);
}

// What each side asks for: "" for nothing, else a text no two requests share.
void Records(const ResultPreviewSubject& subject, std::string (&records)[2]) {
    if (subject.sourcePath.empty()) {
        records[0] = records[1] = std::string();
        return;
    }
    records[0] = Record(SourcePlan(subject));
    records[1] = subject.file.outName.empty() || !subject.problem.empty()
                     ? "no output: " + std::string(subject.problem.utf8_str())
                     : Record(PlanForResultPreview(subject.file, kResultPreviewBox,
                                                   kResultPreviewBox));
}

wxString Bytes(long long count) {
    // TRANSLATORS: a file's size; %s is the number with its thousands marked.
    return wxString::Format(wxPLURAL("%s byte", "%s bytes", count),
                            wxNumberFormatter::ToString(static_cast<wxLongLong_t>(count),
                                                        wxNumberFormatter::Style_WithThousandsSep));
}

wxString PixelSize(long long width, long long height) {
    return wxString::Format("%lld x %lld", width, height);
}

// The source file's length; -1 when it cannot be told.
long long FileLength(const wxString& path) {
    std::string bytes;
    struct stat info;
    if (!FileNameBytes(path, bytes) || stat(bytes.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<long long>(info.st_size);
}

// A line as wide as its column, whatever it says (a longer text is cut with
// an ellipsis), and as high as a line of Latin and Japanese text with its
// descenders needs in the theme's font.
wxStaticText* Line(wxWindow* parent, wxSizer* sizer, long ellipsize = wxST_ELLIPSIZE_END) {
    auto* text = new wxStaticText(parent, wxID_ANY, wxString::FromUTF8("Jgy品質"),
                                  wxDefaultPosition, wxDefaultSize,
                                  wxST_NO_AUTORESIZE | ellipsize);
    text->SetMinSize(wxSize(-1, text->GetBestSize().GetHeight()));
    text->SetLabel(wxEmptyString);
    sizer->Add(text, 0, wxEXPAND | wxTOP, 2);
    return text;
}

}  // namespace

ResultPreviewFrame::ResultPreviewFrame(wxWindow* parent, SubjectSource subject,
                                       PreviewOptions options)
    : wxFrame(parent, wxID_ANY, _("Result preview"), wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE),
      m_subject(std::move(subject)),
      m_options(std::move(options)) {
    auto* panel = new wxPanel(this);
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* top = new wxBoxSizer(wxVERTICAL);
    m_status = Line(panel, top, wxST_ELLIPSIZE_MIDDLE);
    column->Add(top, 0, wxEXPAND | wxALL, 6);

    auto* sides = new wxBoxSizer(wxHORIZONTAL);
    const wxString titles[2] = {_("Source"), _("Result")};
    for (int i = 0; i < 2; ++i) {
        SideParts& side = m_sides[i];
        auto* box = new wxBoxSizer(wxVERTICAL);
        side.title = new wxStaticText(panel, wxID_ANY, titles[i]);
        side.title->SetFont(side.title->GetFont().Bold());
        box->Add(side.title, 0, wxBOTTOM, 4);
        side.picture = new PictureView(panel);
        box->Add(side.picture, 1, wxEXPAND);
        side.size = Line(panel, box);
        side.bytes = Line(panel, box);
        side.format = Line(panel, box);
        // Reasons and warnings can be long (a library's words after ours):
        // wrapped, scrolled when they need more than their lines, and
        // selectable, to be copied into a report.
        side.notes = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                    wxDefaultSize,
                                    wxTE_MULTILINE | wxTE_READONLY | wxTE_WORDWRAP | wxTE_RICH2);
        side.notes->SetMinSize(wxSize(-1, 4 * side.notes->GetCharHeight() + FromDIP(10)));
        box->Add(side.notes, 0, wxEXPAND | wxTOP, 4);
        sides->Add(box, 1, wxEXPAND | (i == 0 ? wxRIGHT : wxLEFT), 6);
        side.worker = std::make_unique<PreviewWorker>(m_options);
    }
    column->Add(sides, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    panel->SetSizer(column);

    // Large enough for two pictures side by side, and never larger than the
    // screen it opens on.
    const wxSize least = ClientToWindowSize(column->GetMinSize());
    wxSize size = FromDIP(wxSize(960, 640));
    const wxRect screen = wxGetClientDisplayRect();
    size.DecTo(wxSize(screen.width * 9 / 10, screen.height * 9 / 10));
    size.IncTo(least);
    SetMinSize(least);
    SetSize(size);
    CentreOnParent();
    Follow();
    m_ticker.Start(kTickMs);
}

ResultPreviewFrame::~ResultPreviewFrame() {
    m_ticker.Stop();
    for (SideParts& side : m_sides) side.worker.reset();  // never waits
}

void ResultPreviewFrame::SetWorkerOptions(const PreviewOptions& options) {
    m_options = options;
    for (SideParts& side : m_sides) {
        side.worker = std::make_unique<PreviewWorker>(m_options);
        side.asked.clear();
    }
    Follow();
}

void ResultPreviewFrame::Follow() {
    const ResultPreviewSubject subject = m_subject();
    Records(subject, m_seen);
    Ask(subject);
    UpdateStatus(Busy());
}

bool ResultPreviewFrame::Busy() const {
    std::string now[2];
    Records(m_subject(), now);
    for (int i = 0; i < 2; ++i)
        if (m_sides[i].worker->Pending() || now[i] != m_sides[i].asked) return true;
    return false;
}

void ResultPreviewFrame::OnTick() {
    PreviewAnswer answer;
    if (m_sides[Source].worker->Poll(answer)) ShowSource(answer);
    if (m_sides[Result].worker->Poll(answer)) ShowResult(answer);

    const ResultPreviewSubject subject = m_subject();
    std::string now[2];
    Records(subject, now);
    const bool asked = now[0] == m_sides[0].asked && now[1] == m_sides[1].asked;
    const bool still = now[0] == m_seen[0] && now[1] == m_seen[1];
    if (!asked && still) Ask(subject);
    m_seen[0] = now[0];
    m_seen[1] = now[1];
    UpdateStatus(!asked || m_sides[0].worker->Pending() || m_sides[1].worker->Pending());
}

void ResultPreviewFrame::Ask(const ResultPreviewSubject& subject) {
    std::string records[2];
    Records(subject, records);
    // Another file: nothing of the last one stays on show as if it were this.
    if (subject.sourcePath != m_shown.sourcePath) {
        ClearSide(m_sides[Source], wxString());
        ClearSide(m_sides[Result], wxString());
    }
    m_shown = subject;

    SideParts& source = m_sides[Source];
    if (records[Source] != source.asked) {
        source.asked = records[Source];
        if (subject.sourcePath.empty())
            source.worker->Cancel();
        else
            source.worker->Request(SourcePlan(subject));
    }
    SideParts& result = m_sides[Result];
    if (records[Result] != result.asked) {
        result.asked = records[Result];
        if (subject.sourcePath.empty() || subject.file.outName.empty() ||
            !subject.problem.empty()) {
            result.worker->Cancel();
            ClearSide(result, wxString());
            if (!subject.problem.empty()) ShowNotes(result, wxArrayString(1, &subject.problem), true);
        } else {
            result.worker->Request(
                PlanForResultPreview(subject.file, kResultPreviewBox, kResultPreviewBox));
        }
    }
    // An answer may be there at once (a worker that cannot be started).
    PreviewAnswer answer;
    if (source.worker->Poll(answer)) ShowSource(answer);
    if (result.worker->Poll(answer)) ShowResult(answer);
}

void ResultPreviewFrame::ClearSide(SideParts& side, const wxString& notes) {
    side.picture->SetPicture(wxImage());
    side.size->SetLabel(wxEmptyString);
    side.bytes->SetLabel(wxEmptyString);
    side.format->SetLabel(wxEmptyString);
    side.notes->SetDefaultStyle(wxTextAttr(side.notes->GetForegroundColour()));
    side.notes->ChangeValue(notes);
}

void ResultPreviewFrame::ShowNotes(SideParts& side, const wxArrayString& lines, bool failed) {
    side.notes->Clear();
    wxString text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        // A failure's lines are its reason and the libraries' words; those
        // of a picture that was made are warnings.
        text << (text.empty() ? "" : "\n") << (failed ? "" : _("warning: ")) << lines[i];
    }
    const wxColour colour = failed ? wxColour(190, 0, 0)
                                   : wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
    side.notes->SetDefaultStyle(wxTextAttr(colour));
    side.notes->AppendText(text);
    side.notes->ShowPosition(0);
}

void ResultPreviewFrame::ShowSource(const PreviewAnswer& answer) {
    SideParts& side = m_sides[Source];
    side.answer = answer;
    ++side.answers;
    const FileResult& result = answer.result;
    const bool ok = answer.pixels.IsOk();
    side.picture->SetPicture(answer.pixels);
    side.size->SetLabel(result.srcWidth > 0 ? PixelSize(result.srcWidth, result.srcHeight)
                                            : wxString());
    const long long length = FileLength(m_shown.sourcePath);
    side.bytes->SetLabel(length >= 0 ? Bytes(length) : wxString());
    side.format->SetLabel(DisplayFileName(m_shown.sourcePath.AfterLast('/')));
    ShowNotes(side, result.messages, !ok);
}

void ResultPreviewFrame::ShowResult(const PreviewAnswer& answer) {
    SideParts& side = m_sides[Result];
    side.answer = answer;
    ++side.answers;
    const FileResult& result = answer.result;
    if (result.status != FileResult::Status::Written) {
        ClearSide(side, wxString());
        ShowNotes(side, result.messages, true);
        return;
    }
    side.picture->SetPicture(answer.pixels);
    side.size->SetLabel(result.encodedWidth > 0
                            ? PixelSize(result.encodedWidth, result.encodedHeight)
                            : PixelSize(result.dstWidth, result.dstHeight));
    side.bytes->SetLabel(Bytes(result.encodedBytes));
    const wxString& format = m_shown.formatLabel;
    if (result.quality <= 0)
        side.format->SetLabel(format);
    else if (result.quality != EncoderQuality(m_shown.file.encode, m_shown.formatType))
        // TRANSLATORS: the output format and the encoder's quality a size limit chose.
        side.format->SetLabel(
            wxString::Format(_("%s, quality %d, chosen for the size limit"), format,
                             result.quality));
    else
        // TRANSLATORS: the output format and the encoder's quality.
        side.format->SetLabel(wxString::Format(_("%s, quality %d"), format, result.quality));
    wxArrayString notes;
    if (result.frames > 0) notes.Add(wxString::Format(_("%lld frames"), result.frames));
    if (result.shrunk) notes.Add(_("made smaller than its target to fit the size limit"));
    for (const wxString& message : result.messages) notes.Add(message);
    ShowNotes(side, notes, false);
}

void ResultPreviewFrame::UpdateStatus(bool busy) {
    wxString status;
    if (m_shown.sourcePath.empty())
        status = _("Select a file in the list to see its result.");
    else
        status = DisplayFileName(m_shown.sourcePath);
    if (!m_shown.sourcePath.empty() && busy) status << "  " << _("Converting...");
    if (m_status->GetLabel() != status) m_status->SetLabel(status);
}

wxString ResultPreviewFrame::Lines(Side side) const {
    const SideParts& parts = m_sides[side];
    wxString text;
    for (const wxStaticText* line : {parts.size, parts.bytes, parts.format})
        if (!line->GetLabel().empty()) text << line->GetLabel() << "\n";
    return text + parts.notes->GetValue();
}

wxSize ResultPreviewFrame::DrawnSize(Side side) const {
    return m_sides[side].picture->Placed().GetSize();
}

}  // namespace mivora::app

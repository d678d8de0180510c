// 変換結果のプレビュー: a window beside the main one with a source and, next
// to it, its output as the settings of the moment would write it. Both come
// from worker processes, like every decode: the source loaded and fitted
// into a box, the output encoded in memory (every step of a batch's file
// but the commit), measured, and decoded again. The window asks its owner
// what to show a few times a second and asks again once that has changed
// and then held still for a moment, so that it follows the list's selection
// and every setting without the owner having to say what changed.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <wx/frame.h>
#include <wx/image.h>
#include <wx/timer.h>

#include "ipc/PreviewWorker.h"
#include "pipeline/ConversionPlan.h"

class wxStaticText;
class wxTextCtrl;

namespace mivora::app {

// What the window is to show now.
struct ResultPreviewSubject {
    // The source; empty when none is selected.
    wxString sourcePath;
    // Its plan as a batch would make it (its outName chooses the encoder).
    ConversionPlan file;
    // Why a batch would write no output for it (no name can be made, the
    // output would replace the source ...); empty when it would.
    wxString problem;
    // The output format: its name, as the format box shows it, and its type.
    wxString formatLabel;
    wxBitmapType formatType = wxBITMAP_TYPE_INVALID;
};

class PictureView;

class ResultPreviewFrame : public wxFrame {
public:
    using SubjectSource = std::function<ResultPreviewSubject()>;

    // A window of its own (not modal, resizable), owned by `parent` as its
    // child; `subject` is asked what to show, on the GUI thread.
    ResultPreviewFrame(wxWindow* parent, SubjectSource subject,
                       PreviewOptions options = PreviewOptions());
    // Gives up whatever is under way without waiting for it.
    ~ResultPreviewFrame() override;

    // Asks for the subject of the moment at once, not after the pause.
    void Follow();
    // Starts its workers afresh with `options` (the tests' time limits).
    void SetWorkerOptions(const PreviewOptions& options);

    enum Side { Source = 0, Result = 1 };
    // Either side is still being worked on, or the subject has changed
    // since it was asked for.
    bool Busy() const;
    // The last answer each side got, and the lines under its picture.
    const PreviewAnswer& Answer(Side side) const { return m_sides[side].answer; }
    wxString Lines(Side side) const;
    // The picture as it is drawn now (its size is the area it takes).
    wxSize DrawnSize(Side side) const;
    // How many answers each side has shown since the window opened.
    int Answers(Side side) const { return m_sides[side].answers; }

private:
    struct SideParts {
        wxStaticText* title = nullptr;
        PictureView* picture = nullptr;
        wxStaticText* size = nullptr;
        wxStaticText* bytes = nullptr;
        wxStaticText* format = nullptr;
        wxTextCtrl* notes = nullptr;
        std::unique_ptr<PreviewWorker> worker;
        std::string asked;  // the plan record last asked for; empty: none
        PreviewAnswer answer;
        int answers = 0;
    };

    void OnTick();
    // Asks for `subject` where it differs from what was asked for last.
    void Ask(const ResultPreviewSubject& subject);
    void ShowSource(const PreviewAnswer& answer);
    void ShowResult(const PreviewAnswer& answer);
    void ShowNotes(SideParts& side, const wxArrayString& lines, bool failed);
    void ClearSide(SideParts& side, const wxString& notes);
    void UpdateStatus(bool busy);

    SubjectSource m_subject;
    PreviewOptions m_options;
    SideParts m_sides[2];
    wxStaticText* m_status = nullptr;
    ResultPreviewSubject m_shown;  // what was asked for last
    // The subject's plan records at the last tick: asked for once they are
    // the same at two ticks in a row.
    std::string m_seen[2];

    class Ticker : public wxTimer {
    public:
        explicit Ticker(ResultPreviewFrame& frame) : m_frame(frame) {}
        void Notify() override { m_frame.OnTick(); }

    private:
        ResultPreviewFrame& m_frame;
    };
    Ticker m_ticker{*this};
};

// The picture box each side asks its worker for; the window scales it to
// its area from there.
inline constexpr int kResultPreviewBox = 1024;

}  // namespace mivora::app

// The line under the gauge that states a batch in words: while it runs how
// many files are done of all, the time gone and the time left; when it ends
// what it wrote and what it did not.
#pragma once

#include <chrono>
#include <cstddef>

#include <wx/string.h>

class wxStaticText;

namespace mivora {
struct BatchSummary;
}

// "0:07", "12:34", "1:02:03": a duration in whole seconds.
wxString DurationText(std::chrono::seconds duration);

// During a batch: "12 / 35 files, elapsed 0:07, 0:14 left"; before the
// first file is done there is no estimate of the time left.
wxString RunningProgressText(std::size_t done, std::size_t total, std::chrono::seconds elapsed);

// After a batch of `total` files: "34 of 35 files written (1 failed)", the
// failed, skipped and kept counts in the parentheses when there are any;
// after a cancel (or a stop) it says how many were not converted.
wxString FinishedProgressText(const mivora::BatchSummary& summary, std::size_t total);

// Keeps the line of one batch at a time: Start at 0, a new text after each
// file, the elapsed time while a file takes long, and the summary at the end.
class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    explicit ProgressLine(wxStaticText* label) : m_label(label) {}

    // A batch of `total` files starts now.
    void Start(std::size_t total);
    // `done` files of the batch are settled.
    void FileDone(std::size_t done);
    // Called while the batch waits: redraws the elapsed time once a second.
    void Tick();
    void Finish(const mivora::BatchSummary& summary);
    // Says nothing (the list was cleared).
    void Clear() { Show(wxString()); }

    const wxString& Text() const { return m_text; }
    wxStaticText* Label() const { return m_label; }

private:
    void Show(const wxString& text);
    std::chrono::seconds Elapsed() const;

    wxStaticText* m_label;
    wxString m_text;
    Clock::time_point m_start;
    std::size_t m_total = 0, m_done = 0;
    long long m_shownSeconds = -1;
};

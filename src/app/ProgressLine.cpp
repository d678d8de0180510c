#include "ProgressLine.h"

#include <algorithm>

#include <wx/intl.h>
#include <wx/stattext.h>

#include "batch/Batch.h"

wxString DurationText(std::chrono::seconds duration) {
    const long long total = std::max<long long>(0, duration.count());
    const long long hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
    if (hours > 0) return wxString::Format("%lld:%02lld:%02lld", hours, minutes, seconds);
    return wxString::Format("%lld:%02lld", minutes, seconds);
}

wxString RunningProgressText(std::size_t done, std::size_t total, std::chrono::seconds elapsed) {
    if (done == 0 || done >= total) {
        // TRANSLATORS: files done / all files of the batch, then the time
        // since it started (m:ss).
        return wxString::Format(wxPLURAL("%zu / %zu file, elapsed %s",
                                         "%zu / %zu files, elapsed %s", total),
                                done, total, DurationText(elapsed));
    }
    // The files so far at their average pace, rounded to the nearest second.
    const long long left =
        (elapsed.count() * static_cast<long long>(total - done) * 2 + static_cast<long long>(done)) /
        (2 * static_cast<long long>(done));
    // TRANSLATORS: files done / all files of the batch, the time since it
    // started and the time it should still take (m:ss).
    return wxString::Format(wxPLURAL("%zu / %zu file, elapsed %s, %s left",
                                     "%zu / %zu files, elapsed %s, %s left", total),
                            done, total, DurationText(elapsed),
                            DurationText(std::chrono::seconds(left)));
}

wxString FinishedProgressText(const mivora::BatchSummary& summary, std::size_t total) {
    wxString details;
    const auto detail = [&details](std::size_t count, const wxString& text) {
        if (count == 0) return;
        // TRANSLATORS: between the counts in the parentheses after a batch
        // ("1 failed, 2 skipped").
        if (!details.empty()) details += _(", ");
        details += wxString::Format(text, count);
    };
    // TRANSLATORS: files of a batch that could not be converted.
    detail(summary.failed, _("%zu failed"));
    // TRANSLATORS: files of a batch not written on purpose (the output would
    // replace a source or an earlier output).
    detail(summary.skipped, _("%zu skipped"));
    // TRANSLATORS: files of a batch whose output existed and was left alone.
    detail(summary.kept, _("%zu kept"));

    wxString text;
    const std::size_t notConverted = total > summary.done ? total - summary.done : 0;
    if (summary.cancelled || summary.aborted) {
        // TRANSLATORS: the files written, all the files of the batch, the
        // files the batch did not reach.
        text = wxString::Format(summary.aborted
                                    ? wxPLURAL("Stopped: %zu of %zu file written, %zu not converted",
                                               "Stopped: %zu of %zu files written, %zu not converted",
                                               total)
                                    : wxPLURAL("Cancelled: %zu of %zu file written, %zu not converted",
                                               "Cancelled: %zu of %zu files written, %zu not converted",
                                               total),
                                summary.written, total, notConverted);
    } else {
        // TRANSLATORS: the files written, all the files of the batch.
        text = wxString::Format(wxPLURAL("%zu of %zu file written", "%zu of %zu files written", total),
                                summary.written, total);
    }
    if (!details.empty()) text << " (" << details << ")";
    return text;
}

void ProgressLine::Start(std::size_t total) {
    m_start = Clock::now();
    m_total = total;
    m_done = 0;
    m_shownSeconds = 0;
    Show(RunningProgressText(0, total, std::chrono::seconds(0)));
}

void ProgressLine::FileDone(std::size_t done) {
    m_done = done;
    const std::chrono::seconds elapsed = Elapsed();
    m_shownSeconds = elapsed.count();
    Show(RunningProgressText(done, m_total, elapsed));
}

void ProgressLine::Tick() {
    const std::chrono::seconds elapsed = Elapsed();
    if (elapsed.count() == m_shownSeconds) return;
    m_shownSeconds = elapsed.count();
    Show(RunningProgressText(m_done, m_total, elapsed));
}

void ProgressLine::Finish(const mivora::BatchSummary& summary) {
    Show(FinishedProgressText(summary, m_total));
}

std::chrono::seconds ProgressLine::Elapsed() const {
    return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_start);
}

void ProgressLine::Show(const wxString& text) {
    m_text = text;
    if (!m_label) return;
    m_label->SetLabel(text);
    if (text.empty())
        m_label->UnsetToolTip();
    else
        m_label->SetToolTip(text);
}

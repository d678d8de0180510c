/*
 * Turns a batch run's progress and results into UTF-8 text on a stream, normally standard error.
 * The free functions build each piece: display widths from wcwidth, clock and duration texts,
 * per-file lines, the bar line and the summary. RunReport picks among them by its Style. Start
 * draws the bar at 0, each FileDone writes its message lines and redraws the bar, Tick redraws it
 * once a second in between, Stopping replaces it with a one-time note, and Finish ends its line.
 * m_drawnWidth is the shared sign that a bar is on screen: ClearBar, Tick, Stopping and Finish all
 * test it for 0.
 */
#include "RunReport.h"

#include <sys/ioctl.h>
#include <unistd.h>
#include <wx/intl.h>
#include <wx/filename.h>

#include "support/FileNames.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cwchar>

namespace mivora::cli {

namespace {

// Upper limit of the bar's cells; ProgressBarText draws fewer when the terminal is narrow.
constexpr int kBarCells = 20;

// wcwidth returns -1 for characters it cannot measure; they count as one column so that widths
// never go negative.
int CharWidth(wxUniChar c) {
    const int width = ::wcwidth(static_cast<wchar_t>(c.GetValue()));
    return width < 0 ? 1 : width;
}

// C0 controls below space, plus DEL and the C1 range 0x7f to 0x9f.
bool IsControl(wxUniChar c) {
    const auto value = c.GetValue();
    return value < 0x20 || (value >= 0x7f && value < 0xa0);
}

// `text` with control characters shown as '?', so that a file name cannot
// move the cursor or end the line.
wxString Printable(const wxString& text) {
    wxString result;
    result.reserve(text.length());
    for (const wxUniChar c : text) result += IsControl(c) ? wxUniChar('?') : c;
    return result;
}

// The end of `text` that fits into `width` columns, led by "..." when cut.
wxString FitTail(const wxString& text, int width) {
    // A text that fits comes back unchanged. Below 4 columns there is no room for "..." and one
    // column, so the result is empty.
    if (DisplayWidth(text) <= width) return text;
    if (width < 4) return wxString();
    wxString tail;
    int used = 3;
    // Walks back from the end, with used starting at 3 for "...". Example: "abcdefgh" at width 6
    // keeps h, g and f, stops at e (7 > 6) and gives "...fgh". A wide character that overflows
    // stops the walk, so the result may be one column short.
    for (auto it = text.end(); it != text.begin();) {
        --it;
        const int w = CharWidth(*it);
        if (used + w > width) break;
        tail.insert(0, 1, *it);
        used += w;
    }
    return "..." + tail;
}

int TerminalColumns(std::FILE* out) {
    struct winsize size = {};
    // Asks the stream's descriptor for its window size; when it is not a terminal or reports 0
    // columns, 80 is used.
    if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// The name printed in the summary's "interrupted by"; any other number reads "a signal".
const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

// The file name part of a source, as the bar shows it.
wxString ShownName(const wxString& path) {
    return DisplayFileName(wxFileName(path).GetFullName());
}

wxString Percent(std::size_t done, std::size_t total) {
    // "%3d" pads the number to three columns ("  5%"), so the text after it does not shift as the
    // percentage grows.
    return wxString::Format("%3d%%", ProgressPercent(done, total));
}

}  // namespace

int DisplayWidth(const wxString& text) {
    int width = 0;
    for (const wxUniChar c : text) width += CharWidth(c);
    return width;
}

wxString FormatClock(double seconds) {
    // Rounds to the nearest whole second, and zero or negative gives 0. Example: 3725.4 becomes
    // 3725, which is "1:02:05"; 59.6 becomes 60, which is "01:00".
    const long total = seconds > 0 ? static_cast<long>(seconds + 0.5) : 0;
    const long h = total / 3600, m = total / 60 % 60, s = total % 60;
    return h > 0 ? wxString::Format("%ld:%02ld:%02ld", h, m, s)
                 : wxString::Format("%02ld:%02ld", m, s);
}

wxString FormatDuration(double seconds) {
    if (seconds < 0) seconds = 0;
    // The bound 59.95 keeps %.1f from rounding up to "60.0 s". From there on the seconds are
    // rounded whole: 125.4 gives "2 min 05 s".
    if (seconds < 59.95) return wxString::Format("%.1f s", seconds);
    const long total = static_cast<long>(seconds + 0.5);
    const long h = total / 3600, m = total / 60 % 60, s = total % 60;
    return h > 0 ? wxString::Format("%ld h %02ld min %02ld s", h, m, s)
                 : wxString::Format("%ld min %02ld s", m, s);
}

wxString ResultMessageLine(const FileResult& result) {
    const wxString source = DisplayFileName(result.sourcePath);
    // Our own reason first, then the toolkit's messages, which are sentences.
    wxString reasons;
    // The first message stands alone, the second follows ": ", and later ones follow a space.
    // ["cannot read", "Bad header.", "Truncated."] gives "cannot read: Bad header. Truncated."
    for (std::size_t i = 0; i < result.messages.size(); ++i)
        reasons << (i == 0 ? "" : i == 1 ? ": " : " ") << result.messages[i];
    switch (result.status) {
        // For a written file every message is a warning. With no messages the result is empty, so
        // callers print nothing.
        case FileResult::Status::Written: {
            // Each warning stands by itself: one line each.
            wxString lines;
            for (const wxString& warning : result.messages)
                lines << (lines.empty() ? "" : "\n") << source << ": " << _("warning: ") << warning;
            return lines;
        }
        case FileResult::Status::Failed:
            return source + ": " + (reasons.empty() ? wxString(_("failed")) : reasons);
        case FileResult::Status::Skipped:
            return source + ": " + (reasons.empty() ? wxString(_("skipped")) : reasons);
        case FileResult::Status::Kept: return wxString();
    }
    return wxString();
}

wxString ChosenSizeText(const FileResult& result) {
    // A positive quality means the limit chose one; otherwise only the dimensions are shown.
    if (result.quality > 0)
        // TRANSLATORS: what a size limit chose: the quality and the picture's size.
        return wxString::Format(_("quality %d, %lld x %lld"), result.quality, result.dstWidth,
                                result.dstHeight);
    return wxString::Format("%lld x %lld", result.dstWidth, result.dstHeight);
}

wxString FileProgressLine(std::size_t index, std::size_t total, const FileResult& result,
                          bool chosen) {
    const wxString head =
        wxString::Format("%zu/%zu %s ", index + 1, total, Percent(index + 1, total));
    const wxString source = DisplayFileName(result.sourcePath);
    // The words in the user's language, padded to one width so that the
    // names line up ("written  ", "kept     " ...).
    const wxString words[] = {
        wxGETTEXT_IN_CONTEXT("progress", "written"), wxGETTEXT_IN_CONTEXT("progress", "failed"),
        wxGETTEXT_IN_CONTEXT("progress", "skipped"), wxGETTEXT_IN_CONTEXT("progress", "kept")};
    int widest = 0;
    // The widest of the four translated words, plus two spaces, sets the column. With "written" (7
    // columns), "kept" gets 5 spaces and "written" gets 2.
    for (const wxString& word : words) widest = std::max(widest, DisplayWidth(word));
    const auto padded = [&](const wxString& word) {
        return word + wxString(' ', static_cast<std::size_t>(widest + 2 - DisplayWidth(word)));
    };
    switch (result.status) {
        case FileResult::Status::Written: {
            wxString notes = chosen ? ChosenSizeText(result) : wxString();
            // Only a positive frame count is noted, after the chosen size when both apply.
            if (result.frames > 0)
                notes << (notes.empty() ? "" : ", ")
                      << wxString::Format(_("%lld frames"), result.frames);
            return head + padded(words[0]) + source + " -> " + DisplayFileName(result.outputPath) +
                   (notes.empty() ? wxString() : "  (" + notes + ")");
        }
        case FileResult::Status::Failed: return head + padded(words[1]) + source;
        case FileResult::Status::Skipped: return head + padded(words[2]) + source;
        case FileResult::Status::Kept:
            return head + padded(words[3]) + source + " -> " + DisplayFileName(result.outputPath);
    }
    return head;
}

wxString ProgressBarText(std::size_t done, std::size_t total, double elapsedSeconds,
                         const wxString& currentName, int columns) {
    const int width = std::max(columns - 1, 1);  // the last column would wrap on some terminals
    const wxString counts = wxString::Format("%zu/%zu %s", done, total, Percent(done, total));
    // The time left is the average time per finished file times the files still to go. For 10 s
    // elapsed, 2 done and 6 in all, that is 5 × 4 = 20 s, "00:20". Before any file is done it
    // shows "--:--".
    const wxString left =
        done > 0 ? FormatClock(elapsedSeconds / done * static_cast<double>(total - done))
                 : wxString("--:--");
    // TRANSLATORS: the time taken so far and the time still needed, "00:12".
    wxString line = counts + "  " +
                    wxString::Format(_("%s elapsed  %s left"), FormatClock(elapsedSeconds), left);
    // Shortens in steps: first the times go, then the counts themselves are cut from the front.
    if (DisplayWidth(line) > width) line = counts;
    if (DisplayWidth(line) > width) return FitTail(line, width);

    // The bar takes what is left after 26 columns kept for the name, so that
    // it keeps its length from one file to the next.
    const int cells = std::min(kBarCells, width - DisplayWidth(line) - 3 - 26);
    if (cells >= 5) {
        // Integer division rounds down, so the bar fills only when done equals total; a total of 0
        // draws it empty.
        const int filled = total ? static_cast<int>(cells * done / total) : 0;
        line = "[" + wxString('#', filled) + wxString('-', cells - filled) + "] " + line;
    }
    const wxString name = Printable(currentName);
    // Two columns go to the separating spaces; a name is added only when at least 8 columns remain
    // for it.
    const int room = width - DisplayWidth(line) - 2;
    if (!name.empty() && room >= 8) line << "  " << FitTail(name, room);
    return line;
}

wxString SummaryLine(const BatchSummary& summary, std::size_t total, double seconds,
                     int stopSignal) {
    wxString line = wxString::Format(_("%zu written, %zu failed, %zu skipped"), summary.written,
                                     summary.failed, summary.skipped);
    if (summary.kept > 0) line << wxString::Format(_(", %zu kept"), summary.kept);
    if (summary.warned > 0) line << wxString::Format(_(", %zu with warnings"), summary.warned);
    // TRANSLATORS: the time taken, such as "2.4 s".
    line << wxString::Format(_(" in %s"), FormatDuration(seconds));
    const std::size_t converted = summary.done;
    // A run that converted fewer than total ended early. An abort is named in preference to a
    // signal, and with neither no reason is added.
    if (converted < total) {
        line << wxString::Format(_("; %zu of %zu sources not converted"), total - converted,
                                 total);
        if (summary.aborted)
            line << _(" (the run stopped)");
        else if (stopSignal != 0)
            line << wxString::Format(_(" (interrupted by %s)"), SignalName(stopSignal));
    }
    return line;
}

wxString DryRunLine(const FileResult& result) {
    wxString line = DisplayFileName(result.sourcePath) + " -> " +
                    (result.outputPath.empty() ? wxString("-") : DisplayFileName(result.outputPath));
    switch (result.status) {
        case FileResult::Status::Written:
            line << wxString::Format("  %lldx%lld", result.dstWidth, result.dstHeight);
            break;
        case FileResult::Status::Kept: line << "  " << _("kept (it exists)"); break;
        case FileResult::Status::Skipped: line << "  " << _("skipped"); break;
        case FileResult::Status::Failed: line << "  " << _("failed"); break;
    }
    return line;
}

RunReport::Style RunReport::StyleFor(bool quiet) {
    if (quiet) return Style::Quiet;
    // Tests standard error itself, whatever stream the report is later given.
    return isatty(STDERR_FILENO) ? Style::Bar : Style::Lines;
}

// The lambda holds its own copy of the array, so the caller's list may go away.
RunReport::RunReport(Style style, const wxArrayString& sources, std::FILE* out, int columns)
    : RunReport(style, sources.size(), [sources](std::size_t i) { return sources[i]; }, out,
                columns) {}

RunReport::RunReport(Style style, std::size_t total, std::function<wxString(std::size_t)> sourceAt,
                     std::FILE* out, int columns)
    : m_style(style),
      m_total(total),
      m_sourceAt(std::move(sourceAt)),
      m_out(out),
      m_columns(columns > 0 ? columns : (style == Style::Bar ? TerminalColumns(out) : 80)),
      m_start(std::chrono::steady_clock::now()) {}

double RunReport::ElapsedSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void RunReport::Write(const wxString& text) {
    const wxScopedCharBuffer bytes = text.utf8_str();
    // Each text is flushed at once, so the bar and lines show while a file is still being
    // converted.
    std::fwrite(bytes.data(), 1, bytes.length(), m_out);
    std::fflush(m_out);
}

void RunReport::Start() {
    m_start = std::chrono::steady_clock::now();
    // Draws nothing for an empty run, so m_drawnWidth stays 0 and Tick stays idle.
    if (m_style == Style::Bar && m_total > 0) DrawBar(0, ShownName(m_sourceAt(0)));
}

void RunReport::DrawBar(std::size_t done, const wxString& currentName) {
    const wxString line =
        ProgressBarText(done, m_total, ElapsedSeconds(), currentName, m_columns);
    const int width = DisplayWidth(line);
    // Spaces over what is left of a longer previous line, then back again.
    wxString text = "\r" + line;
    // "\r" returns to column 0. When the new line is shorter, spaces blank the old tail, and the
    // line is written again so the cursor ends right after it.
    if (width < m_drawnWidth) text << wxString(' ', m_drawnWidth - width) << "\r" << line;
    Write(text);
    // At least 1, because 0 means that no bar shows.
    m_drawnWidth = std::max(width, 1);
    m_drawnDone = done;
    m_drawnName = currentName;
    m_drawnAt = std::chrono::steady_clock::now();
}

void RunReport::Tick() {
    // Redraws only a bar that is showing and not after a stop, at most once a second, with the
    // last drawn count and name.
    if (m_style != Style::Bar || m_stopping || m_drawnWidth == 0) return;
    if (std::chrono::steady_clock::now() - m_drawnAt >= std::chrono::seconds(1))
        DrawBar(m_drawnDone, m_drawnName);
}

void RunReport::ClearBar() {
    if (m_drawnWidth == 0) return;
    Write("\r" + wxString(' ', m_drawnWidth) + "\r");
    // Once cleared, Tick does nothing until DrawBar draws again.
    m_drawnWidth = 0;
}

void RunReport::FileDone(std::size_t index, std::size_t total, const FileResult& result) {
    const wxString message = ResultMessageLine(result);
    switch (m_style) {
        case Style::Quiet:
            // Failures only: warnings of written files are progress detail.
            if (!message.empty() && result.status != FileResult::Status::Written)
                Write(message + "\n");
            break;
        case Style::Lines:
            // Only the Lines style uses the `total` argument; the bar counts against m_total.
            Write(FileProgressLine(index, total, result, m_showChosen) + "\n");
            if (!message.empty()) Write(message + "\n");
            break;
        case Style::Bar: {
            const bool chosen = m_showChosen && result.status == FileResult::Status::Written;
            // The bar is erased only when some line must go above it; otherwise DrawBar overwrites
            // it in place.
            if (chosen || !message.empty()) ClearBar();
            if (chosen)
                Write(DisplayFileName(result.sourcePath) + " -> " +
                      DisplayFileName(result.outputPath) + "  (" + ChosenSizeText(result) + ")\n");
            if (!message.empty()) Write(message + "\n");
            const std::size_t done = index + 1;
            if (!m_stopping)
                DrawBar(done, done < m_total ? ShownName(m_sourceAt(done)) : wxString());
            break;
        }
    }
}

void RunReport::Stopping() {
    // Repeated stop requests print the note only once.
    if (m_stopping) return;
    m_stopping = true;
    if (m_style == Style::Bar && m_drawnWidth > 0) {
        // Two columns more for the terminal's own echo of the key, "^C".
        m_drawnWidth += 2;
        ClearBar();
    }
    Write(wxString("mivora-batch: ") +
          _("stopping after the file in progress; no partial file is left") + "\n");
}

void RunReport::Finish() {
    // The newline leaves the last bar on screen and moves output after it to a fresh line.
    if (m_style == Style::Bar && m_drawnWidth > 0) {
        Write("\n");
        m_drawnWidth = 0;
    }
}

}  // namespace mivora::cli

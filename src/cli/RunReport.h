// What mivora-batch tells the user while and after it runs: the progress
// (a bar redrawn in place on a terminal, one line per finished file
// otherwise), a `path: reason` line for every source that was not written,
// and the summary at the end.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>

#include "batch/Batch.h"
#include "pipeline/Converter.h"

namespace mivora::cli {

class RunReport {
public:
    enum class Style {
        Quiet,  // no progress; failures only
        Lines,  // one line per finished file (standard error is not a terminal)
        Bar,    // one line redrawn in place (standard error is a terminal)
    };
    // Lines or Bar, by whether standard error is a terminal; Quiet if asked.
    static Style StyleFor(bool quiet);

    // Writes to `out` (standard error). `columns` is the terminal's width for
    // Bar, 0 to ask the terminal.
    RunReport(Style style, const wxArrayString& sources, std::FILE* out = stderr, int columns = 0);
    // The same for a run of `total` files whose source at position i is
    // sourceAt(i), asked for only when it is shown: a front end keeps no
    // copy of a long list.
    RunReport(Style style, std::size_t total, std::function<wxString(std::size_t)> sourceAt,
              std::FILE* out = stderr, int columns = 0);

    // The start of the run: starts the clock and draws the bar at 0.
    void Start();
    // After file `index` of `total`: its failure lines and the progress.
    void FileDone(std::size_t index, std::size_t total, const FileResult& result);
    // While the run waits for a file: the bar is drawn again once a second,
    // so that its clock runs during a long file (an AVIF that encodes for
    // minutes).
    void Tick();
    // A stop was asked for (Ctrl-C): the progress line gives way, once, to a
    // note that the run ends after the file in progress; the bar is not
    // drawn again.
    void Stopping();
    // Ends the bar's line, so that what follows starts on a line of its own.
    void Finish();
    // Under a size limit: each written file's line says the quality and the
    // size the limit chose (in the bar's style too, a line above it).
    void ShowChosenSize(bool show) { m_showChosen = show; }

    double ElapsedSeconds() const;

private:
    void Write(const wxString& text);
    void DrawBar(std::size_t done, const wxString& currentName);
    void ClearBar();

    Style m_style;
    std::size_t m_total;
    std::function<wxString(std::size_t)> m_sourceAt;
    std::FILE* m_out;
    int m_columns;
    int m_drawnWidth = 0;  // display width of the bar as last drawn; 0 when none shows
    std::size_t m_drawnDone = 0;  // what the bar shows
    wxString m_drawnName;
    std::chrono::steady_clock::time_point m_drawnAt;
    bool m_stopping = false;
    bool m_showChosen = false;
    std::chrono::steady_clock::time_point m_start;
};

// "path: reason: toolkit message. ..." for a source that was not written, or
// a line "path: warning: ..." for each warning of one written with warnings;
// empty otherwise. Paths
// in these lines show bytes that are not UTF-8 as "\xHH" (DisplayFileName).
wxString ResultMessageLine(const FileResult& result);

// One finished file for a log: "2/3  66% written  src -> out", or with
// "failed" / "skipped" and the source alone. With `chosen`, a written file's
// line ends with the quality and size a size limit chose
// ("  (quality 62, 1920 x 1080)").
wxString FileProgressLine(std::size_t index, std::size_t total, const FileResult& result,
                          bool chosen = false);

// What a size limit chose for a written file: "quality 62, 1920 x 1080", or
// the size alone for a format without a quality.
wxString ChosenSizeText(const FileResult& result);

// The bar: "[######--------------] 3/10  30%  00:05 elapsed  00:12 left  name",
// fitted into `columns` - 1 display columns: the bar (up to 20 cells) takes what
// 26 columns kept for the name leave, a long name keeps its end, and the times
// go on a very narrow terminal. Control characters in the name show as '?'.
wxString ProgressBarText(std::size_t done, std::size_t total, double elapsedSeconds,
                         const wxString& currentName, int columns);

// "3 written, 1 failed, 0 skipped in 2.4 s" (", 2 kept" after the skipped
// when outputs were left alone, then ", 1 with warnings" when written files
// had warnings), and for a run that ended early
// how many sources were not converted and why (`stopSignal`, or an abort).
wxString SummaryLine(const BatchSummary& summary, std::size_t total, double seconds,
                     int stopSignal);

// A dry run's line for one source: "src -> out  320x240" for a file that
// would be written, "src -> out  kept (it exists)" and the like for the
// others.
wxString DryRunLine(const FileResult& result);

// "mm:ss", or "h:mm:ss" from one hour on.
wxString FormatClock(double seconds);
// "0.4 s", "12.3 s", "2 min 05 s", "1 h 02 min 05 s".
wxString FormatDuration(double seconds);

// The number of columns a text takes on a terminal (wide characters count 2).
int DisplayWidth(const wxString& text);

}  // namespace mivora::cli

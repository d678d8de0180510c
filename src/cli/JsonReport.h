// --report FILE: one JSON object a line for each source, written as the run
// goes, for scripts and pipelines.
#pragma once

#include <cstdio>
#include <string>

#include <wx/string.h>

#include "pipeline/Converter.h"

namespace mivora::cli {

// `text` as a JSON string, quotes included, in UTF-8: characters that are
// not plain text are escaped (\", \\, \n, \u001b ...), and a byte of a file
// name that is not valid UTF-8 shows as U+FFFD, so that any JSON reader
// takes every line.
std::string JsonString(const wxString& text);

// The report line of `result`, without its newline:
// {"source": ..., "output": ..., "status": "written"|"failed"|"skipped"|"kept",
//  "reason": ..., "source_size": N, "output_size": N, "warnings": [...]}.
// "warnings" lists a written file's warnings, one text each (otherwise it is
// empty); "reason" joins them as it joins a failure's reasons. A size is null when
// there is no such file (the output's also when the run did not write or
// keep it); "output" is null when the source has no output name; "reason"
// is "" when there is none. A name that is not valid UTF-8 also comes
// exactly, as its bytes in hexadecimal: "source_hex", "output_hex".
std::string JsonReportLine(const FileResult& result);

// The line of a folder that a recursive run could not read: status "failed".
std::string JsonFolderLine(const wxString& folder, const wxString& reason);

class JsonReport {
public:
    JsonReport() = default;
    ~JsonReport();
    JsonReport(const JsonReport&) = delete;
    JsonReport& operator=(const JsonReport&) = delete;

    // Creates (or empties) `path`; false with a reason when it cannot.
    bool Open(const wxString& path, wxString& error);
    bool IsOpen() const { return m_file != nullptr; }
    // Writes one line and hands it to the system at once, so that a reader
    // following the file sees each file as it ends. A write that fails is
    // reported once, in `error`.
    void WriteLine(const std::string& line);
    // Closes the file; false with the reason when a write or the close failed.
    bool Close(wxString& error);

private:
    std::FILE* m_file = nullptr;
    int m_errno = 0;
};

}  // namespace mivora::cli

/*
 * Redirects descriptor 2 into a memory file while the object lives; Finish restores it and splits
 * the captured bytes into trimmed lines. When the redirection cannot be set up, m_file stays -1
 * and Finish does nothing.
 */
#include "support/OutputCapture.h"

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <wx/string.h>

namespace mivora {

OutputCapture::OutputCapture() {
    // Text still buffered in stdio is written to the real standard error, not captured.
    std::fflush(stderr);
    m_file = memfd_create("mivora-stderr", MFD_CLOEXEC);
    if (m_file < 0) return;  // nothing is captured; standard error stays as it is
    // The saved copy takes a descriptor of 3 or above, closed on exec.
    m_saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (m_saved < 0 || dup2(m_file, STDERR_FILENO) < 0) {
        if (m_saved >= 0) close(m_saved);
        close(m_file);
        m_saved = m_file = -1;
    }
}

OutputCapture::~OutputCapture() {
    wxArrayString ignored;
    Finish(ignored);
}

void OutputCapture::Finish(wxArrayString& lines) {
    if (m_file < 0) return;
    std::fflush(stderr);
    dup2(m_saved, STDERR_FILENO);
    close(m_saved);
    std::string text(static_cast<std::size_t>(kMostBytes), '\0');
    // Read from offset 0 because writes have left the file offset at the end; at most kMostBytes
    // bytes are read.
    const ssize_t got = pread(m_file, &text[0], text.size(), 0);
    close(m_file);
    m_saved = m_file = -1;
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    std::size_t start = 0;
    int count = 0;
    while (start < text.size() && count < kMostLines) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        wxString line = wxString::FromUTF8(text.data() + start, end - start);
        // FromUTF8 yields an empty string for invalid UTF-8.
        if (line.empty() && end > start)  // not UTF-8: keep what can be read
            line = wxString(text.data() + start, wxConvISO8859_1, end - start);
        line.Trim().Trim(false);
        if (!line.empty()) {
            lines.Add(line);
            ++count;
        }
        // Continues past the newline; only non-empty lines count toward kMostLines.
        start = end + 1;
    }
}

}  // namespace mivora

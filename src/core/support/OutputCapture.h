// Collects what libraries write to standard error for the duration of one
// step, so that a decoder's own message ("Corrupt JPEG data: premature end of
// data segment") travels with the file it is about instead of reaching the
// terminal unattributed.
#pragma once

#include <wx/arrstr.h>

namespace mivora {

// While alive, descriptor 2 writes into an anonymous file of this object's;
// Finish() (or destruction) puts the previous descriptor back. Scopes nest:
// an inner one takes what is written during its life. Meant for the worker,
// which converts one file at a time: in a process with other threads their
// messages would be collected too.
class OutputCapture {
public:
    OutputCapture();
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Restores standard error and appends the lines written meanwhile to
    // `lines` (empty ones left out; at most kMostLines lines of kMostBytes
    // bytes in all, so that a library that writes without end cannot fill
    // a result). Later calls add nothing.
    void Finish(wxArrayString& lines);

    static constexpr int kMostLines = 20;
    static constexpr long kMostBytes = 16384;

private:
    int m_saved = -1;  // the previous descriptor 2
    int m_file = -1;   // where descriptor 2 writes meanwhile
};

}  // namespace mivora

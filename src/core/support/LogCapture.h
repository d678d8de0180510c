// Collects the toolkit's log messages for the duration of one step, so that
// the errors of a file can travel with its result and be reported once, at the
// end of a batch, instead of one log window per file.
#pragma once

#include <wx/arrstr.h>
#include <wx/log.h>

namespace mivora {

// While alive, this is the active log target of the main thread. Errors,
// warnings and plain messages (wxLOG_FatalError ... wxLOG_Message) are
// appended to the sink and reach no other target; status, info, debug and
// trace records are passed on to the target that was active before. The
// previous target is restored on destruction, also when an exception leaves
// the scope. Scopes nest (the inner one sees the messages). For the main
// thread only: the toolkit keeps one main-thread target, and installing this
// one flushes the previous target's pending messages (wxLogGui shows them).
class LogCapture : public wxLog {
public:
    explicit LogCapture(wxArrayString& sink);
    ~LogCapture() override;

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg,
                     const wxLogRecordInfo& info) override;

private:
    wxArrayString& m_sink;
    wxLog* m_previous;
};

}  // namespace mivora

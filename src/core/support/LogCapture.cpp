/*
 * The constructor installs this object as the active target and keeps the old one, which the
 * destructor reinstates; DoLogRecord routes each record by level.
 */
#include "support/LogCapture.h"

namespace mivora {

LogCapture::LogCapture(wxArrayString& sink) : m_sink(sink), m_previous(wxLog::SetActiveTarget(this)) {}

LogCapture::~LogCapture() { wxLog::SetActiveTarget(m_previous); }

void LogCapture::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) {
    if (level <= wxLOG_Message)
        m_sink.Add(msg);
    else if (m_previous)
        m_previous->LogRecord(level, msg, info);
}

}  // namespace mivora

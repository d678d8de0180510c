#include "support/AssertHandler.h"

#include <wx/log.h>
#include <wx/string.h>

namespace mivora {

namespace {

thread_local unsigned long t_failures = 0;
thread_local bool t_reporting = false;

void LogAssertionFailure(const wxString& file, int line, const wxString& func,
                         const wxString& cond, const wxString& msg) {
    if (IsHarmlessToolkitAssertion(file, msg)) return;
    ++t_failures;
    // Logging may itself assert; that inner failure is counted, not reported.
    if (t_reporting) return;
    t_reporting = true;
    const wxString what = msg.empty() ? cond : msg + " (" + cond + ")";
    wxLogError("internal check failed in the image toolkit: %s [%s in %s:%d]", what, func, file,
               line);
    t_reporting = false;
}

}  // namespace

bool IsHarmlessToolkitAssertion(const wxString& file, const wxString& msg) {
    // The event loop's wake-up pipe can be written twice when a child's exit
    // (SIGCHLD) and another wake-up come together; the loop reads both bytes
    // and goes on, so nothing is lost, but the toolkit's debug check fires.
    return file.EndsWith("wakeuppipe.cpp") && msg.Contains("wake-up pipe");
}

wxAssertHandler_t InstallConversionAssertHandler() {
    return wxSetAssertHandler(LogAssertionFailure);
}

unsigned long AssertionFailureCount() { return t_failures; }

}  // namespace mivora

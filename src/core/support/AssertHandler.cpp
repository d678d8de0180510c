#include "support/AssertHandler.h"

#include <wx/log.h>
#include <wx/string.h>

namespace mivora {

namespace {

thread_local unsigned long t_failures = 0;
thread_local bool t_reporting = false;

void LogAssertionFailure(const wxString& file, int line, const wxString& func,
                         const wxString& cond, const wxString& msg) {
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

wxAssertHandler_t InstallConversionAssertHandler() {
    return wxSetAssertHandler(LogAssertionFailure);
}

unsigned long AssertionFailureCount() { return t_failures; }

}  // namespace mivora

// Toolkit assertions during a conversion: logged as the file's error, never a
// trap or a modal dialog.
//
// The toolkit (built with its debug checks, as Debian ships it) reports a
// failed internal check through its assert handler. The default handler
// shows a modal dialog in the desktop program, prints and may stop a console
// one, and stops the process with SIGTRAP when two threads assert at once. A
// decoder fed a broken file can trip such a check (an IFF whose picture data
// is shorter than one row asks for an image of height 0), and a batch must
// report that file and go on.
#pragma once

#include <wx/debug.h>
#include <wx/string.h>

namespace mivora {

// Makes every toolkit assertion failure in this process an error logged with
// wxLogError ("internal check failed in the image toolkit: ..."), which the
// conversion's LogCapture records as one of the file's messages; a conversion
// during which one happened fails. Returns the handler that was installed
// before. Front ends call it once at start-up (the desktop program, the
// command-line program and the worker processes alike).
wxAssertHandler_t InstallConversionAssertHandler();

// A check of the toolkit's that can fail when nothing is wrong (a race in its
// own bookkeeping that it recovers from): not reported, not counted.
bool IsHarmlessToolkitAssertion(const wxString& file, const wxString& msg);

// How many assertion failures that handler has seen on the calling thread.
unsigned long AssertionFailureCount();

}  // namespace mivora

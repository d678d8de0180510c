// Helpers for tests that drive a real window inside the toolkit's main loop.
#pragma once

#include <functional>

#include <gtest/gtest.h>
#include <wx/wx.h>

namespace guitest {

// Processes events for about `ms` milliseconds.
void Pump(int ms = 50);

// Processes events until `done` holds or `timeoutMs` has passed; returns `done()`.
// The default limit is far above what anything takes on an idle machine: it
// only ends a wait for something that never comes, and a loaded machine that
// starts a worker slowly does not fail a test.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000);

// A real mouse click (or double click) in the middle of `window`, through the
// X server, followed by event processing until the click has been handled.
void Click(wxWindow* window);
void ClickAt(const wxPoint& screenPoint);
void DoubleClick(wxWindow* window, const wxPoint& offset);

// Sends a button-click command from `button`, as the toolkit does for a click.
void PressButton(wxWindow* button);

// Picks `item` in `choice` as a user does: through the toolkit's widget, so
// that the choice's selection event follows.
void Choose(wxChoice* choice, const wxString& item);

// Saves the screen area of `window` as a PNG; returns false on failure.
bool SaveScreenshot(wxWindow* window, const wxString& path);

}  // namespace guitest

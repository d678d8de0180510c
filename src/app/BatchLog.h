// The log window the program shows after a batch with failures or warnings:
// the toolkit's, but with every message readable at the size it opens at.
// The toolkit's log dialog lists each message on one line cut at the
// dialog's width (a few hundred pixels), so that a file's reason needed the
// dialog widened by hand; this one wraps the messages, in a window as wide as
// the longest needs, up to most of the screen's width.
#pragma once

#include <wx/arrstr.h>
#include <wx/dialog.h>
#include <wx/log.h>

class wxTextCtrl;

class BatchLogDialog : public wxDialog {
public:
    // `messages` in the order they were logged; the last one (the batch's
    // summary) heads the window, the others are listed below it.
    BatchLogDialog(wxWindow* parent, const wxArrayString& messages, const wxString& title,
                   int iconStyle);

    // The list of messages (for the tests).
    wxTextCtrl* List() const { return m_list; }

private:
    wxTextCtrl* m_list = nullptr;
};

// The program's log target: the toolkit's, with several messages shown in a
// BatchLogDialog.
class BatchLog : public wxLogGui {
protected:
    void DoShowMultipleLogMessages(const wxArrayString& messages, const wxArrayInt& severities,
                                   const wxArrayLong& times, const wxString& title,
                                   int style) override;
};

/*
 * Shows a batch's log messages in one resizable dialog: the last message is the summary beside a
 * message-box icon, and every earlier one goes into a read-only wrapping text field. The field is
 * sized from the messages' text extents within the screen's client area. BatchLog's
 * multiple-message display builds this dialog with no parent and runs it modally.
 */
#include "BatchLog.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

BatchLogDialog::BatchLogDialog(wxWindow* parent, const wxArrayString& messages,
                               const wxString& title, int iconStyle)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* head = new wxBoxSizer(wxHORIZONTAL);
    auto* icon = new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetMessageBoxIcon(iconStyle));
    head->Add(icon, 0, wxALIGN_CENTER_VERTICAL | wxALL, 10);
    auto* summary = new wxStaticText(this, wxID_ANY, messages.empty() ? wxString() : messages.Last());
    head->Add(summary, 1, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM | wxRIGHT, 10);
    column->Add(head, 0, wxEXPAND);

    wxString listed;
    // The `i + 1 < size` bound leaves out the last message and stays safe when the array is empty,
    // where `size - 1` would wrap around.
    for (size_t i = 0; i + 1 < messages.size(); ++i)
        listed << (listed.empty() ? "" : "\n") << messages[i];
    // Wrapped at the field's width, between words and inside a long path.
    m_list = new wxTextCtrl(this, wxID_ANY, listed, wxDefaultPosition, wxDefaultSize,
                            wxTE_MULTILINE | wxTE_READONLY | wxTE_BESTWRAP);

    // As wide as the longest message needs, up to most of the screen, and
    // as high as the messages take at that width, up to half of it.
    const int at = wxDisplay::GetFromWindow(parent ? parent : wxTheApp->GetTopWindow());
    // With no display found for the window, display 0 is measured.
    const wxRect screen = wxDisplay(at == wxNOT_FOUND ? 0u : static_cast<unsigned>(at)).GetClientArea();
    // The field's own margins and its scroll bar.
    const int margins = 40;
    int widest = 0;
    for (size_t i = 0; i + 1 < messages.size(); ++i)
        widest = std::max(widest, m_list->GetTextExtent(messages[i]).GetWidth());
    // At least 480 pixels, or the screen width less 40 if that is narrower; otherwise the widest
    // message plus margins, capped at nine tenths of the screen less 40. On a 1920-pixel screen
    // with a 700-pixel message: max(480, min(740, 1688)) = 740.
    const int width = std::max(std::min(480, screen.width - 40),
                               std::min(widest + margins, screen.width * 9 / 10 - 40));
    int lines = 0;
    for (size_t i = 0; i + 1 < messages.size(); ++i)
        lines += 1 + m_list->GetTextExtent(messages[i]).GetWidth() / std::max(1, width - margins);
    const int lineHeight = m_list->GetCharHeight() + 2;
    // At least four lines, at most half the screen's height.
    const int height = std::min(std::max(lines, 4) * lineHeight + 12, screen.height / 2);
    m_list->SetMinSize(wxSize(width, height));
    summary->Wrap(width - icon->GetBestSize().GetWidth() - 30);
    column->Add(m_list, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
    column->Add(CreateSeparatedButtonSizer(wxOK), 0, wxEXPAND | wxALL, 10);
    SetSizerAndFit(column);
    Centre();
}

void BatchLog::DoShowMultipleLogMessages(const wxArrayString& messages, const wxArrayInt&,
                                         const wxArrayLong&, const wxString& title, int style) {
    BatchLogDialog dialog(nullptr, messages, title, style);
    dialog.ShowModal();
}

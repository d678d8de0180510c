/*
 * A dialog that asks for one whole number: a label and a spin control in a row, a line naming the
 * range and the default beneath them, then OK and Cancel. GetValue and SetValue read and write the
 * spin control.
 */
#include "QualityDialog.h"

#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

QualityDialog::QualityDialog(wxWindow* parent, const wxString& title, const wxString& label,
                             int value, int min, int max, int defaultValue)
    : wxDialog(parent, wxID_ANY, title) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // A value of 0 or below is treated as unset, so with value 0 and defaultValue 85 the spin
    // control starts at 85.
    m_spin = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                            wxSP_ARROW_KEYS, min, max, value > 0 ? value : defaultValue);
    row->Add(m_spin, 0, wxALL, 5);
    column->Add(row, 0, wxALL, 5);
    column->Add(new wxStaticText(this, wxID_ANY,
                                 wxString::Format(wxString::FromUTF8("%d-%d (初期値 %d)"), min,
                                                  max, defaultValue)),
                0, wxLEFT | wxRIGHT, 10);
    column->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 10);
    // Sizes the dialog to its content, so it has no size of its own to keep up to date.
    SetSizerAndFit(column);
    m_spin->SetFocus();
}

int QualityDialog::GetValue() const { return m_spin->GetValue(); }

void QualityDialog::SetValue(int value) { m_spin->SetValue(value); }

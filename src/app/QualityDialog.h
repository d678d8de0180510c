// A small dialog that asks for one encoder setting (the JPEG quality):
// a spin control in its range, the encoder's default named beside it.
#pragma once

#include <wx/dialog.h>

class wxSpinCtrl;

class QualityDialog : public wxDialog {
public:
    // `value` is shown first; 0 (unset) shows `defaultValue`.
    QualityDialog(wxWindow* parent, const wxString& title, const wxString& label, int value,
                  int min, int max, int defaultValue);

    int GetValue() const;
    void SetValue(int value);

private:
    wxSpinCtrl* m_spin = nullptr;
};

// 設定 → ファイル名 → ファイル名の書式...: the name template of the outputs, with a live
// example of the name the selected source (else the first) would get. An empty template keeps
// the panel's affix and serial rules.
#pragma once

#include <functional>

#include <wx/dialog.h>

class wxStaticText;
class wxTextCtrl;

class NameTemplateDialog : public wxDialog {
public:
    // `example` gives the name a template makes for the example's source, or
    // the reason it makes none; it is asked again at every edit.
    NameTemplateDialog(wxWindow* parent, const wxString& value,
                       std::function<wxString(const wxString& templ)> example);

    wxString GetValue() const;
    void SetValue(const wxString& value);
    // The example as shown.
    wxString GetExample() const;
    // Asks for the example again (what it is made from has changed: the
    // source's facts have arrived).
    void UpdateExample();

private:
    std::function<wxString(const wxString&)> m_example;
    wxTextCtrl* m_text = nullptr;
    wxStaticText* m_exampleLabel = nullptr;
};

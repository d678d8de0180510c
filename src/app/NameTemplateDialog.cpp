/*
 * Edits the output name template in a modal dialog with a text field, a legend of the template's
 * tokens, a live example and OK and Cancel buttons. Every edit of the field runs UpdateExample. It
 * parses the template, enables OK only when the template parses or is empty, and shows either the
 * parse error or the name the caller's `example` callback returns. The constructor lays out every
 * control before its first UpdateExample, so that the OK button can be found and Fit has a sizer.
 */
#include "NameTemplateDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "GtkControls.h"
#include "batch/NameTemplate.h"

namespace {

// Converts a UTF-8 literal, so that the Japanese labels come out the same whatever the locale's
// narrow encoding is.
wxString U8(const char* text) { return wxString::FromUTF8(text); }

}  // namespace

NameTemplateDialog::NameTemplateDialog(wxWindow* parent, const wxString& value,
                                       std::function<wxString(const wxString&)> example)
    : wxDialog(parent, wxID_ANY, U8("ファイル名の書式")), m_example(std::move(example)) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, U8("書式:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_text = new wxTextCtrl(this, wxID_ANY, value, wxDefaultPosition, wxSize(360, -1));
    row->Add(m_text, 1, wxALL, 5);
    column->Add(row, 0, wxEXPAND | wxALL, 5);
    column->Add(new wxStaticText(
                    this, wxID_ANY,
                    U8("{name} 元の名前  {ext} 元の拡張子  {n} 連番 ({n:03} で3桁)\n"
                       "{w} {h} 出力の幅と高さ  {date} 撮影日 ({date:%Y%m%d} など)\n"
                       "{folder} 元のフォルダ名  {format} 形式  {preset} プリセット名\n"
                       "{{ と }} は括弧そのもの。拡張子は出力形式のものが付きます。\n"
                       "空欄: 「ファイル名設定」の付加文字と連番を使います。")),
                0, wxLEFT | wxRIGHT, 10);
    m_exampleLabel = new wxStaticText(this, wxID_ANY, wxEmptyString);
    column->Add(m_exampleLabel, 0, wxEXPAND | wxALL, 10);
    column->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 10);
    // Bound after the field is made with `value`, so the initial text raises no event;
    // UpdateExample is called once explicitly below. SetValue later does refresh the example
    // through this binding.
    m_text->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { UpdateExample(); });
    GiveFieldsTheirHeight(this);
    SetSizerAndFit(column);
    UpdateExample();
    m_text->SetFocus();
}

wxString NameTemplateDialog::GetValue() const { return m_text->GetValue(); }

void NameTemplateDialog::SetValue(const wxString& value) { m_text->SetValue(value); }

wxString NameTemplateDialog::GetExample() const { return m_exampleLabel->GetLabel(); }

void NameTemplateDialog::UpdateExample() {
    // A template that makes no name cannot be accepted; its reason shows
    // where the example would.
    const wxString value = m_text->GetValue();
    mivora::NameTemplate parsed;
    wxString error;
    // An empty template is accepted without parsing, and the callback is still asked with the
    // empty string.
    const bool usable = value.empty() || mivora::NameTemplate::Parse(value, parsed, error);
    // The guard covers a dialog whose button sizer has no OK button.
    if (wxWindow* ok = FindWindow(wxID_OK)) ok->Enable(usable);
    if (!usable)
        m_exampleLabel->SetLabel(error);
    else if (value.empty())
        m_exampleLabel->SetLabel(U8("例: ") + (m_example ? m_example(value) : wxString()) +
                                 U8(" (付加文字と連番の設定)"));
    else
        m_exampleLabel->SetLabel(U8("例: ") + (m_example ? m_example(value) : wxString()));
    // Wraps a long error or example at 480 pixels, so that the Fit below grows the dialog
    // downwards rather than across.
    m_exampleLabel->Wrap(480);
    // A long example may need the room; the dialog grows with it.
    if (GetSizer()) Fit();
}

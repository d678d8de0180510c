// The 設定 menu's items for the output files themselves: every output
// format's encoder settings (in 出力形式の設定), made from the declarations of
// the format table's rows (formats/EncoderSettings.h), and the size limit
// with its lowest quality, the resolution and the outputs' dates (in
// 出力ファイル). It keeps the values its dialogs set, and reads them into and
// out of the run settings, so that the main window only builds it, captures
// it and applies it.
#pragma once

#include <vector>

#include <wx/event.h>
#include <wx/menu.h>

#include "CommandIds.h"
#include "settings/RunSettings.h"

class wxWindow;

namespace mivora {
struct EncoderSetting;
}

// The items' identifiers, from their block (CommandIds.h); the formats'
// items take theirs from kFormatCommands in the order they are made.
enum {
    ID_MENU_MAX_SIZE = mivora::app::kOutputCommands.first,
    ID_MENU_DPI,
    ID_MENU_DATES_WRITTEN,  // 更新日時: radio items
    ID_MENU_DATES_SOURCE,
    ID_MENU_DATES_TAKEN,
    ID_MENU_MIN_QUALITY,
    ID_OUTPUT_COMMANDS_END
};
static_assert(mivora::app::Fits(mivora::app::kOutputCommands, ID_OUTPUT_COMMANDS_END));

class OutputMenu : public wxEvtHandler {
public:
    // Appends the encoders' items to `menu` and those of the files
    // themselves to `files`; their commands, sent to `frame`, are handled
    // here (the dialogs are modal over `frame`).
    OutputMenu(wxWindow* frame, wxMenu* menu, wxMenu* files);
    ~OutputMenu() override;
    OutputMenu(const OutputMenu&) = delete;
    OutputMenu& operator=(const OutputMenu&) = delete;

    void Capture(mivora::RunSettings& settings) const;
    void Apply(const mivora::RunSettings& settings);

    long long MaxBytes() const { return m_maxBytes; }
    int Dpi() const { return m_dpi; }
    wxMenu* DatesMenu() const { return m_datesMenu; }
    // The item of the encoder setting `member`: its dialog's, its check
    // item's, or (with `value`) the radio item of that value; for a palette
    // `dialog` picks the item that asks for the number. wxID_NONE when the
    // window has none.
    int ItemOf(const char* member, long value = -1, bool dialog = false) const;
    // The submenu the items of `member` are in (JPEG's writing settings), or
    // null when they are in 出力形式の設定 itself.
    wxMenu* SubmenuOf(const char* member) const;
    // The number a dialog item keeps (a quality, the palette's colours).
    long Value(const char* member) const;
    void SetValue(const char* member, long value);

private:
    // One item made from a declaration.
    struct FormatItem {
        const mivora::EncoderSetting* setting;
        const char* formatLabel;
        int id;
        long value;    // Radio: the value it stands for
        bool dialog;   // Palette: the item that asks for the number
        wxMenu* menu;  // the menu it is in
        bool inSubmenu;
    };
    void AppendFormatItems(wxMenu* menu);
    const FormatItem* Find(const char* member, long value, bool dialog) const;
    void OnFormatItem(wxCommandEvent& event);
    void OnMaxSize(wxCommandEvent&);
    void OnMinQuality(wxCommandEvent&);
    void OnDpi(wxCommandEvent&);

    wxWindow* m_frame;
    wxMenu* m_datesMenu;  // in the files' menu
    std::vector<FormatItem> m_items;
    // What the dialog items keep, by member (a palette's number while it is
    // off too).
    mivora::EncoderValues m_values;
    long long m_maxBytes = 0;
    int m_minQuality = mivora::kDefaultQualityFloor;
    int m_dpi = 0;
};

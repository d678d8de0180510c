/*
 * Builds the output menus from the format table's encoder-setting declarations and from the files
 * menu's size limit, quality floor, dpi and dates items, then moves their state to and from
 * RunSettings. The constructor appends every item and binds the handlers on the frame, and the
 * destructor unbinds the same ranges. m_items records each format item made, with its declaration,
 * identifier, value and menu, and Find, Capture, Apply and OnFormatItem all walk it. Check and
 * radio items keep their own state in the menu. Dialog numbers, and a palette's number while it is
 * off, live in m_values.
 */
#include "OutputMenu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <wx/msgdlg.h>
#include <wx/textdlg.h>
#include <wx/window.h>

#include "GtkControls.h"
#include "QualityDialog.h"
#include "formats/FormatTable.h"
#include "settings/SettingsSchema.h"
#include "settings/Units.h"

namespace {

// The labels are UTF-8 literals, so they are converted explicitly rather than through wxString's
// default narrow-string conversion.
wxString U8(const char* text) { return wxString::FromUTF8(text); }

using mivora::EncoderSetting;
using mivora::MenuItem;

// A dialog item's title: its label, or "<format> 品質" for a quality.
wxString DialogTitle(const EncoderSetting& setting, const char* formatLabel) {
    // A palette's menuLabel already names its check item, so its dialog item takes the separate
    // dialogLabel.
    if (setting.menu == MenuItem::Palette) return U8(setting.dialogLabel);
    return setting.menuLabel ? U8(setting.menuLabel) : U8(formatLabel) + U8(" 品質");
}

// The formats whose settings the window offers, in the order of their
// groups and, within one, of their output indices.
std::vector<const mivora::FormatRow*> FormatsInMenuOrder() {
    // Only formats with at least one item in a menu are kept, so a format with none gets no
    // separator.
    std::vector<const mivora::FormatRow*> formats;
    for (const mivora::FormatRow* row : mivora::OutputFormats())
        if (std::any_of(row->encoderSettings.begin(), row->encoderSettings.end(),
                        [](const EncoderSetting& s) { return s.menu != MenuItem::None; }))
            formats.push_back(row);
    // A negative menuGroup counts as 1 << 20, so ungrouped formats sort after every group below
    // that value. For example, groups 2, -1 and 0 sort as 0, 2, -1.
    const auto group = [](const mivora::FormatRow* row) {
        return row->menuGroup < 0 ? 1 << 20 : row->menuGroup;
    };
    // The sort is stable, so rows that tie on group, menuOrder and outputIndex keep the order
    // OutputFormats gives them.
    std::stable_sort(formats.begin(), formats.end(),
                     [&](const mivora::FormatRow* a, const mivora::FormatRow* b) {
                         if (group(a) != group(b)) return group(a) < group(b);
                         if (a->menuOrder != b->menuOrder) return a->menuOrder < b->menuOrder;
                         return a->outputIndex < b->outputIndex;
                     });
    return formats;
}

}  // namespace

OutputMenu::OutputMenu(wxWindow* frame, wxMenu* menu, wxMenu* files)
    : m_frame(frame) {
    // The format items are made first, so their identifiers are handed out from the start of
    // kFormatCommands in menu order.
    AppendFormatItems(menu);
    files->Append(ID_MENU_MAX_SIZE, U8("ファイルサイズの上限..."));
    files->Append(ID_MENU_MIN_QUALITY, U8("上限での最低品質..."));
    files->Append(ID_MENU_DPI, U8("解像度 (dpi)..."));
    // The menu is handed to AppendSubMenu, which gives ownership to `files`. The three radio items
    // form one group, so checking one unchecks the others.
    m_datesMenu = new wxMenu();
    m_datesMenu->AppendRadioItem(ID_MENU_DATES_WRITTEN, U8("保存した日時"));
    m_datesMenu->AppendRadioItem(ID_MENU_DATES_SOURCE, U8("元画像の更新日時"));
    m_datesMenu->AppendRadioItem(ID_MENU_DATES_TAKEN, U8("撮影日時 (なければ元画像の更新日時)"));
    files->AppendSubMenu(m_datesMenu, U8("出力ファイルの更新日時"));

    frame->Bind(wxEVT_MENU, &OutputMenu::OnMaxSize, this, ID_MENU_MAX_SIZE);
    frame->Bind(wxEVT_MENU, &OutputMenu::OnMinQuality, this, ID_MENU_MIN_QUALITY);
    frame->Bind(wxEVT_MENU, &OutputMenu::OnDpi, this, ID_MENU_DPI);
    // One binding covers the whole block, including identifiers no item took. OnFormatItem skips
    // any identifier that is not in m_items.
    frame->Bind(wxEVT_MENU, &OutputMenu::OnFormatItem, this, mivora::app::kFormatCommands.first,
                mivora::app::kFormatCommands.Last());
}

OutputMenu::~OutputMenu() {
    // The same arguments as in the constructor must be given, or the frame would keep calling into
    // this destroyed handler.
    m_frame->Unbind(wxEVT_MENU, &OutputMenu::OnMaxSize, this, ID_MENU_MAX_SIZE);
    m_frame->Unbind(wxEVT_MENU, &OutputMenu::OnMinQuality, this, ID_MENU_MIN_QUALITY);
    m_frame->Unbind(wxEVT_MENU, &OutputMenu::OnDpi, this, ID_MENU_DPI);
    m_frame->Unbind(wxEVT_MENU, &OutputMenu::OnFormatItem, this,
                    mivora::app::kFormatCommands.first, mivora::app::kFormatCommands.Last());
}

void OutputMenu::AppendFormatItems(wxMenu* menu) {
    // Identifiers are consecutive from the block's first. Past the block, take fails its check and
    // returns wxID_NONE instead of a number that belongs to the presets.
    int next = mivora::app::kFormatCommands.first;
    const auto take = [&]() -> int {
        // More items than the block holds would take the presets' numbers.
        wxCHECK_MSG(mivora::app::kFormatCommands.Holds(next), wxID_NONE,
                    "the formats' items outgrow their block of identifiers");
        return next++;
    };
    int lastGroup = 0;
    bool first = true;
    for (const mivora::FormatRow* format : FormatsInMenuOrder()) {
        // A separator goes only between formats whose menuGroup differs, and never before the
        // first format.
        if (!first && format->menuGroup != lastGroup) menu->AppendSeparator();
        first = false;
        lastGroup = format->menuGroup;
        // A submenu of the format's, made at its first item.
        wxMenu* submenu = nullptr;
        // The submenu is reset for each format. Consecutive settings with an equal label (compared
        // with strcmp) share one submenu, and a new label opens another. A separatorBefore on a
        // submenu's first item is not drawn.
        const char* submenuLabel = nullptr;
        for (const EncoderSetting& setting : format->encoderSettings) {
            if (setting.menu == MenuItem::None) continue;
            wxMenu* into = menu;
            if (setting.submenu) {
                if (!submenu || std::strcmp(submenuLabel, setting.submenu) != 0) {
                    submenu = new wxMenu();
                    submenuLabel = setting.submenu;
                    menu->AppendSubMenu(submenu, U8(setting.submenu));
                } else if (setting.separatorBefore) {
                    submenu->AppendSeparator();
                }
                into = submenu;
            } else if (setting.separatorBefore) {
                menu->AppendSeparator();
            }
            // The entry keeps a pointer to the declaration inside the row, so the row's settings
            // must outlive this menu. inSubmenu is true whenever the item did not go into `menu`
            // itself.
            const auto add = [&](long value, bool dialog) {
                m_items.push_back(
                    {&setting, format->label, take(), value, dialog, into, into != menu});
                return m_items.back().id;
            };
            switch (setting.menu) {
                case MenuItem::Dialog:
                    // Dialog items carry the value -1, because only radio items use `value`.
                    into->Append(add(-1, true), DialogTitle(setting, format->label) + "...");
                    break;
                case MenuItem::Check:
                    into->AppendCheckItem(add(-1, false), U8(setting.menuLabel));
                    break;
                case MenuItem::Radio: {
                    std::vector<const mivora::EncoderName*> names;
                    for (const mivora::EncoderName& name : setting.names) names.push_back(&name);
                    // Radio items follow menuOrder, and names that tie keep their declaration
                    // order. Each item stores the encoder value it stands for.
                    std::stable_sort(names.begin(), names.end(), [](const auto* a, const auto* b) {
                        return a->menuOrder < b->menuOrder;
                    });
                    for (const mivora::EncoderName* name : names)
                        into->AppendRadioItem(add(name->value, false), U8(name->label));
                    break;
                }
                // A palette gets two entries for one member: a check item that turns it on, then a
                // dialog item for its number. m_values is seeded with dialogStart so the dialog
                // has a number before the user ever sets one.
                case MenuItem::Palette:
                    into->AppendCheckItem(add(-1, false), U8(setting.menuLabel));
                    into->Append(add(-1, true), DialogTitle(setting, format->label) + "...");
                    m_values.Set(setting.member, setting.dialogStart);
                    break;
                case MenuItem::None:
                    break;
            }
        }
    }
}

// Returns the first entry in creation order that matches `member`. Radio entries must also match
// `value`, and palette entries must match `dialog`. For any other kind, the member alone decides.
// For example, Find(member, -1, false) on a palette gives its check item.
const OutputMenu::FormatItem* OutputMenu::Find(const char* member, long value,
                                               bool dialog) const {
    for (const FormatItem& item : m_items) {
        if (std::strcmp(item.setting->member, member) != 0) continue;
        if (item.setting->menu == MenuItem::Radio ? item.value == value
            : item.setting->menu == MenuItem::Palette ? item.dialog == dialog
                                                      : true)
            return &item;
    }
    return nullptr;
}

int OutputMenu::ItemOf(const char* member, long value, bool dialog) const {
    const FormatItem* item = Find(member, value, dialog);
    return item ? item->id : wxID_NONE;
}

wxMenu* OutputMenu::SubmenuOf(const char* member) const {
    // Only the member's first entry is consulted, which assumes all its items share one menu.
    for (const FormatItem& item : m_items)
        if (std::strcmp(item.setting->member, member) == 0)
            return item.inSubmenu ? item.menu : nullptr;
    return nullptr;
}

long OutputMenu::Value(const char* member) const { return m_values.Get(member); }

void OutputMenu::SetValue(const char* member, long value) { m_values.Set(member, value); }

void OutputMenu::Capture(mivora::RunSettings& settings) const {
    settings.maxBytes = m_maxBytes;
    settings.minQuality = m_minQuality;
    for (const FormatItem& item : m_items) {
        const EncoderSetting& setting = *item.setting;
        // A dialog item's check state is never read, because the && stops before IsChecked.
        const bool checked = !item.dialog && item.menu->IsChecked(item.id);
        switch (setting.menu) {
            case MenuItem::Dialog:
                settings.encoders.Set(setting.member, m_values.Get(setting.member));
                break;
            case MenuItem::Check:
                settings.encoders.Set(setting.member, checked ? 1 : 0);
                break;
            case MenuItem::Radio:
                // Only the checked radio item writes, so if none of a member's items is checked,
                // the member keeps whatever `settings` already held.
                if (checked) settings.encoders.Set(setting.member, item.value);
                break;
            case MenuItem::Palette:
                // The palette's dialog entry writes nothing. The check entry writes the kept
                // number when on and defaultValue when off.
                if (!item.dialog)
                    settings.encoders.Set(setting.member, checked ? m_values.Get(setting.member)
                                                                  : setting.defaultValue);
                break;
            case MenuItem::None:
                break;
        }
    }
    settings.dpi = m_dpi;
    // keepDates is encoded as 2 for taken, 1 for source and 0 for written, and it falls to 0 when
    // neither of the first two is checked.
    settings.keepDates = m_datesMenu->IsChecked(ID_MENU_DATES_TAKEN)    ? 2
                         : m_datesMenu->IsChecked(ID_MENU_DATES_SOURCE) ? 1
                                                                        : 0;
}

void OutputMenu::Apply(const mivora::RunSettings& settings) {
    m_maxBytes = settings.maxBytes;
    m_minQuality = settings.minQuality;
    for (const FormatItem& item : m_items) {
        const EncoderSetting& setting = *item.setting;
        const long value = settings.encoders.Get(setting.member);
        switch (setting.menu) {
            case MenuItem::Dialog:
                m_values.Set(setting.member, value);
                break;
            case MenuItem::Check:
                item.menu->Check(item.id, value != 0);
                break;
            case MenuItem::Radio: {
                // A value without an item (none in range) checks the default's.
                const bool known = Find(setting.member, value, false) != nullptr;
                if (item.value == (known ? value : setting.defaultValue))
                    item.menu->Check(item.id, true);
                break;
            }
            case MenuItem::Palette:
                if (item.dialog) break;
                // The palette is on exactly when the value differs from its default. A value
                // outside low..high leaves m_values untouched.
                item.menu->Check(item.id, value != setting.defaultValue);
                // Off, the number it had is kept for when it is turned on.
                if (value >= setting.low && value <= setting.high)
                    m_values.Set(setting.member, value);
                break;
            case MenuItem::None:
                break;
        }
    }
    m_dpi = settings.dpi;
    m_datesMenu->Check(settings.keepDates == 2   ? ID_MENU_DATES_TAKEN
                       : settings.keepDates == 1 ? ID_MENU_DATES_SOURCE
                                                 : ID_MENU_DATES_WRITTEN,
                       true);
}

void OutputMenu::OnFormatItem(wxCommandEvent& event) {
    const auto found = std::find_if(m_items.begin(), m_items.end(),
                                    [&](const FormatItem& item) { return item.id == event.GetId(); });
    // A check or radio item keeps its own state, which Capture reads.
    if (found == m_items.end() || !found->dialog) {
        // Skip lets the event go on to the frame's other handlers, so the menu toggles check and
        // radio items itself.
        event.Skip();
        return;
    }
    const EncoderSetting& setting = *found->setting;
    // The dereference is unchecked, so every dialog item's member must have a row in the settings
    // schema.
    const mivora::SettingRow& row = *mivora::FindSetting(setting.member);
    const wxString title = DialogTitle(setting, found->formatLabel);
    const long value = m_values.Get(setting.member);
    // The number a dialog starts at while the value is the default.
    const long start = setting.IsQuality()                    ? setting.quality
                       : setting.menu == MenuItem::Palette    ? row.high
                                                              : setting.defaultValue;
    QualityDialog dialog(m_frame, title, setting.prompt ? U8(setting.prompt) : title + ":",
                         static_cast<int>(value), static_cast<int>(row.low),
                         static_cast<int>(row.high), static_cast<int>(start));
    // A default the user may choose (the dithering's 100) is a value like
    // the others: the dialog shows the one kept, 0 included.
    if (setting.defaultValue >= row.low && setting.defaultValue <= row.high) dialog.SetValue(value);
    // On cancel, m_values and the check items stay as they were.
    if (dialog.ShowModal() != wxID_OK) return;
    m_values.Set(setting.member, dialog.GetValue());
    // Asking for a palette's number means using it.
    if (setting.menu == MenuItem::Palette) {
        // With dialog false, Find returns the palette's check item. Checking it makes Capture
        // write the number just chosen.
        const FormatItem* check = Find(setting.member, -1, false);
        if (check) check->menu->Check(check->id, true);
    }
}

void OutputMenu::OnMaxSize(wxCommandEvent&) {
    // Asked again until it is empty (no limit) or a size, or cancelled.
    wxString text = m_maxBytes > 0 ? mivora::FormatByteSize(m_maxBytes) : wxString();
    for (;;) {
        wxTextEntryDialog dialog(
            m_frame,
            U8("出力ファイルの大きさの上限 (単位はバイト。例: 500K = 500KB = 500,000 バイト、\n"
               "500Ki = 512,000 バイト、2M = 2,000,000 バイト、2Mi = 2,097,152 バイト)。\n"
               "空欄にすると上限なし。"),
            U8("ファイルサイズの上限"), text);
        GiveFieldsTheirHeight(dialog);
        if (dialog.ShowModal() != wxID_OK) return;
        // `text` is updated before parsing, so a rejected entry reappears in the field on the next
        // prompt.
        text = dialog.GetValue().Strip(wxString::both);
        long long bytes = 0;
        if (text.empty()) {
            m_maxBytes = 0;
            return;
        }
        if (mivora::ParseByteSize(text, bytes)) {
            m_maxBytes = bytes;
            return;
        }
        wxMessageBox(wxString::Format(_("'%s' is not a file size (for example 500K, 2M, 800KB "
                                        "or 150000)"),
                                      text),
                     U8("ファイルサイズの上限"), wxOK | wxICON_ERROR, m_frame);
    }
}

void OutputMenu::OnMinQuality(wxCommandEvent&) {
    // The floor of the size limit's search, on each lossy format's scale.
    const mivora::SettingRow& row = *mivora::FindSetting("minQuality");
    QualityDialog dialog(m_frame, U8("上限での最低品質"),
                         U8("ファイルサイズの上限で下げてよい最低の品質:"), m_minQuality, row.low,
                         row.high, row.Default());
    // On cancel, the floor stays as it was.
    if (dialog.ShowModal() == wxID_OK) m_minQuality = dialog.GetValue();
}

void OutputMenu::OnDpi(wxCommandEvent&) {
    // 0 here is none written, the setting's default.
    const mivora::SettingRow& row = *mivora::FindSetting("dpi");
    // The lowest allowed number is the default, which means none written, so no value below it can
    // be entered.
    QualityDialog dialog(m_frame, U8("解像度"), U8("解像度 (dpi、0 は書かない):"), m_dpi,
                         row.Default(), row.high, row.Default());
    if (dialog.ShowModal() == wxID_OK) m_dpi = dialog.GetValue();
}

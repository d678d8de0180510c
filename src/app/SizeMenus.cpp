#include "SizeMenus.h"

#include <wx/colordlg.h>
#include <wx/window.h>

namespace mivora::app {

namespace {

wxString U8(const char* text) { return wxString::FromUTF8(text); }

// 切り抜く位置, in the order of Gravity.
const char* const kGravityLabels[] = {"中央", "上", "下", "右", "左",
                                      "右上", "左上", "右下", "左下", "自動"};
static_assert(std::size(kGravityLabels) == kLastGravity + 1);

}  // namespace

SizeMenus AppendSizeMenus(wxMenu& menu, int fitId) {
    SizeMenus menus;
    menus.rule = new wxMenu();
    menus.rule->AppendRadioItem(ID_MENU_SIZE_EXACT, U8("引き伸ばす"));
    menus.rule->AppendRadioItem(fitId, U8("縦横比を保って収める"));
    menus.rule->AppendRadioItem(ID_MENU_SIZE_FILL, U8("切り抜いて埋める"));
    menus.rule->AppendRadioItem(ID_MENU_SIZE_PAD, U8("余白で埋める"));
    menu.AppendSubMenu(menus.rule, U8("サイズ指定の方法"));
    menus.gravity = new wxMenu();
    for (std::size_t i = 0; i < std::size(kGravityLabels); ++i)
        menus.gravity->AppendRadioItem(ID_MENU_GRAVITY_FIRST + static_cast<int>(i),
                                       U8(kGravityLabels[i]));
    menu.AppendSubMenu(menus.gravity, U8("切り抜く位置"));
    menu.Append(ID_MENU_BACKGROUND, U8("背景色..."));
    menu.AppendCheckItem(ID_MENU_TRIM, U8("余白を切り取る"));
    menu.AppendCheckItem(ID_MENU_SHARPEN, U8("シャープにする"));
    return menus;
}

SizeRule MenuBoxRule(const wxMenu& menu, int fitId) {
    if (menu.IsChecked(fitId)) return SizeRule::Fit;
    if (menu.IsChecked(ID_MENU_SIZE_FILL)) return SizeRule::Fill;
    if (menu.IsChecked(ID_MENU_SIZE_PAD)) return SizeRule::Pad;
    return SizeRule::Exact;
}

Framing MenuFraming(const wxMenu& menu, const Framing& kept) {
    Framing framing;
    for (int i = 0; i <= kLastGravity; ++i)
        if (menu.IsChecked(ID_MENU_GRAVITY_FIRST + i)) framing.gravity = static_cast<Gravity>(i);
    framing.background = kept.background;
    framing.trim = menu.IsChecked(ID_MENU_TRIM) ? kept.trim : -1;
    framing.sharpen = menu.IsChecked(ID_MENU_SHARPEN) ? kept.sharpen : 0;
    return framing;
}

Framing KeptFraming(const Framing& framing) {
    Framing kept;
    kept.background = framing.background;
    kept.trim = framing.trim >= 0 ? framing.trim : kWindowTrimTolerance;
    kept.sharpen = framing.sharpen > 0 ? framing.sharpen : kWindowSharpenAmount;
    return kept;
}

void ApplySizeMenus(wxMenu& menu, int fitId, const RunSettings& settings) {
    const SizeRule rule = WindowBoxRule(settings.boxRule);
    menu.Check(rule == SizeRule::Fit    ? fitId
               : rule == SizeRule::Fill ? ID_MENU_SIZE_FILL
               : rule == SizeRule::Pad  ? ID_MENU_SIZE_PAD
                                        : ID_MENU_SIZE_EXACT,
               true);
    const int gravity = static_cast<int>(settings.framing.gravity);
    menu.Check(ID_MENU_GRAVITY_FIRST + (gravity <= kLastGravity ? gravity : 0), true);
    // Any amount turns the item on; the frame keeps the amount
    // (KeptFraming).
    menu.Check(ID_MENU_TRIM, settings.framing.trim >= 0);
    menu.Check(ID_MENU_SHARPEN, settings.framing.sharpen > 0);
}

bool ChooseBackground(wxWindow* parent, std::uint32_t& background) {
    const Rgba colour = Rgba::FromPacked(background);
    wxColourData data;
    data.SetChooseFull(true);
    data.SetChooseAlpha(true);
    data.SetColour(wxColour(colour.r, colour.g, colour.b, colour.a));
    wxColourDialog dialog(parent, &data);
    dialog.SetTitle(U8("背景色"));
    if (dialog.ShowModal() != wxID_OK) return false;
    const wxColour chosen = dialog.GetColourData().GetColour();
    background = Rgba{chosen.Red(), chosen.Green(), chosen.Blue(), chosen.Alpha()}.Packed();
    return true;
}

}  // namespace mivora::app

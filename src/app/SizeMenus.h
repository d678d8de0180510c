// The 設定 menu's items of the size rules: サイズ指定の方法 (what the
// panel's 幅 x 縦 box does), 切り抜く位置 (where a fill cuts, an aspect
// region or a pad's picture sits), 背景色... (a pad's colour), 余白を切り取る
// (trim) and シャープにする (sharpen). Built, read and set here, so that the
// frame's code holds only their calls.
#pragma once

#include <wx/menu.h>

#include "CommandIds.h"
#include "settings/RunSettings.h"

class wxWindow;

namespace mivora::app {

// The items' identifiers, from their block (CommandIds.h).
enum {
    ID_MENU_SIZE_EXACT = kSizeCommands.first,  // サイズ指定の方法: radio items
    ID_MENU_SIZE_FIT,                          // (縦横比を保って収める: ID_MENU_KEEP_ASPECT's)
    ID_MENU_SIZE_FILL,
    ID_MENU_SIZE_PAD,
    ID_MENU_GRAVITY_FIRST,  // 切り抜く位置: one radio item a gravity, in the order of Gravity
    ID_MENU_GRAVITY_LAST = ID_MENU_GRAVITY_FIRST + kLastGravity,
    ID_MENU_BACKGROUND,
    ID_MENU_TRIM,
    ID_MENU_SHARPEN,
    ID_MENU_ROTATE_BOX,  // 縦横を写真に合わせる
    ID_SIZE_COMMANDS_END
};
static_assert(Fits(kSizeCommands, ID_SIZE_COMMANDS_END));

// The trim's tolerance and the sharpening's amount that the window uses.
inline constexpr int kWindowTrimTolerance = 10;
inline constexpr int kWindowSharpenAmount = 50;

// Appends サイズ指定の方法 (its 縦横比を保って収める is `fitId`), 切り抜く位置,
// 背景色..., 余白を切り取る and シャープにする to `menu`; returns the two
// submenus.
struct SizeMenus {
    wxMenu* rule = nullptr;     // サイズ指定の方法
    wxMenu* gravity = nullptr;  // 切り抜く位置
};
SizeMenus AppendSizeMenus(wxMenu& menu, int fitId);

// The rule the box stands for, as the menu says.
SizeRule MenuBoxRule(const wxMenu& menu, int fitId);
// The framing the menu says, with `kept`'s background (0xRRGGBBAA) and,
// when their items are on, its trim tolerance and sharpening amount.
Framing MenuFraming(const wxMenu& menu, const Framing& kept);
// What of `framing` the window keeps beside its menu: the background, and
// the trim's and the sharpening's amounts (the window's own when off).
Framing KeptFraming(const Framing& framing);
// Puts `settings`' box rule and framing into the menu.
void ApplySizeMenus(wxMenu& menu, int fitId, const RunSettings& settings);

// The background colour dialog: `background` as its start, the chosen
// colour (with its opacity) back when it is confirmed.
bool ChooseBackground(wxWindow* parent, std::uint32_t& background);

}  // namespace mivora::app

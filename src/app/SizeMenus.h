// The 設定 menu's items of the size rules: サイズ指定の方法 (what the
// panel's 幅 x 縦 box does), 切り抜く位置 (where a fill cuts, an aspect
// region or a pad's picture sits), 背景色... (a pad's colour), 余白を切り取る
// (trim), シャープにする (sharpen) and 縦横を写真に合わせる (the box turned to
// each picture). Built, read and set here, with the background and the
// amounts they keep, so that the frame's code holds only their calls.
#pragma once

#include <cstdint>

#include <wx/event.h>
#include <wx/menu.h>

#include "CommandIds.h"
#include "settings/RunSettings.h"

class wxWindow;

namespace mivora::app {

// The items' identifiers, from their block (CommandIds.h).
enum {
    ID_MENU_SIZE_EXACT = kSizeCommands.first,  // サイズ指定の方法: radio items
    ID_MENU_SIZE_FIT,                          // (縦横比を保って収める: the frame's fitId)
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

class SizeMenus : public wxEvtHandler {
public:
    // Appends サイズ指定の方法 (its 縦横比を保って収める is `fitId`), 切り抜く位置,
    // 背景色..., 余白を切り取る and シャープにする to `menu`; 背景色..., sent to
    // `frame`, is handled here (its dialog is modal over `frame`).
    SizeMenus(wxWindow* frame, wxMenu* menu, int fitId);
    ~SizeMenus() override;
    SizeMenus(const SizeMenus&) = delete;
    SizeMenus& operator=(const SizeMenus&) = delete;

    // Appends 縦横を写真に合わせる, which comes after the frame's 拡大しない.
    void AppendRotateBox();

    // The box rule, its framing and the turned box, as the items say.
    void Capture(RunSettings& settings) const;
    // Puts `settings`' box rule, framing and turned box into the items.
    void Apply(const RunSettings& settings);

private:
    void OnBackground(wxCommandEvent&);

    wxWindow* m_frame;
    wxMenu* m_menu;
    int m_fitId;
    // The pad's background chosen with 背景色... (0xRRGGBBAA), and the
    // amounts 余白を切り取る and シャープにする use when they are on.
    Framing m_kept;
};

}  // namespace mivora::app

/*
 * Builds the size and framing items of a menu and turns them into RunSettings and back: Capture
 * reads which items are checked, and Apply checks them. A check item only says on or off. The
 * amounts behind it (trim tolerance, sharpening, background colour) are held in m_kept, which
 * Apply and the colour dialog fill and Capture reads. Only the background item has a handler of
 * its own. The caller supplies the id of the fit item, and AppendRotateBox adds the last item.
 */
#include "SizeMenus.h"

#include <wx/colordlg.h>
#include <wx/window.h>

namespace mivora::app {

namespace {

wxString U8(const char* text) { return wxString::FromUTF8(text); }

// 切り抜く位置, in the order of Gravity.
const char* const kGravityLabels[] = {"中央", "上", "下", "右", "左",
                                      "右上", "左上", "右下", "左下", "自動"};
// The labels must match Gravity's values one for one, so item ID_MENU_GRAVITY_FIRST + i stands for
// the gravity whose value is i. This also fixes kLastGravity at 9.
static_assert(std::size(kGravityLabels) == kLastGravity + 1);

// What of `framing` stays beside the items: the background, and the trim's
// and the sharpening's amounts (the window's own when off).
Framing KeptFraming(const Framing& framing) {
    Framing kept;
    kept.background = framing.background;
    // A trim of -1 means off and is replaced by the window's amount, so checking the item later
    // has an amount to use. A trim of 0 counts as an amount and is kept.
    kept.trim = framing.trim >= 0 ? framing.trim : kWindowTrimTolerance;
    kept.sharpen = framing.sharpen > 0 ? framing.sharpen : kWindowSharpenAmount;
    return kept;
}

}  // namespace

SizeMenus::SizeMenus(wxWindow* frame, wxMenu* menu, int fitId)
    : m_frame(frame), m_menu(menu), m_fitId(fitId), m_kept(KeptFraming(Framing())) {
    wxMenu* rule = new wxMenu();
    rule->AppendRadioItem(ID_MENU_SIZE_EXACT, U8("引き伸ばす"));
    rule->AppendRadioItem(fitId, U8("縦横比を保って収める"));
    rule->AppendRadioItem(ID_MENU_SIZE_FILL, U8("切り抜いて埋める"));
    rule->AppendRadioItem(ID_MENU_SIZE_PAD, U8("余白で埋める"));
    menu->AppendSubMenu(rule, U8("サイズ指定の方法"));
    wxMenu* gravity = new wxMenu();
    for (std::size_t i = 0; i < std::size(kGravityLabels); ++i)
        gravity->AppendRadioItem(ID_MENU_GRAVITY_FIRST + static_cast<int>(i),
                                 U8(kGravityLabels[i]));
    menu->AppendSubMenu(gravity, U8("切り抜く位置"));
    menu->Append(ID_MENU_BACKGROUND, U8("背景色..."));
    menu->AppendCheckItem(ID_MENU_TRIM, U8("余白を切り取る"));
    menu->AppendCheckItem(ID_MENU_SHARPEN, U8("シャープにする"));
    frame->Bind(wxEVT_MENU, &SizeMenus::OnBackground, this, ID_MENU_BACKGROUND);
}

SizeMenus::~SizeMenus() {
    m_frame->Unbind(wxEVT_MENU, &SizeMenus::OnBackground, this, ID_MENU_BACKGROUND);
}

void SizeMenus::AppendRotateBox() {
    m_menu->AppendCheckItem(ID_MENU_ROTATE_BOX, U8("縦横を写真に合わせる"));
}

void SizeMenus::Capture(RunSettings& settings) const {
    settings.boxRule = m_menu->IsChecked(m_fitId)             ? SizeRule::Fit
                       : m_menu->IsChecked(ID_MENU_SIZE_FILL) ? SizeRule::Fill
                       : m_menu->IsChecked(ID_MENU_SIZE_PAD)  ? SizeRule::Pad
                                                              : SizeRule::Exact;
    Framing framing;
    // If several gravity items were checked, the last one wins. If none is checked, the Framing
    // default stays.
    for (int i = 0; i <= kLastGravity; ++i)
        if (m_menu->IsChecked(ID_MENU_GRAVITY_FIRST + i)) framing.gravity = static_cast<Gravity>(i);
    framing.background = m_kept.background;
    // Off is written as -1 and 0, the same values that KeptFraming and Apply read as off.
    framing.trim = m_menu->IsChecked(ID_MENU_TRIM) ? m_kept.trim : -1;
    framing.sharpen = m_menu->IsChecked(ID_MENU_SHARPEN) ? m_kept.sharpen : 0;
    settings.framing = framing;
    settings.rotateBox = m_menu->IsChecked(ID_MENU_ROTATE_BOX);
}

void SizeMenus::Apply(const RunSettings& settings) {
    const SizeRule rule = WindowBoxRule(settings.boxRule);
    m_menu->Check(rule == SizeRule::Fit    ? m_fitId
                  : rule == SizeRule::Fill ? ID_MENU_SIZE_FILL
                  : rule == SizeRule::Pad  ? ID_MENU_SIZE_PAD
                                           : ID_MENU_SIZE_EXACT,
                  true);
    const int gravity = static_cast<int>(settings.framing.gravity);
    // A gravity out of range, such as 12 (above 9), checks the first item.
    m_menu->Check(ID_MENU_GRAVITY_FIRST + (gravity <= kLastGravity ? gravity : 0), true);
    // Any amount turns the item on; the amount is kept beside it.
    m_menu->Check(ID_MENU_TRIM, settings.framing.trim >= 0);
    m_menu->Check(ID_MENU_SHARPEN, settings.framing.sharpen > 0);
    // Keeps the amounts even when the items are off, so turning an item back on restores the saved
    // amount.
    m_kept = KeptFraming(settings.framing);
    m_menu->Check(ID_MENU_ROTATE_BOX, settings.rotateBox);
}

void SizeMenus::OnBackground(wxCommandEvent&) {
    // The dialog starts at the colour kept; the chosen colour (with its
    // opacity) is kept once it is confirmed.
    const Rgba colour = Rgba::FromPacked(m_kept.background);
    wxColourData data;
    data.SetChooseFull(true);
    data.SetChooseAlpha(true);
    data.SetColour(wxColour(colour.r, colour.g, colour.b, colour.a));
    wxColourDialog dialog(m_frame, &data);
    dialog.SetTitle(U8("背景色"));
    // Cancelling leaves the kept colour as it was.
    if (dialog.ShowModal() != wxID_OK) return;
    const wxColour chosen = dialog.GetColourData().GetColour();
    // The colour reaches the settings only at the next Capture.
    m_kept.background = Rgba{chosen.Red(), chosen.Green(), chosen.Blue(), chosen.Alpha()}.Packed();
}

}  // namespace mivora::app

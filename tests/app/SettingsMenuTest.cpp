// The 設定 menu's resizing settings and the settings the window remembers
// between sessions, in a real window.
#include <gtk/gtk.h>
#include <wx/choice.h>
#include <wx/file.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/textdlg.h>
#include <wx/uiaction.h>

#include "support/LogCapture.h"
#include "GtkControls.h"
#include "OutputMenu.h"
#include "QualityDialog.h"
#include "SizeMenus.h"
#include "settings/SavedSettings.h"
#include "SettingValues.h"
#include "TempDir.h"
#include "TestFrame.h"

namespace {

using mivora::test::TempDir;

// Answers the quality dialog: notes what it showed, then sets `value` and
// presses OK, or presses Cancel when `value` is 0.
class ExpectQualityDialog : public wxExpectModalBase<QualityDialog, ExpectQualityDialog> {
public:
    // Keeps a pointer to the caller's int, which must outlive the wxTEST_DIALOG call; it is
    // written on every invocation, cancelled or not.
    ExpectQualityDialog(int value, int* shown) : m_value(value), m_shown(shown) {}

protected:
    // Whatever this returns becomes the dialog's ShowModal result. The value is read before
    // anything is set, so *m_shown holds what the window offered: its stored value, or the encoder
    // default when none is stored.
    int OnInvoked(QualityDialog* dialog) const override {
        *m_shown = dialog->GetValue();
        if (m_value == 0) return wxID_CANCEL;
        dialog->SetValue(m_value);
        return wxID_OK;
    }

private:
    int m_value;
    int* m_shown;
};

// Answers the dialog with `value`, whatever it is.
class AnswerQualityDialog : public wxExpectModalBase<QualityDialog, AnswerQualityDialog> {
public:
    // Unlike ExpectQualityDialog, it has no cancel value. Answering 0 sets 0 and presses OK, which
    // is how a resolution is removed.
    explicit AnswerQualityDialog(int value) : m_value(value) {}

protected:
    int OnInvoked(QualityDialog* dialog) const override {
        dialog->SetValue(m_value);
        return wxID_OK;
    }

private:
    int m_value;
};

// Sends the menu command straight to the frame's handlers, without opening the GTK menu. Because
// the handler runs inside this call, wxTEST_DIALOG can catch any modal dialog it opens.
void SendMenu(wxFrame* frame, int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(frame);
    frame->ProcessWindowEvent(event);
}

// Every setting away from its default.
void ChangeEverything(TestFrame* frame, const wxString& folder) {
    // Every value here differs from its counterpart in ExpectDefaults, for example 33 against 50
    // for the ratio, or a temporary folder against an empty one. That way a restart shows plainly
    // whether a setting was remembered or reset.
    frame->m_outFolderText->SetValue(folder);
    frame->m_affixText->SetValue(wxString::FromUTF8("縮小_"));
    frame->m_affixPosCombo->SetSelection(1);
    frame->m_formatCombo->SetSelection(1);
    frame->m_colorCombo->SetSelection(5);
    frame->m_serialCheck->SetValue(true);
    frame->m_startSpin->SetValue(9);
    frame->m_digitsSpin->SetValue(4);
    frame->m_ratioSpin->SetValue(33);
    frame->m_widthSpin->SetValue(800);
    frame->m_heightSpin->SetValue(600);
    // Turning on the size radio turns off the ratio radio in the same group;
    // ExpectEverythingChanged checks both.
    frame->m_sizeRadio->SetValue(true);
    frame->m_settingsMenu->Check(ID_MENU_FILTER_HIGH, true);
    frame->m_settingsMenu->Check(mivora::app::ID_MENU_SIZE_PAD, true);
    frame->m_settingsMenu->Check(mivora::app::ID_MENU_GRAVITY_FIRST + 7, true);  // 右下
    // The background has no panel control, so it is set through the 背景色 dialog as a user would set
    // it.
    ChooseBackground(frame, 0x336699ff);
    frame->m_settingsMenu->Check(mivora::app::ID_MENU_TRIM, true);
    frame->m_settingsMenu->Check(mivora::app::ID_MENU_SHARPEN, true);
    frame->m_settingsMenu->Check(ID_MENU_NO_ENLARGE, true);
    frame->SetFormatValue("jpegQuality", 88);
    frame->m_settingsMenu->Check(ID_MENU_AUTO_ORIENT, false);
    frame->m_settingsMenu->Check(ID_MENU_SRGB, true);
    frame->m_settingsMenu->Check(ID_MENU_KEEP_METADATA, true);
    frame->m_settingsMenu->Check(ID_MENU_ALLOW_DAMAGED, true);
    frame->m_settingsMenu->Check(ID_MENU_ANIMATED, true);
}

// Checks the exact values that ChangeEverything set, control by control, in the same order.
void ExpectEverythingChanged(TestFrame* frame, const wxString& folder) {
    EXPECT_EQ(folder, frame->m_outFolderText->GetValue());
    EXPECT_EQ(wxString::FromUTF8("縮小_"), frame->m_affixText->GetValue());
    EXPECT_EQ(1, frame->m_affixPosCombo->GetSelection());
    EXPECT_EQ(1, frame->m_formatCombo->GetSelection());
    EXPECT_EQ(5, frame->m_colorCombo->GetSelection());
    EXPECT_TRUE(frame->m_serialCheck->GetValue());
    EXPECT_EQ(9, frame->m_startSpin->GetValue());
    EXPECT_EQ(4, frame->m_digitsSpin->GetValue());
    EXPECT_EQ(33, frame->m_ratioSpin->GetValue());
    EXPECT_EQ(800, frame->m_widthSpin->GetValue());
    EXPECT_EQ(600, frame->m_heightSpin->GetValue());
    EXPECT_TRUE(frame->m_sizeRadio->GetValue());
    EXPECT_FALSE(frame->m_ratioRadio->GetValue());
    EXPECT_TRUE(frame->m_settingsMenu->IsChecked(ID_MENU_FILTER_HIGH));
    EXPECT_TRUE(frame->m_settingsMenu->IsChecked(mivora::app::ID_MENU_SIZE_PAD));
    EXPECT_TRUE(frame->m_settingsMenu->IsChecked(mivora::app::ID_MENU_GRAVITY_FIRST + 7));
    // There is no control to read the background from, so it is read back through the settings the
    // window would hand to a batch.
    EXPECT_EQ(0x336699ffu, frame->CaptureRunSettings().framing.background);
    EXPECT_TRUE(frame->m_settingsMenu->IsChecked(mivora::app::ID_MENU_TRIM));
    EXPECT_TRUE(frame->m_settingsMenu->IsChecked(mivora::app::ID_MENU_SHARPEN));
    EXPECT_TRUE(frame->m_settingsMenu->IsChecked(ID_MENU_NO_ENLARGE));
    EXPECT_EQ(88, frame->FormatValue("jpegQuality"));
    EXPECT_FALSE(frame->m_settingsMenu->IsChecked(ID_MENU_AUTO_ORIENT));
    EXPECT_TRUE(frame->m_settingsMenu->IsChecked(ID_MENU_SRGB));
    EXPECT_TRUE(frame->m_settingsMenu->IsChecked(ID_MENU_KEEP_METADATA));
    EXPECT_TRUE(frame->m_settingsMenu->IsChecked(ID_MENU_ALLOW_DAMAGED));
    EXPECT_TRUE(frame->m_settingsMenu->IsChecked(ID_MENU_ANIMATED));
}

// What a new window shows: the panel's and the menu's defaults.
void ExpectDefaults(TestFrame* frame) {
    // These values must match what a new TestFrame shows. NothingIsKeptUnlessAsked depends on
    // that, as does the reset check after 初期設定に戻す.
    EXPECT_EQ("", frame->m_outFolderText->GetValue());
    EXPECT_EQ("s_", frame->m_affixText->GetValue());
    EXPECT_EQ(0, frame->m_affixPosCombo->GetSelection());
    EXPECT_EQ(0, frame->m_formatCombo->GetSelection());
    EXPECT_EQ(0, frame->m_colorCombo->GetSelection());
    EXPECT_FALSE(frame->m_serialCheck->GetValue());
    EXPECT_EQ(1, frame->m_startSpin->GetValue());
    EXPECT_EQ(2, frame->m_digitsSpin->GetValue());
    EXPECT_EQ(50, frame->m_ratioSpin->GetValue());
    EXPECT_EQ(100, frame->m_widthSpin->GetValue());
    EXPECT_EQ(100, frame->m_heightSpin->GetValue());
    EXPECT_TRUE(frame->m_ratioRadio->GetValue());
    EXPECT_TRUE(frame->m_settingsMenu->IsChecked(ID_MENU_FILTER_NEAREST));
    EXPECT_TRUE(frame->m_settingsMenu->IsChecked(mivora::app::ID_MENU_SIZE_EXACT));
    EXPECT_TRUE(frame->m_settingsMenu->IsChecked(mivora::app::ID_MENU_GRAVITY_FIRST));
    EXPECT_EQ(0xffffffffu, frame->CaptureRunSettings().framing.background);
    EXPECT_FALSE(frame->m_settingsMenu->IsChecked(mivora::app::ID_MENU_TRIM));
    EXPECT_FALSE(frame->m_settingsMenu->IsChecked(mivora::app::ID_MENU_SHARPEN));
    EXPECT_FALSE(frame->m_settingsMenu->IsChecked(ID_MENU_NO_ENLARGE));
    // 0 means no JPEG quality is stored. The quality dialog then offers the encoder's default, 75,
    // as the quality test shows.
    EXPECT_EQ(0, frame->FormatValue("jpegQuality"));
    EXPECT_TRUE(frame->m_settingsMenu->IsChecked(ID_MENU_AUTO_ORIENT));
    EXPECT_FALSE(frame->m_settingsMenu->IsChecked(ID_MENU_SRGB));
    EXPECT_FALSE(frame->m_settingsMenu->IsChecked(ID_MENU_KEEP_METADATA));
    EXPECT_FALSE(frame->m_settingsMenu->IsChecked(ID_MENU_ALLOW_DAMAGED));
    EXPECT_FALSE(frame->m_settingsMenu->IsChecked(ID_MENU_ANIMATED));
}

class SettingsMenuTest : public FrameTest {
protected:
    // Closes the window as a user does and opens a new one.
    void Restart() {
        // Close(true) forces the close, so no handler can veto it. The frame then goes through the
        // same close path a user's click would take.
        frame->Close(true);
        // TestFrame's destructor clears s_live, so this waits until the old frame is really
        // deleted. Waiting first keeps two frames from ever existing at once.
        ASSERT_TRUE(guitest::WaitFor([] { return TestFrame::s_live == nullptr; }));
        frame = new TestFrame();
        frame->Show(true);
        guitest::WaitFor([this] { return frame->IsShownOnScreen(); });
    }
};

TEST_F(SettingsMenuTest, TheMenuSettingsReachTheBatch) {
    frame->m_settingsMenu->Check(ID_MENU_FILTER_HIGH, true);
    frame->m_settingsMenu->Check(ID_MENU_KEEP_ASPECT, true);
    frame->m_settingsMenu->Check(ID_MENU_NO_ENLARGE, true);
    frame->SetFormatValue("jpegQuality", 60);
    // Checks the WebP lossless item looked up by its member name in the format table, not by a
    // fixed identifier.
    frame->m_settingsMenu->Check(frame->FormatItem("webpLossless"), true);
    int shown = -1;
    // The same `shown` is reused for the AVIF dialog. It is overwritten each time, so each EXPECT
    // reads only the latest dialog.
    wxTEST_DIALOG(SendMenu(frame, frame->FormatItem("webpQuality")), ExpectQualityDialog(40, &shown));
    EXPECT_EQ(75, shown) << "libwebp's default, when none is set";
    wxTEST_DIALOG(SendMenu(frame, frame->FormatItem("avifQuality")), ExpectQualityDialog(30, &shown));
    EXPECT_EQ(50, shown) << "libheif's default, when none is set";
    const mivora::RunSettings settings = frame->CaptureRunSettings();
    EXPECT_EQ(mivora::ResizeFilter::High, settings.filter);
    // The item KEEP_ASPECT maps to the Fit box rule.
    EXPECT_EQ(mivora::SizeRule::Fit, settings.boxRule);
    EXPECT_TRUE(settings.noEnlarge);
    EXPECT_EQ(60, settings.encoders.Get("jpegQuality"));
    EXPECT_EQ(40, settings.encoders.Get("webpQuality"));
    EXPECT_TRUE(settings.encoders.Get("webpLossless"));
    EXPECT_EQ(30, settings.encoders.Get("avifQuality"));
    // The filters are radio items, so checking Nearest unchecks High. The next capture must then
    // follow the change.
    frame->m_settingsMenu->Check(ID_MENU_FILTER_NEAREST, true);
    EXPECT_EQ(mivora::ResizeFilter::Nearest, frame->CaptureRunSettings().filter);
}

TEST_F(SettingsMenuTest, TheSizeItemsGiveTheRuleAndItsFraming) {
    using namespace mivora::app;
    // Pairs each size item with the box rule it must produce. Checking the items in turn also
    // shows that they exclude one another.
    const struct {
        int id;
        mivora::SizeRule rule;
    } rules[] = {{ID_MENU_SIZE_EXACT, mivora::SizeRule::Exact},
                 {ID_MENU_KEEP_ASPECT, mivora::SizeRule::Fit},
                 {ID_MENU_SIZE_FILL, mivora::SizeRule::Fill},
                 {ID_MENU_SIZE_PAD, mivora::SizeRule::Pad}};
    for (const auto& r : rules) {
        frame->m_settingsMenu->Check(r.id, true);
        EXPECT_EQ(r.rule, frame->CaptureRunSettings().boxRule);
        // The ratio stays the rule in force until サイズ指定 is on.
        EXPECT_EQ(mivora::SizeRule::Ratio, frame->CaptureRunSettings().sizeRule);
    }
    // Once サイズ指定 is chosen, sizeRule takes the box rule last checked in the loop: Pad.
    frame->m_sizeRadio->SetValue(true);
    EXPECT_EQ(mivora::SizeRule::Pad, frame->CaptureRunSettings().sizeRule);
    // 切り抜く位置: one item a gravity, 自動 the attention.
    wxMenu* gravityMenu = nullptr;
    // FindItem fills gravityMenu with the submenu that holds the first gravity item, so the checks
    // below look at that submenu alone.
    ASSERT_TRUE(frame->m_settingsMenu->FindItem(ID_MENU_GRAVITY_FIRST, &gravityMenu));
    ASSERT_EQ(10u, gravityMenu->GetMenuItemCount());
    EXPECT_EQ(wxString::FromUTF8("自動"),
              gravityMenu->FindItemByPosition(9)->GetItemLabelText());
    // The check assumes the gravity ids run consecutively in menu order, so FIRST + 9 is the item
    // at position 9, 自動.
    frame->m_settingsMenu->Check(ID_MENU_GRAVITY_FIRST + 9, true);
    frame->m_settingsMenu->Check(ID_MENU_TRIM, true);
    frame->m_settingsMenu->Check(ID_MENU_SHARPEN, true);
    // An alpha of 00 shows that the background keeps its alpha byte, not only its colour.
    ChooseBackground(frame, 0x0a141e00u);
    const mivora::Framing framing = frame->CaptureRunSettings().framing;
    EXPECT_EQ(mivora::Gravity::Attention, framing.gravity);
    // Trim and sharpen are plain check items; the window turns them into these fixed window
    // constants.
    EXPECT_EQ(kWindowTrimTolerance, framing.trim);
    EXPECT_EQ(kWindowSharpenAmount, framing.sharpen);
    EXPECT_EQ(0x0a141e00u, framing.background);
}

TEST_F(SettingsMenuTest, TheQualityDialogShowsTheDefaultAndKeepsOnlyWhatIsAccepted) {
    int shown = -1;
    // The first dialog shows 75 because nothing is stored yet. Answering 90 stores it, so the next
    // dialog opens at 90.
    wxTEST_DIALOG(SendMenu(frame, frame->FormatItem("jpegQuality")), ExpectQualityDialog(90, &shown));
    EXPECT_EQ(75, shown) << "the encoder's default, when none is set";
    EXPECT_EQ(90, frame->FormatValue("jpegQuality"));
    // 0 makes the helper press Cancel. The value stays 90.
    wxTEST_DIALOG(SendMenu(frame, frame->FormatItem("jpegQuality")), ExpectQualityDialog(0, &shown));
    EXPECT_EQ(90, shown);
    EXPECT_EQ(90, frame->FormatValue("jpegQuality")) << "Cancel keeps the quality";
    // As it looks (the window's own dialog, shown without its modal loop),
    // and its spin control stays in 1-100.
    QualityDialog dialog(frame, wxString::FromUTF8("JPEG 品質"), wxString::FromUTF8("JPEG 品質:"),
                         0, 1, 100, 75);
    dialog.Show();
    ASSERT_TRUE(guitest::WaitFor([&] { return dialog.IsShownOnScreen(); }));
    // Gives GTK time to draw before the capture, so the screenshot shows the finished dialog.
    guitest::Pump(100);
    // wxPATH_MKDIR_FULL creates any missing parent folders. Failure is not checked here; a missing
    // folder would show as the screenshot failing to save.
    wxFileName::Mkdir(MIVORA_SCREENSHOT_DIR, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    EXPECT_TRUE(guitest::SaveScreenshot(&dialog, wxString(MIVORA_SCREENSHOT_DIR) +
                                                     "/jpeg-quality-dialog.png"));
    // The spin control's range is 1-100, so 500 is clamped to 100.
    dialog.SetValue(500);
    EXPECT_EQ(100, dialog.GetValue());
    dialog.Hide();
}

// Answers the size limit's text dialog with each of `answers` in turn (an
// error box after a wrong one is confirmed), or cancels after them.
class ExpectSizeDialog : public wxExpectModalBase<wxTextEntryDialog, ExpectSizeDialog> {
public:
    // `shown` receives the text the dialog opened with. With `cancel` set, `answer` is ignored.
    ExpectSizeDialog(const wxString& answer, wxString* shown, bool cancel = false)
        : m_answer(answer), m_shown(shown), m_cancel(cancel) {}

protected:
    int OnInvoked(wxTextEntryDialog* dialog) const override {
        *m_shown = dialog->GetValue();
        // Cancel returns before any text is set, so the dialog's prefilled text stays untouched.
        if (m_cancel) return wxID_CANCEL;
        dialog->SetValue(m_answer);
        return wxID_OK;
    }

private:
    wxString m_answer;
    wxString* m_shown;
    bool m_cancel;
};

// The output files' items: each reaches the batch, a size is read as the
// command line reads it, and a wrong one is said and asked again.
TEST_F(SettingsMenuTest, TheOutputFileItemsReachTheBatch) {
    wxMenu* menu = frame->m_settingsMenu;
    // FindItem by label searches the submenus too and returns wxNOT_FOUND when no item matches.
    // The label is streamed so a failure names the missing item.
    for (const char* label : {"ファイルサイズの上限...", "上限での最低品質...", "PNG を減色して保存",
                              "PNG の色数...", "ディザリング...", "JPEG XL 品質...",
                              "JPEG XL を可逆圧縮で保存", "解像度 (dpi)...", "縦横を写真に合わせる",
                              "Deflate (可逆)"})
        EXPECT_NE(menu->FindItem(wxString::FromUTF8(label)), wxNOT_FOUND) << label;

    wxString shown;
    // The dialog opens empty while no limit is set; "500K" then becomes 500000.
    wxTEST_DIALOG(SendMenu(frame, ID_MENU_MAX_SIZE), ExpectSizeDialog("500K", &shown));
    EXPECT_EQ("", shown) << "no limit at first";
    EXPECT_EQ(500000, frame->CaptureRunSettings().maxBytes) << "K is 1000 bytes";
    // The three expectations must come in this order: the dialog answered "lots", the error
    // message box confirmed, then the dialog shown again and cancelled. wxTEST_DIALOG fails if the
    // window opens a different sequence.
    wxTEST_DIALOG(SendMenu(frame, ID_MENU_MAX_SIZE), ExpectSizeDialog("lots", &shown),
                  wxExpectModal<wxMessageDialog>(wxID_OK), ExpectSizeDialog("", &shown, true));
    EXPECT_EQ("lots", shown) << "asked again with what was typed";
    EXPECT_EQ(500000, frame->CaptureRunSettings().maxBytes) << "Cancel keeps the limit";
    // An empty answer removes the limit, so maxBytes goes back to 0. The dialog first shows
    // "500K", the limit still in force.
    wxTEST_DIALOG(SendMenu(frame, ID_MENU_MAX_SIZE), ExpectSizeDialog("", &shown));
    EXPECT_EQ("500K", shown);
    EXPECT_EQ(0, frame->CaptureRunSettings().maxBytes) << "empty: no limit";

    // `value` is shared by every quality-style dialog below and holds the last one's offered
    // value.
    int value = -1;
    // The size limit's floor, beside it.
    wxTEST_DIALOG(SendMenu(frame, ID_MENU_MIN_QUALITY), ExpectQualityDialog(70, &value));
    EXPECT_EQ(50, value) << "the floor's default";
    EXPECT_EQ(70, frame->CaptureRunSettings().minQuality);
    EXPECT_EQ(0, frame->CaptureRunSettings().encoders.Get("tiffCompression")) << "the toolkit's, none";
    // The TIFF compression items are choices that carry a value; this checks the item whose value
    // is 2.
    menu->Check(frame->FormatItem("tiffCompression", 2), true);
    EXPECT_EQ(2, frame->CaptureRunSettings().encoders.Get("tiffCompression"));
    // The third argument picks the dialog item for pngColors, not its on/off check item. The
    // dialog offers 256 while the palette is off.
    wxTEST_DIALOG(SendMenu(frame, frame->FormatItem("pngColors", -1, true)), ExpectQualityDialog(64, &value));
    EXPECT_EQ(256, value);
    wxTEST_DIALOG(SendMenu(frame, frame->FormatItem("ditherPercent")), ExpectQualityDialog(25, &value));
    EXPECT_EQ(100, value);
    wxTEST_DIALOG(SendMenu(frame, frame->FormatItem("jxlQuality")), ExpectQualityDialog(70, &value));
    EXPECT_EQ(90, value) << "libjxl's default";
    // The DPI setting reuses QualityDialog, so the same helper answers it; 350 is within its
    // range.
    wxTEST_DIALOG(SendMenu(frame, ID_MENU_DPI), ExpectQualityDialog(350, &value));
    menu->Check(frame->FormatItem("jpegProgressive"), true);
    menu->Check(frame->FormatItem("jpegPhotoTables"), true);
    menu->Check(frame->FormatItem("jpegSubsampling", 1), true);
    menu->Check(frame->FormatItem("jxlLossless"), true);
    // Checking 縦横… no; this item, ID_MENU_DATES_TAKEN, shows up as keepDates 2 in the batch
    // settings.
    menu->Check(ID_MENU_DATES_TAKEN, true);
    mivora::RunSettings settings = frame->CaptureRunSettings();
    EXPECT_EQ(64, settings.encoders.Get("pngColors")) << "asking for a count turns the palette on";
    EXPECT_EQ(25, settings.encoders.Get("ditherPercent"));
    EXPECT_EQ(70, settings.encoders.Get("jxlQuality"));
    EXPECT_EQ(350, settings.dpi);
    EXPECT_TRUE(settings.encoders.Get("jpegProgressive"));
    EXPECT_FALSE(settings.encoders.Get("jpegOptimize"));
    EXPECT_TRUE(settings.encoders.Get("jpegPhotoTables"));
    EXPECT_EQ(1, settings.encoders.Get("jpegSubsampling"));
    EXPECT_TRUE(settings.encoders.Get("jxlLossless"));
    EXPECT_EQ(2, settings.keepDates);
    // Unchecking the palette item gives 0 colours, even though 64 was asked for before.
    menu->Check(frame->FormatItem("pngColors"), false);
    EXPECT_EQ(0, frame->CaptureRunSettings().encoders.Get("pngColors"));

    // 初期設定に戻す puts them back.
    SendMenu(frame, ID_MENU_RESET_SETTINGS);
    settings = frame->CaptureRunSettings();
    EXPECT_EQ(0, settings.maxBytes);
    EXPECT_FALSE(settings.encoders.Get("jpegProgressive"));
    EXPECT_FALSE(settings.encoders.Get("jpegPhotoTables"));
    EXPECT_EQ(0, settings.encoders.Get("jpegSubsampling"));
    EXPECT_EQ(0, settings.dpi);
    EXPECT_EQ(0, settings.keepDates);
    EXPECT_EQ(100, settings.encoders.Get("ditherPercent"));
    EXPECT_EQ(50, settings.minQuality);
    EXPECT_EQ(0, settings.encoders.Get("tiffCompression"));
}

// 幅 and 縦 take a print unit once a resolution is set: choosing a unit
// converts the numbers in them (going back gives the same pixels), a length
// typed is a length, and the resolution removed turns them back into pixels.
// 縦横を写真に合わせる reaches the batch.
TEST_F(SettingsMenuTest, ThePrintUnitConvertsTheSizesAndTheTurnedBoxReachesTheBatch) {
    wxChoice* unit = frame->m_sizeUnitChoice;
    wxSpinCtrl* width = frame->m_widthSpin;
    wxSpinCtrl* height = frame->m_heightSpin;
    // Runs the update-UI handlers now, without waiting for idle time, so that IsEnabled reflects
    // the current resolution.
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_FALSE(unit->IsEnabled()) << "no resolution, no print unit";
    frame->m_sizeRadio->SetValue(true);
    width->SetValue(1181);
    height->SetValue(1001);
    int shown = -1;
    // The resolution is set to 300 dpi, which enables the unit choice.
    wxTEST_DIALOG(SendMenu(frame, ID_MENU_DPI), ExpectQualityDialog(300, &shown));
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_TRUE(unit->IsEnabled());
    // Worked at 300 dpi: 1181 px is 1181/300 = 3.937 in, which shows as 3.94. In centimetres that
    // is 3.937 × 2.54 = 9.9993, shown as 10.0. The height, 1001 px, is 3.337 in, 8.4755 cm (8.48)
    // and 84.755 mm (84.8).
    const struct {
        const char* unit;
        double width, height;  // as the fields show them at 300 dpi
    } cases[] = {{"cm", 10.0, 8.48}, {"mm", 100.0, 84.8}, {"in", 3.94, 3.34}, {"px", 1181, 1001},
                 {"in", 3.94, 3.34}, {"cm", 10.0, 8.48}};
    for (const auto& c : cases) {
        guitest::Choose(unit, c.unit);
        EXPECT_DOUBLE_EQ(c.width, SpinNumber(width)) << c.unit;
        EXPECT_DOUBLE_EQ(c.height, SpinNumber(height)) << c.unit;
        const mivora::RunSettings settings = frame->CaptureRunSettings();
        // The batch always receives the pixel values the displayed lengths came from. Rounding the
        // displayed numbers does not change them.
        EXPECT_EQ(1181, settings.width) << c.unit << ": the pixels it was converted from";
        EXPECT_EQ(1001, settings.height) << c.unit;
    }
    // A length typed (not yet entered) is a length at the resolution.
    gtk_entry_set_text(GTK_ENTRY(width->GetHandle()), "8.5");
    CommitTypedValue(width);
    // 8.5 cm at 300 dpi: 8.5 / 2.54 × 300 = 1003.9, rounded to 1004.
    EXPECT_EQ(1004, frame->CaptureRunSettings().width) << "8.5 cm at 300 dpi";
    guitest::Choose(unit, "mm");
    EXPECT_DOUBLE_EQ(85.0, SpinNumber(width));
    guitest::Choose(unit, "px");
    // Going back to px shows the converted 1004, while the untouched height stays at 1001.
    EXPECT_EQ(1004, width->GetValue());
    EXPECT_EQ(1001, height->GetValue());
    // Without a resolution the lengths are the pixels they were.
    guitest::Choose(unit, "in");
    // Answering 0 removes the resolution, even though inches are chosen.
    wxTEST_DIALOG(SendMenu(frame, ID_MENU_DPI), AnswerQualityDialog(0));
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_FALSE(unit->IsEnabled());
    // Without a resolution the unit returns to px, and the fields show the stored pixels rather
    // than the inches.
    EXPECT_EQ("px", unit->GetStringSelection());
    EXPECT_EQ(1004, width->GetValue());
    EXPECT_EQ(1001, height->GetValue());

    EXPECT_FALSE(frame->CaptureRunSettings().rotateBox);
    frame->m_settingsMenu->Check(mivora::app::ID_MENU_ROTATE_BOX, true);
    EXPECT_TRUE(frame->CaptureRunSettings().rotateBox);
    // Settings applied (a preset) are pixels.
    wxTEST_DIALOG(SendMenu(frame, ID_MENU_DPI), ExpectQualityDialog(300, &shown));
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    guitest::Choose(unit, "cm");
    mivora::RunSettings settings = frame->CaptureRunSettings();
    // Only the width is changed. This checks that ApplySettings resets the unit to px and writes
    // the width as pixels, not centimetres.
    settings.width = 640;
    frame->ApplySettings(settings);
    EXPECT_EQ("px", unit->GetStringSelection());
    EXPECT_EQ(640, width->GetValue());
    EXPECT_DOUBLE_EQ(640, SpinNumber(width));
    EXPECT_EQ(640, frame->CaptureRunSettings().width);
}

// The natural height of a menu's popup in the desktop's theme and fonts: what
// it needs to show every item without scroll arrows.
int NaturalHeight(const wxMenu* menu) {
    // The minimum height is asked for but not used; only the natural height counts.
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_height(menu->m_menu, &minimum, &natural);
    return natural;
}

// The items of every submenu under `menu`, at any depth.
void CollectSubMenus(const wxMenu* menu, std::vector<const wxMenuItem*>& out) {
    // Walks the tree depth-first, adding each submenu item before the items of its own submenu.
    for (const wxMenuItem* item : menu->GetMenuItems()) {
        if (!item->IsSubMenu()) continue;
        out.push_back(item);
        CollectSubMenus(item->GetSubMenu(), out);
    }
}

// 設定, opened by a click on its title as a user opens it, fits on a
// 1280 x 700 screen below a title bar and the menu bar, and so does each
// of its submenus (which the toolkit moves up to keep on the screen).
TEST_F(SettingsMenuTest, TheMenuAndItsSubmenusFitOnASmallScreen) {
    // Only the fixed screen size and title bar height are assumed here. The real screen's size
    // plays no part.
    constexpr int kScreenWidth = 1280, kScreenHeight = 700;
    constexpr int kTitleBar = 40;  // a desktop's title bar, with room to spare
    // m_owner is the menu's title item in the GTK menu bar, and the click below is aimed at its
    // centre.
    GtkWidget* title = frame->m_settingsMenu->m_owner;  // its item in the menu bar
    ASSERT_TRUE(title);
    GtkWidget* toplevel = frame->GetHandle();
    int x = 0, y = 0, originX = 0, originY = 0;
    // Translates from the title to the window, then adds the window's screen origin. For example,
    // a title at (60, 5) in a window whose origin is (100, 200) gives a click near (160 + half its
    // width, 205 + half its height).
    ASSERT_TRUE(gtk_widget_translate_coordinates(title, toplevel, 0, 0, &x, &y));
    gdk_window_get_origin(gtk_widget_get_window(toplevel), &originX, &originY);
    guitest::ClickAt(wxPoint(originX + x + gtk_widget_get_allocated_width(title) / 2,
                             originY + y + gtk_widget_get_allocated_height(title) / 2));
    // The menu's GTK widget sits inside its own popup window, which is the toplevel measured here.
    GtkWidget* popup = gtk_widget_get_toplevel(frame->m_settingsMenu->m_menu);
    // Waits up to 10 seconds for the popup to be mapped. Opening a menu can be slow on a busy
    // desktop.
    ASSERT_TRUE(guitest::WaitFor([&] { return gtk_widget_get_mapped(popup); }, 10000))
        << "a click on 設定 opens it";
    guitest::Pump(100);
    int popupX = 0, popupY = 0;
    gdk_window_get_origin(gtk_widget_get_window(popup), &popupX, &popupY);
    const int height = gtk_widget_get_allocated_height(popup);
    const int width = gtk_widget_get_allocated_width(popup);
    const int natural = NaturalHeight(frame->m_settingsMenu);

    // Closed as a user closes it, so that no later case finds a menu open.
    wxUIActionSimulator().Char(WXK_ESCAPE);
    // If Escape has not closed the menu within 5 seconds, the menu bar (the title's parent shell)
    // is deactivated directly.
    if (!guitest::WaitFor([&] { return !gtk_widget_get_mapped(popup); }, 5000))
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(gtk_widget_get_parent(title)));

    EXPECT_GE(height, natural) << "shown whole, without scroll arrows";
    // This is the distance from the window's top to the popup's top. Example: below 30 and height
    // 600 give 40 + 30 + 600 = 670 ≤ 700.
    const int below = popupY - originY;  // the menu bar's bottom in the window
    EXPECT_LE(kTitleBar + below + height, kScreenHeight)
        << height << " pixels high, from " << below << " below the window's top";
    EXPECT_LE(width, kScreenWidth);
    std::vector<const wxMenuItem*> submenus;
    CollectSubMenus(frame->m_settingsMenu, submenus);
    for (const wxMenuItem* item : submenus) {
        SCOPED_TRACE(item->GetItemLabelText().utf8_str().data());
        // Submenus are measured only by their natural height against 700 − 40 = 660, because GTK
        // shifts them vertically to stay on screen.
        EXPECT_LE(NaturalHeight(item->GetSubMenu()), kScreenHeight - kTitleBar);
    }
}

// Checks or unchecks 設定を記憶する as a click on it does.
void Remember(TestFrame* frame, bool on) {
    // Check alone sends no command event, so SendMenu follows it to run the handler a click would
    // run.
    frame->m_settingsMenu->Check(ID_MENU_REMEMBER_SETTINGS, on);
    SendMenu(frame, ID_MENU_REMEMBER_SETTINGS);
}

TEST_F(SettingsMenuTest, NothingIsKeptUnlessAsked) {
    // The temporary folder is a real folder, so the folder value is one the window can keep.
    TempDir out;
    ChangeEverything(frame, out.Path());
    Restart();
    ExpectDefaults(frame);
    EXPECT_FALSE(frame->m_settingsMenu->IsChecked(ID_MENU_REMEMBER_SETTINGS));
    // Without 設定を記憶する, not even a settings file is written.
    EXPECT_FALSE(wxFileName::FileExists(mivora::SettingsFilePath()));
}

TEST_F(SettingsMenuTest, RememberedSettingsComeBackAndResetGivesTheDefaults) {
    TempDir out;
    // Remembering is turned on before the changes, so each change happens while remembering is on.
    Remember(frame, true);
    ChangeEverything(frame, out.Path());
    Restart();
    ExpectEverythingChanged(frame, out.Path());
    EXPECT_TRUE(frame->m_settingsMenu->IsChecked(ID_MENU_REMEMBER_SETTINGS));

    // Reset keeps 設定を記憶する on; only the other settings return to their defaults.
    SendMenu(frame, ID_MENU_RESET_SETTINGS);
    ExpectDefaults(frame);
    EXPECT_TRUE(frame->m_settingsMenu->IsChecked(ID_MENU_REMEMBER_SETTINGS));
    // The defaults are what the next session starts with too.
    Restart();
    ExpectDefaults(frame);

    // Turned off, the file goes at once and the next session starts afresh.
    ChangeEverything(frame, out.Path());
    // Unchecking removes the file at once, before any restart, as the next line checks.
    Remember(frame, false);
    EXPECT_FALSE(wxFileName::FileExists(mivora::SettingsFilePath()));
    Restart();
    ExpectDefaults(frame);
    EXPECT_FALSE(frame->m_settingsMenu->IsChecked(ID_MENU_REMEMBER_SETTINGS));
}

TEST_F(SettingsMenuTest, ADamagedSettingsFileGivesTheDefaultsWithoutAMessage) {
    const std::string damaged[] = {
        std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
        "[Panel]\n=5\nRatio=0\nFormat=99\nOutputFolder=/a\\nb\n[Menu\nFilter=-3\n",
        "[Panel]\nRatio=7\n[Menu]\n[Panel]\nRatio=8\n",
    };
    for (const std::string& bytes : damaged) {
        // The frame is destroyed before the file is written, so the old frame cannot write over
        // it.
        DestroyFrame();
        const wxString path = mivora::SettingsFilePath();
        // Creates the settings folder, with any missing parents, so that wxFile can write the
        // file.
        wxFileName::Mkdir(wxFileName(path).GetPath(), 0700, wxPATH_MKDIR_FULL);
        {
            // The inner scope closes the file before the new frame reads it.
            wxFile file(path, wxFile::write);
            file.Write(bytes.data(), bytes.size());
        }
        wxArrayString log;
        {
            // Only messages logged while the frame is built and shown are captured; the capture
            // ends with this scope.
            mivora::LogCapture capture(log);
            frame = new TestFrame();
            frame->Show(true);
            guitest::WaitFor([this] { return frame->IsShownOnScreen(); });
        }
        EXPECT_TRUE(log.empty()) << log[0];
        ExpectDefaults(frame);
        // Still remembered: the next save replaces the damaged file.
        EXPECT_TRUE(frame->m_settingsMenu->IsChecked(ID_MENU_REMEMBER_SETTINGS));
    }
}

// Every setting the window remembers has its control: what ApplySettings
// puts into the panel and the menu, CaptureRunSettings reads back.
TEST_F(SettingsMenuTest, EveryRememberedSettingHasItsControl) {
    // FarSettings gives every setting a value away from its default, and High is used so the
    // filter stays one the menu offers.
    mivora::RunSettings far = mivora::test::FarSettings();
    // The menu offers two of the filters; texts are one line of a field.
    far.filter = mivora::ResizeFilter::High;
    // Rows with no key are put back to their defaults, and text rows get the default settings'
    // text. Only the keyed rows then carry far values, so only those have a control that must hold
    // them.
    for (const mivora::SettingRow& row : mivora::AllSettings()) {
        if (!row.key) {
            if (row.set) row.set(far, row.Default());
            if (row.text) far.*(row.text) = mivora::TextValue(row, mivora::RunSettings());
        }
    }
    // Everything goes in through ApplySettings and comes back out through CaptureRunSettings. A
    // keyed setting with no control, or a control that is not read back, shows up as a mismatch
    // named by row.member.
    frame->ApplySettings(far);
    const mivora::RunSettings captured = frame->CaptureRunSettings();
    for (const mivora::SettingRow& row : mivora::AllSettings()) {
        if (!row.key) continue;
        if (row.text)
            EXPECT_EQ(mivora::TextValue(row, far), mivora::TextValue(row, captured)) << row.member;
        else
            EXPECT_EQ(row.get(far), row.get(captured)) << row.member;
    }
}

}  // namespace

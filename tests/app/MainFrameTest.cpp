// The main window, its menus, toolbar, settings panel and source list,
// driven in a real window.
#include <cstdlib>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include <wx/dirdlg.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/toolbar.h>

#include "DnDFiles.h"
#include "GtkControls.h"
#include "TempDir.h"
#include "TestHelpers.h"
#include "TestFrame.h"

namespace {

using mivora::test::TempDir;

// wxString::FromUTF8 decodes the bytes as UTF-8 whatever the current locale is, so the non-ASCII
// expected labels below compare equal to the text the window holds.
wxString U8(const char* text) { return wxString::FromUTF8(text); }

// Answers the error box and checks what it says and how it looks.
class ExpectErrorBox : public wxExpectModalBase<wxMessageDialog, ExpectErrorBox> {
public:
    // The message must match the box's text exactly, character for character.
    explicit ExpectErrorBox(const wxString& message) : m_message(message) {}

protected:
    // wxTEST_DIALOG calls this in place of the box's modal loop, and the value returned is what
    // ShowModal gives back to the code under test. The style checks use a bit test, so other style
    // flags may be set alongside the icon and OK flags.
    int OnInvoked(wxMessageDialog* dialog) const override {
        EXPECT_EQ(m_message, dialog->GetMessage());
        EXPECT_EQ(U8("エラー"), dialog->GetTitle());
        EXPECT_TRUE(dialog->GetMessageDialogStyle() & wxICON_INFORMATION);
        EXPECT_TRUE(dialog->GetMessageDialogStyle() & wxOK);
        return wxID_OK;
    }

private:
    wxString m_message;
};

// Answers the folder chooser with `path`, or cancels it when `path` is empty;
// checks the folder it opens at.
class ExpectDirDialog : public wxExpectModalBase<wxDirDialog, ExpectDirDialog> {
public:
    // An empty `path` makes the chooser answer Cancel. An empty `start` skips the check of the
    // folder it opens at.
    ExpectDirDialog(const wxString& path, const wxString& start) : m_path(path), m_start(start) {}

protected:
    int OnInvoked(wxDirDialog* dialog) const override {
        EXPECT_EQ("Choose input directory", dialog->GetMessage());
        // WaitFor's result is ignored here. If the chooser never reports a folder within 3 s,
        // `shown` stays empty and the EXPECT_EQ below reports the mismatch.
        if (!m_start.empty()) {
            // GTK's chooser reports its folder once it has loaded it.
            wxString shown;
            guitest::WaitFor([&] {
                // The call returns a newly allocated string, or null while the folder is still
                // loading. It is freed on every poll; g_free does nothing with null.
                gchar* folder =
                    gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog->GetHandle()));
                shown = folder ? wxString::FromUTF8(folder) : wxString();
                g_free(folder);
                return !shown.empty();
            }, 3000);
            EXPECT_EQ(m_start, shown);
        }
        // The chooser must only accept folders that already exist.
        EXPECT_TRUE(dialog->HasFlag(wxDD_DIR_MUST_EXIST));
        if (m_path.empty()) return wxID_CANCEL;
        // GTK's chooser reports its choice only from its own accept callback,
        // which a dialog that is never shown does not run; set the answer the
        // toolkit would have stored there.
        dialog->wxDirDialogBase::SetPath(m_path);
        // This is reached only with a non-empty `m_path`, so OK always comes with a path set.
        return wxID_OK;
    }

private:
    wxString m_path, m_start;
};

// Answers the open-file dialog with `paths` (several at once), or cancels it
// when there are none; checks its filters and the folder it opens in.
class ExpectOpenDialog : public wxExpectModalBase<wxFileDialog, ExpectOpenDialog> {
public:
    // `folder` defaults to empty, and the check below then expects the dialog to have been given
    // no starting directory at all.
    explicit ExpectOpenDialog(std::vector<wxString> paths, wxString folder = wxString())
        : m_paths(std::move(paths)), m_folder(std::move(folder)) {}

protected:
    int OnInvoked(wxFileDialog* dialog) const override {
        EXPECT_EQ("Open Image file", dialog->GetMessage());
        // Every format first, then the three of old, in both cases.
        const wxArrayString filters = wxSplit(dialog->GetWildcard(), '|', '\0');
        EXPECT_EQ(8u, filters.size());
        // The guard keeps the fixed indexes below from running past a shorter array. The count
        // mismatch is already reported on the line above.
        if (filters.size() == 8) {
            EXPECT_EQ(U8("すべての画像"), filters[0]);
            // Each pattern only has to appear somewhere among the ';'-separated patterns of the
            // first filter. Their order and any extra patterns are not checked.
            for (const char* pattern : {"*.png", "*.PNG", "*.jpg", "*.JPG", "*.jpeg", "*.JPEG",
                                        "*.tif", "*.TIF", "*.tiff", "*.TIFF", "*.bmp", "*.gif",
                                        "*.pcx", "*.pnm", "*.tga", "*.xpm", "*.ico", "*.cur",
                                        "*.ani", "*.iff"})
                EXPECT_NE(wxNOT_FOUND, wxSplit(filters[1], ';').Index(pattern)) << pattern;
            EXPECT_EQ("BMP and GIF files (*.bmp;*.gif)", filters[2]);
            EXPECT_EQ("*.bmp;*.gif;*.BMP;*.GIF", filters[3]);
            EXPECT_EQ("PNG files (*.png)", filters[4]);
            EXPECT_EQ("*.png;*.PNG", filters[5]);
            EXPECT_EQ("JPG files (*.jpg)", filters[6]);
            EXPECT_EQ("*.jpg;*.jpeg;*.JPG;*.JPEG", filters[7]);
        }
        // Index 0 is the all-images filter, so the dialog opens with every format shown.
        EXPECT_EQ(0, dialog->GetFilterIndex());
        EXPECT_TRUE(dialog->HasFlag(wxFD_OPEN));
        EXPECT_TRUE(dialog->HasFlag(wxFD_FILE_MUST_EXIST));
        EXPECT_TRUE(dialog->HasFlag(wxFD_MULTIPLE));
        EXPECT_EQ(m_folder, dialog->GetDirectory());
        if (m_paths.empty()) return wxID_CANCEL;
        // The selection is read afresh on each call, because GTK's chooser updates it
        // asynchronously as it loads the folder.
        const auto selection = [dialog] {
            wxArrayString got;
            dialog->GetPaths(got);
            return got;
        };
        // One file goes through SetPath. OK is returned even if the wait times out; the test that
        // opened the dialog then finds the wrong list.
        if (m_paths.size() == 1) {
            dialog->SetPath(m_paths[0]);
            // GTK's chooser takes the path once it has read the folder.
            guitest::WaitFor([&] { return selection() == wxArrayString(1, m_paths[0]); }, 3000);
            return wxID_OK;
        }
        // Several: every file of their folder (they are alone in it), as a
        // user selects them all; GTK's chooser can once it has read it.
        auto* chooser = GTK_FILE_CHOOSER(dialog->GetHandle());
        gtk_file_chooser_set_current_folder(chooser,
                                            wxFileName(m_paths[0]).GetPath().utf8_str());
        // Only whether the returned pointer is non-null is used; the string itself is not read.
        guitest::WaitFor([&] {
            gchar* folder = gtk_file_chooser_get_current_folder(chooser);
            g_free(folder);
            return folder != nullptr;
        }, 3000);
        guitest::Pump(200);
        wxArrayString got;
        // This allows up to 60 rounds of about 50 ms, roughly 3 s. Select-all is repeated because
        // selecting before the folder's files are listed selects nothing or only some of them.
        // Only the count is compared.
        for (int attempt = 0; attempt < 60 && got.size() != m_paths.size(); ++attempt) {
            gtk_file_chooser_select_all(chooser);
            guitest::Pump(50);
            got = selection();
        }
        // On a mismatch, the paths that were selected are printed comma-joined.
        EXPECT_EQ(m_paths.size(), got.size()) << wxJoin(got, ',');
        return wxID_OK;
    }

private:
    std::vector<wxString> m_paths;
    wxString m_folder;
};

// WriteImage writes a solid (200, 40, 40) PNG, and the preview test reads that colour back from
// one pixel. A failed save ends only this helper, but gtest still records the failure on the
// running test.
void WriteImage(const wxString& path, int width, int height) {
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), 200, 40, 40);
    ASSERT_TRUE(image.SaveFile(path, wxBITMAP_TYPE_PNG));
}

// WriteText gives a file with an image name and non-image bytes, for the cases where decoding must
// fail.
void WriteText(const wxString& path) {
    wxFile file(path, wxFile::write);
    file.Write("not an image\n");
}

// Paths are added through the source list's own drop target, the same handler a drag from a file
// manager reaches.
void Drop(TestFrame* frame, const wxArrayString& paths) {
    auto* target = dynamic_cast<DnDFiles*>(frame->m_sourceList->GetDropTarget());
    ASSERT_NE(nullptr, target);
    EXPECT_TRUE(target->OnDropFiles(0, 0, paths));
}

}  // namespace

// The frame is expected to have a fixed size, so only minimize and close controls appear in its
// caption.
TEST_F(FrameTest, WindowHasTitleFixedSizeAndIsCentred) {
    EXPECT_EQ(U8("画像リサイズ専門 Mivora"), frame->GetTitle());
    // At least 700 x 420, and as large as its contents need.
    const wxSize size = frame->GetSize();
    EXPECT_GE(size.GetWidth(), 700);
    EXPECT_GE(size.GetHeight(), 420);
    // The client area must be at least the sizer's minimum, so no control is squeezed below what
    // its sizer asks for.
    const wxSize needed = frame->GetSizer()->GetMinSize();
    EXPECT_GE(frame->GetClientSize().GetWidth(), needed.GetWidth());
    EXPECT_GE(frame->GetClientSize().GetHeight(), needed.GetHeight());
    // With no resize border and no maximize box, the size checked above is the only size the
    // window ever has.
    EXPECT_FALSE(frame->HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(frame->HasFlag(wxMAXIMIZE_BOX));
    EXPECT_TRUE(frame->HasFlag(wxMINIMIZE_BOX));
    EXPECT_TRUE(frame->HasFlag(wxCLOSE_BOX));
    EXPECT_TRUE(frame->HasFlag(wxCAPTION));
    EXPECT_TRUE(frame->HasFlag(wxSYSTEM_MENU));

    // The window is centred in the display's client area, within 2 px. For example, a 1920x1050
    // area starting at y = 30 and a 700x420 window give x = 610 and y = 30 + 315 = 345.
    const wxRect screen = wxDisplay(frame).GetClientArea();
    const wxPoint pos = frame->GetPosition();
    EXPECT_NEAR(screen.x + (screen.width - size.GetWidth()) / 2, pos.x, 2);
    EXPECT_NEAR(screen.y + (screen.height - size.GetHeight()) / 2, pos.y, 2);
}

TEST_F(FrameTest, MenusHaveTheirItemsAndAccelerators) {
    // The four top-level menus, in this order: file, settings, presets, help.
    ASSERT_EQ(4u, frame->m_menuBar->GetMenuCount());
    EXPECT_EQ(U8("ファイル"), frame->m_menuBar->GetMenuLabel(0));
    EXPECT_EQ(U8("設定"), frame->m_menuBar->GetMenuLabel(1));
    EXPECT_EQ(U8("プリセット"), frame->m_menuBar->GetMenuLabel(2));
    EXPECT_EQ(U8("ヘルプ"), frame->m_menuBar->GetMenuLabel(3));

    // Each row gives an item's id, the menu expected to hold it, its label and the letter pressed
    // with Ctrl.
    struct Case {
        int id;
        wxMenu* menu;
        const char* label;
        int key;
    } const cases[] = {
        {ID_MENU_QUIT, frame->m_fileMenu, "終了", 'Q'},
        {ID_MENU_HOME, frame->m_helpMenu, "Home", 'H'},
        {ID_MENU_ABOUT, frame->m_helpMenu, "About", 'T'},
    };
    // The numeric values of these identifiers are pinned as well as their use.
    EXPECT_EQ(6001, ID_MENU_QUIT);
    EXPECT_EQ(6002, ID_MENU_HOME);
    EXPECT_EQ(6003, ID_MENU_ABOUT);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        wxMenuItem* item = c.menu->FindItem(c.id);
        ASSERT_NE(nullptr, item);
        EXPECT_EQ(U8(c.label), item->GetItemLabelText());
        EXPECT_EQ(wxITEM_NORMAL, item->GetKind());
        EXPECT_TRUE(item->GetHelp().empty());
        // GetAccel returns a new entry that the caller owns, hence the delete below. If it is
        // null, the ASSERT leaves this test before the delete.
        wxAcceleratorEntry* accel = item->GetAccel();
        ASSERT_NE(nullptr, accel);
        EXPECT_EQ(wxACCEL_CTRL, accel->GetFlags());
        EXPECT_EQ(c.key, accel->GetKeyCode());
        delete accel;
    }
    // Before 終了: フォルダを追加..., 失敗したファイルを選択, 出力先フォルダを開く,
    // 変換結果のプレビュー... and a separator.
    EXPECT_EQ(6u, frame->m_fileMenu->GetMenuItemCount());
    EXPECT_EQ(2u, frame->m_helpMenu->GetMenuItemCount());

    // 設定: a submenu a concern, then whether the settings are remembered and
    // the way back to the defaults. Each item keeps its identifier wherever
    // it sits, so the identifiers are checked with the labels.
    struct Item {
        const char* label;  // empty: a separator
        wxItemKind kind;
        int id;  // wxID_ANY: a submenu's own, not checked
        bool checked;
    };
    // The count is checked first, then each position: its kind always, its label unless it is a
    // separator, its id unless the row says wxID_ANY, and its checked state only for check items.
    // A failed ASSERT leaves the lambda only, not the test.
    const auto expectItems = [](const wxMenu* menu, const std::vector<Item>& items) {
        ASSERT_EQ(items.size(), menu->GetMenuItemCount());
        for (std::size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(items[i].label);
            // Separators and submenu entries take positions too, so the rows must list them in the
            // same order as the menu.
            const wxMenuItem* item = menu->FindItemByPosition(i);
            EXPECT_EQ(items[i].kind, item->GetKind());
            if (items[i].kind == wxITEM_SEPARATOR) continue;
            EXPECT_EQ(U8(items[i].label), item->GetItemLabelText());
            if (items[i].id != wxID_ANY) {
                EXPECT_EQ(items[i].id, item->GetId());
            }
            if (items[i].kind == wxITEM_CHECK) {
                EXPECT_EQ(items[i].checked, item->IsChecked());
            }
        }
    };
    // These single-letter kind aliases keep the item tables below on one line per item.
    constexpr wxItemKind N = wxITEM_NORMAL, C = wxITEM_CHECK, S = wxITEM_SEPARATOR;
    expectItems(frame->m_settingsMenu, {{"サイズと画質", N, wxID_ANY, false},
                                        {"出力形式の設定", N, wxID_ANY, false},
                                        {"出力ファイル", N, wxID_ANY, false},
                                        {"ファイル名", N, wxID_ANY, false},
                                        {"読み込み", N, wxID_ANY, false},
                                        {"", S, wxID_ANY, false},
                                        {"設定を記憶する", C, ID_MENU_REMEMBER_SETTINGS, false},
                                        {"初期設定に戻す", N, ID_MENU_RESET_SETTINGS, false}});
    // This returns the submenu at the given position of the settings menu, or null when that entry
    // has no submenu.
    const auto group = [this](std::size_t position) {
        return frame->m_settingsMenu->FindItemByPosition(position)->GetSubMenu();
    };
    using namespace mivora::app;
    expectItems(group(0), {{"画質", N, wxID_ANY, false},
                           {"サイズ指定の方法", N, wxID_ANY, false},
                           {"切り抜く位置", N, wxID_ANY, false},
                           {"背景色...", N, ID_MENU_BACKGROUND, false},
                           {"余白を切り取る", C, ID_MENU_TRIM, false},
                           {"シャープにする", C, ID_MENU_SHARPEN, false},
                           {"拡大しない", C, ID_MENU_NO_ENLARGE, false},
                           {"縦横を写真に合わせる", C, ID_MENU_ROTATE_BOX, false}});
    // Format items get their ids from FormatItem by key rather than from constants. "pngColors"
    // names two items: the check item, and the count item asked for with the extra arguments.
    expectItems(group(1), {{"JPEG 品質...", N, frame->FormatItem("jpegQuality"), false},
                           {"JPEG の保存方式", N, wxID_ANY, false},
                           {"", S, wxID_ANY, false},
                           {"PNG を減色して保存", C, frame->FormatItem("pngColors"), false},
                           {"PNG の色数...", N, frame->FormatItem("pngColors", -1, true), false},
                           {"ディザリング...", N, frame->FormatItem("ditherPercent"), false},
                           {"", S, wxID_ANY, false},
                           {"JPEG XL 品質...", N, frame->FormatItem("jxlQuality"), false},
                           {"JPEG XL を可逆圧縮で保存", C, frame->FormatItem("jxlLossless"), false},
                           {"TIFF の圧縮", N, wxID_ANY, false},
                           {"", S, wxID_ANY, false},
                           {"WebP 品質...", N, frame->FormatItem("webpQuality"), false},
                           {"WebP を可逆圧縮で保存", C, frame->FormatItem("webpLossless"), false},
                           {"AVIF 品質...", N, frame->FormatItem("avifQuality"), false}});
    expectItems(group(2), {{"ファイルサイズの上限...", N, ID_MENU_MAX_SIZE, false},
                           {"上限での最低品質...", N, ID_MENU_MIN_QUALITY, false},
                           {"解像度 (dpi)...", N, ID_MENU_DPI, false},
                           {"出力ファイルの更新日時", N, wxID_ANY, false},
                           {"", S, wxID_ANY, false},
                           {"色をsRGBに変換(プロファイルなし)", C, ID_MENU_SRGB, false},
                           {"メタデータ(撮影日時など)を残す", C, ID_MENU_KEEP_METADATA, false}});
    expectItems(group(3), {{"ファイル名の書式...", N, ID_MENU_NAME_TEMPLATE, false},
                           {"同名のファイルがあるとき", N, wxID_ANY, false}});
    expectItems(group(4), {{"写真の向きを自動で補正", C, ID_MENU_AUTO_ORIENT, true},
                           {"壊れたファイルも書き出す", C, ID_MENU_ALLOW_DAMAGED, false},
                           {"アニメーションを保持する", C, ID_MENU_ANIMATED, false}});
    // Pointers are compared here, so the save-method submenu must be the very object the output
    // menu keeps for "jpegProgressive".
    EXPECT_EQ(frame->m_outputMenu->SubmenuOf("jpegProgressive"), group(1)->FindItemByPosition(1)->GetSubMenu());
    EXPECT_EQ(frame->m_outputMenu->DatesMenu(), group(2)->FindItemByPosition(3)->GetSubMenu());
    constexpr wxItemKind R = wxITEM_RADIO;
    // expectItems does not look at radio states, since its `checked` field is used only for check
    // items. The default radio is therefore checked separately on the next line.
    expectItems(group(3)->FindItemByPosition(1)->GetSubMenu(),
                {{"置き換える", R, ID_MENU_CONFLICT_REPLACE, false},
                 {"変換しない(残す)", R, ID_MENU_CONFLICT_SKIP, false},
                 {"番号を付けて別名で保存", R, ID_MENU_CONFLICT_RENAME, false}});
    // IsChecked is called on the top settings menu with a submenu item's id. wxMenu finds items by
    // id inside submenus too.
    EXPECT_TRUE(frame->m_settingsMenu->IsChecked(ID_MENU_CONFLICT_REPLACE));
    // 画質 holds two radio items, standard sampling on.
    const wxMenu* qualityMenu = group(0)->FindItemByPosition(0)->GetSubMenu();
    ASSERT_TRUE(qualityMenu);
    ASSERT_EQ(2u, qualityMenu->GetMenuItemCount());
    // Within this submenu, nearest-neighbour sampling sits at position 0 and high quality at
    // position 1.
    const wxMenuItem* nearest = qualityMenu->FindItemByPosition(0);
    const wxMenuItem* high = qualityMenu->FindItemByPosition(1);
    EXPECT_EQ(U8("標準 (最近傍)"), nearest->GetItemLabelText());
    EXPECT_EQ(U8("高画質"), high->GetItemLabelText());
    EXPECT_EQ(wxITEM_RADIO, nearest->GetKind());
    EXPECT_EQ(wxITEM_RADIO, high->GetKind());
    EXPECT_TRUE(nearest->IsChecked());
    EXPECT_FALSE(high->IsChecked());
    // サイズ指定の方法: four radio items, stretching on, as the panel always did.
    const wxMenu* ruleMenu = group(0)->FindItemByPosition(1)->GetSubMenu();
    ASSERT_TRUE(ruleMenu);
    const char* const rules[] = {"引き伸ばす", "縦横比を保って収める", "切り抜いて埋める",
                                 "余白で埋める"};
    // std::size of the label array gives 4, so the submenu must hold exactly these four items.
    ASSERT_EQ(std::size(rules), ruleMenu->GetMenuItemCount());
    for (std::size_t i = 0; i < std::size(rules); ++i) {
        const wxMenuItem* item = ruleMenu->FindItemByPosition(i);
        EXPECT_EQ(U8(rules[i]), item->GetItemLabelText());
        EXPECT_EQ(wxITEM_RADIO, item->GetKind());
        // Only the first rule, stretching, starts checked.
        EXPECT_EQ(i == 0, item->IsChecked());
    }
    // Only the first gravity entry's label and its checked state are checked here.
    const wxMenu* gravityMenu = group(0)->FindItemByPosition(2)->GetSubMenu();
    ASSERT_TRUE(gravityMenu);
    EXPECT_EQ(U8("中央"), gravityMenu->FindItemByPosition(0)->GetItemLabelText());
    EXPECT_TRUE(gravityMenu->FindItemByPosition(0)->IsChecked());
}

// This walks the class's static event tables from the frame's own class up through `baseTable`.
// Each table ends at the entry whose `m_fn` is null. Handlers attached with Bind are not in these
// tables, so they are not counted. Exactly 3 means each of the three commands appears once and no
// base table repeats one.
TEST_F(FrameTest, MenuCommandsAreInTheStaticEventTable) {
    int found = 0;
    for (const wxEventTable* table = frame->GetEventTable(); table; table = table->baseTable) {
        for (const wxEventTableEntry* entry = table->entries; entry->m_fn; ++entry) {
            if (entry->m_eventType == wxEVT_MENU &&
                (entry->m_id == ID_MENU_QUIT || entry->m_id == ID_MENU_HOME ||
                 entry->m_id == ID_MENU_ABOUT))
                ++found;
        }
    }
    EXPECT_EQ(3, found);
}

TEST_F(FrameTest, ToolbarHoldsThreeBitmapButtons) {
    // The three buttons are toolbar controls rather than tool items; IsControl and GetControl
    // below depend on this.
    ASSERT_EQ(3u, frame->m_toolBar->GetToolsCount());
    wxWindow* const expected[] = {frame->m_buildButton, frame->m_cancelButton, frame->m_exitButton};
    const char* const names[] = {"変換開始", "中止", "終了"};
    for (int i = 0; i < 3; ++i) {
        // What a mouse-over and a screen reader say.
        EXPECT_EQ(U8(names[i]), expected[i]->GetToolTipText());
        // The accessible name must equal the tooltip, so a screen reader reads the same word a
        // mouse-over shows.
        EXPECT_EQ(U8(names[i]), AccessibleName(expected[i]));
        const wxToolBarToolBase* tool = frame->m_toolBar->GetToolByPos(i);
        ASSERT_TRUE(tool->IsControl());
        EXPECT_EQ(expected[i], tool->GetControl());
        // Every button has the fixed size 80x60, whatever its bitmap is.
        EXPECT_EQ(wxSize(80, 60), expected[i]->GetSize());
        EXPECT_TRUE(static_cast<wxBitmapButton*>(expected[i])->GetBitmapLabel().IsOk());
    }
}

// This is the panel as a fresh frame has it, before any user input.
TEST_F(FrameTest, PanelStartsWithItsDefaultsAndRanges) {
    EXPECT_TRUE(frame->m_outFolderText->GetValue().empty());
    EXPECT_EQ("s_", frame->m_affixText->GetValue());
    EXPECT_FALSE(frame->m_serialCheck->GetValue());
    EXPECT_TRUE(frame->m_ratioRadio->GetValue());
    EXPECT_FALSE(frame->m_sizeRadio->GetValue());
    EXPECT_EQ(0, frame->m_gauge->GetValue());
    EXPECT_EQ(100, frame->m_gauge->GetRange());
    EXPECT_EQ("V2.0.0", frame->m_version);
    // The frame holds its filter object from construction on.
    EXPECT_NE(nullptr, frame->m_filters);

    // Each row lists a combo box's strings in the order they are expected, with the first one as
    // the initial selection.
    struct Combo {
        wxComboBox* combo;
        std::vector<const char*> items;
    } const combos[] = {
        {frame->m_formatCombo, {"PNG", "JPEG", "BITMAP", "TIFF", "WebP", "AVIF", "GIF", "JPEG XL"}},
        {frame->m_colorCombo,
         {"カラー変更なし", "モノクロ(グレースケール)", "淡い色", "色反転(ネガ)", "左右反転",
          "上下反転", "右90度回転"}},
        {frame->m_affixPosCombo, {"前へ", "後へ", "無し"}},
    };
    for (const Combo& c : combos) {
        SCOPED_TRACE(c.items[0]);
        // Read-only combos accept only their listed strings, so a selection index always names one
        // of them.
        EXPECT_TRUE(c.combo->HasFlag(wxCB_READONLY));
        EXPECT_EQ(0, c.combo->GetSelection());
        EXPECT_EQ(U8(c.items[0]), c.combo->GetValue());
        ASSERT_EQ(c.items.size(), c.combo->GetCount());
        for (size_t i = 0; i < c.items.size(); ++i) EXPECT_EQ(U8(c.items[i]), c.combo->GetString(i));
    }

    // Each row gives a spin control's initial value, minimum and maximum.
    struct Spin {
        const char* name;
        wxSpinCtrl* spin;
        int value, min, max;
    } const spins[] = {
        {"start", frame->m_startSpin, 1, 1, 10000},
        {"digits", frame->m_digitsSpin, 2, 1, 10000},
        {"ratio", frame->m_ratioSpin, 50, 1, 10000},
        {"width", frame->m_widthSpin, 100, 1, 1000000},
        {"height", frame->m_heightSpin, 100, 1, 1000000},
    };
    for (const Spin& s : spins) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.value, s.spin->GetValue());
        EXPECT_EQ(s.min, s.spin->GetMin());
        EXPECT_EQ(s.max, s.spin->GetMax());
        // The window name is the toolkit's default name for a spin control, so no control has been
        // given a name of its own.
        EXPECT_EQ("wxSpinCtrl", s.spin->GetName());
        s.spin->SetValue(s.max);
        EXPECT_EQ(s.max, s.spin->GetValue());
        s.spin->SetValue(s.min - 1);  // out of range: clamped, never below the minimum
        EXPECT_GE(s.spin->GetValue(), s.min);
    }
}

// CaptureRunSettings reads the panel and the settings menu into one RunSettings value. The second
// capture shows every edited control carried over.
TEST_F(FrameTest, RunSettingsAreCapturedFromThePanel) {
    mivora::RunSettings defaults = frame->CaptureRunSettings();
    EXPECT_EQ("s_", defaults.affix);
    EXPECT_EQ(50, defaults.ratio);
    EXPECT_EQ(2, defaults.digits);
    // With the ratio radio on at start, the rule is Ratio.
    EXPECT_EQ(mivora::SizeRule::Ratio, defaults.sizeRule);
    EXPECT_TRUE(defaults.autoOrient);
    EXPECT_FALSE(defaults.srgb);
    EXPECT_FALSE(defaults.keepMetadata);

    frame->m_outFolderText->SetValue("/tmp/out");
    frame->m_affixText->SetValue("_x");
    // Combo selections are carried as plain indexes: affix position 1, format 3, colour 6.
    frame->m_affixPosCombo->SetSelection(1);
    frame->m_formatCombo->SetSelection(3);
    frame->m_colorCombo->SetSelection(6);
    frame->m_serialCheck->SetValue(true);
    frame->m_startSpin->SetValue(7);
    frame->m_digitsSpin->SetValue(4);
    frame->m_ratioSpin->SetValue(29);
    frame->m_widthSpin->SetValue(640);
    frame->m_heightSpin->SetValue(480);
    // Choosing the size radio switches the captured rule to Exact.
    frame->m_sizeRadio->SetValue(true);
    // These three check items of the settings menu feed autoOrient, srgb and keepMetadata.
    frame->m_settingsMenu->Check(ID_MENU_AUTO_ORIENT, false);
    frame->m_settingsMenu->Check(ID_MENU_SRGB, true);
    frame->m_settingsMenu->Check(ID_MENU_KEEP_METADATA, true);
    const mivora::RunSettings s = frame->CaptureRunSettings();
    EXPECT_FALSE(s.autoOrient);
    EXPECT_TRUE(s.srgb);
    EXPECT_TRUE(s.keepMetadata);
    EXPECT_EQ("/tmp/out", s.outFolder);
    EXPECT_EQ("_x", s.affix);
    EXPECT_EQ(1, s.affixPosition);
    EXPECT_EQ(3, s.formatIndex);
    EXPECT_EQ(6, s.colorIndex);
    EXPECT_TRUE(s.serial);
    EXPECT_EQ(7, s.startNumber);
    EXPECT_EQ(4, s.digits);
    EXPECT_EQ(29, s.ratio);
    EXPECT_EQ(640, s.width);
    EXPECT_EQ(480, s.height);
    EXPECT_EQ(mivora::SizeRule::Exact, s.sizeRule);
}

TEST_F(FrameTest, ScaleRadioButtonsFormOneGroup) {
    // This is a real click through the X server. The radio state is read only after WaitFor,
    // because the toolkit handles the click asynchronously.
    guitest::Click(frame->m_sizeRadio);
    ASSERT_TRUE(guitest::WaitFor([this] { return frame->m_sizeRadio->GetValue(); }));
    EXPECT_FALSE(frame->m_ratioRadio->GetValue());
    // With the size radio chosen, the call returns the rule it is passed. With the ratio radio
    // chosen, it returns Ratio whatever is passed.
    EXPECT_EQ(mivora::SizeRule::Exact, frame->CurrentSizeRule(mivora::SizeRule::Exact));

    guitest::Click(frame->m_ratioRadio);
    ASSERT_TRUE(guitest::WaitFor([this] { return frame->m_ratioRadio->GetValue(); }));
    EXPECT_FALSE(frame->m_sizeRadio->GetValue());
    EXPECT_EQ(mivora::SizeRule::Ratio, frame->CurrentSizeRule(mivora::SizeRule::Exact));
}

TEST_F(FrameTest, FolderChooserFillsTheFieldAndACancelKeepsIt) {
    mivora::test::TempDir dir, typed;
    wxCommandEvent event;
    // The handler is called directly with an empty command event. The folder chooser is given no
    // starting folder to check, and its answer fills the field.
    wxTEST_DIALOG(frame->SettingOutFolder(event), ExpectDirDialog(dir.Path(), wxString()));
    EXPECT_EQ(dir.Path(), frame->m_outFolderText->GetValue());

    // A typed folder: the chooser opens there, and a Cancel keeps it.
    frame->m_outFolderText->SetValue(typed.Path());
    wxTEST_DIALOG(frame->SettingOutFolder(event), ExpectDirDialog(wxString(), typed.Path()));
    EXPECT_EQ(typed.Path(), frame->m_outFolderText->GetValue());
    // A folder that does not exist: it opens at the one chosen last.
    frame->m_outFolderText->SetValue(typed.File("gone"));
    wxTEST_DIALOG(frame->SettingOutFolder(event), ExpectDirDialog(wxString(), dir.Path()));
    EXPECT_EQ(typed.File("gone"), frame->m_outFolderText->GetValue());
}

TEST_F(FrameTest, AddThroughTheDialogAppendsPathAndLabel) {
    mivora::test::TempDir dir;
    const wxString first = dir.File("photo one.png");
    WriteImage(first, 4, 4);

    // Camera files elsewhere, with their names in capitals.
    const wxString more = dir.MakeDir("more");
    const wxString second = dir.File(U8("more/写真.jpg"));
    const wxString third = dir.File("more/IMG_0001.JPG");
    WriteImage(second, 4, 4);
    WriteImage(third, 4, 4);

    // The first dialog expects no starting folder, because `ExpectOpenDialog`'s folder defaults to
    // empty.
    wxTEST_DIALOG(guitest::PressButton(frame->m_addButton), ExpectOpenDialog({first}));
    // Later dialogs open in the folder of the last file added.
    wxTEST_DIALOG(guitest::PressButton(frame->m_addButton), ExpectOpenDialog({}, dir.Path()));
    wxTEST_DIALOG(guitest::PressButton(frame->m_addButton),
                  ExpectOpenDialog({second, third}, dir.Path()));
    // ... and then in the folder those came from, also once the list is
    // cleared.
    wxTEST_DIALOG(guitest::PressButton(frame->m_addButton), ExpectOpenDialog({}, more));
    // The paths are copied before clearing, so they can be dropped back in below and the list
    // again holds the three added files.
    const wxArrayString added = frame->m_sourcePaths;
    guitest::PressButton(frame->m_clearButton);
    // After a clear, the dialog still opens in `more`, so clearing the list does not forget the
    // last folder.
    wxTEST_DIALOG(guitest::PressButton(frame->m_addButton), ExpectOpenDialog({}, more));
    Drop(frame, added);

    ASSERT_EQ(3u, frame->m_sourcePaths.size());
    EXPECT_EQ(first, frame->m_sourcePaths[0]);
    // Several at once, in the order the dialog gives them.
    wxArrayString both;
    both.Add(frame->m_sourcePaths[1]);
    both.Add(frame->m_sourcePaths[2]);
    // The order between the two files picked together is the chooser's, so only their membership
    // is checked.
    EXPECT_NE(wxNOT_FOUND, both.Index(second));
    EXPECT_NE(wxNOT_FOUND, both.Index(third));
    ASSERT_EQ(3u, frame->m_sourceList->GetCount());
    // The list shows only the file name, while the full path is kept in `m_sourcePaths`.
    EXPECT_EQ("photo one.png", frame->m_sourceList->GetString(0));
}

TEST_F(FrameTest, DropsAppendInOrderWithDuplicatesAndNoFiltering) {
    auto* target = dynamic_cast<DnDFiles*>(frame->m_sourceList->GetDropTarget());
    ASSERT_NE(nullptr, target);
    wxArrayString dropped;
    dropped.Add("/pics/b.png");
    dropped.Add("/pics/readme");
    dropped.Add("/pics/a.b.png");
    dropped.Add("/pics/b.png");
    dropped.Add("/pics/folder/");
    // The paths include a duplicate, a name without an extension and a path ending in '/'. All of
    // them are kept as dropped.
    EXPECT_TRUE(target->OnDropFiles(10, 10, dropped));

    EXPECT_EQ(dropped, frame->m_sourcePaths);
    // Each label is the name, a dot and the extension. "readme" has an empty extension, so it
    // shows as "readme.", and "/pics/folder/" has an empty name and extension, so it shows as ".".
    const char* const labels[] = {"b.png", "readme.", "a.b.png", "b.png", "."};
    ASSERT_EQ(5u, frame->m_sourceList->GetCount());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(labels[i], frame->m_sourceList->GetString(i)) << i;

    // A target without a list box accepts the drop and does nothing.
    wxArrayString paths;
    // A target with no list box still returns true, and it leaves the path array it was given
    // untouched.
    DnDFiles detached(nullptr, &paths);
    EXPECT_TRUE(detached.OnDropFiles(0, 0, dropped));
    EXPECT_TRUE(paths.empty());
}

TEST_F(FrameTest, ClearEmptiesListPreviewAndGauge) {
    mivora::test::TempDir dir;
    WriteImage(dir.File("a.png"), 50, 50);
    wxArrayString dropped;
    dropped.Add(dir.File("a.png"));
    dropped.Add(dir.File("a.png"));
    Drop(frame, dropped);
    // The second copy of a.png is selected. ImageView is called with a synthetic double-click
    // event, and the preview loads asynchronously, hence the wait.
    frame->m_sourceList->SetSelection(1);
    wxMouseEvent dclick(wxEVT_LEFT_DCLICK);
    frame->ImageView(dclick);
    ASSERT_TRUE(guitest::WaitFor([this] { return frame->m_preview->GetBitmap().IsOk(); }));
    // The gauge is set to a non-zero value so its reset by the clear can be seen.
    frame->m_gauge->SetValue(66);

    guitest::PressButton(frame->m_clearButton);
    EXPECT_EQ(0u, frame->m_sourceList->GetCount());
    EXPECT_TRUE(frame->m_sourcePaths.empty());
    EXPECT_FALSE(frame->m_preview->GetBitmap().IsOk());
    EXPECT_EQ(0, frame->m_gauge->GetValue());

    // And Build now reports that there is no source.
    frame->m_outFolderText->SetValue(dir.Path());
    wxTEST_DIALOG(guitest::PressButton(frame->m_buildButton),
                  ExpectErrorBox(U8("変換元画像が指定されていません。")));
}

TEST_F(FrameTest, DoubleClickPreviewsTheSelectedSourceAt200x100) {
    mivora::test::TempDir dir;
    WriteImage(dir.File("square.png"), 400, 400);
    wxArrayString dropped;
    dropped.Add(dir.File("square.png"));
    Drop(frame, dropped);
    guitest::Pump(50);

    // A real double click on the first entry selects it and previews it.
    guitest::DoubleClick(frame->m_sourceList, wxPoint(20, 8));
    ASSERT_TRUE(guitest::WaitFor([this] { return frame->m_preview->GetBitmap().IsOk(); }));
    const wxBitmap shown = frame->m_preview->GetBitmap();
    // The 400x400 source comes out at 200x100, so the preview is stretched to a fixed size rather
    // than keeping its aspect ratio.
    EXPECT_EQ(wxSize(200, 100), shown.GetSize());
    // Stretching a single-colour image keeps that colour, so any pixel, such as (10, 10), shows
    // the fill written by WriteImage.
    EXPECT_EQ(wxColour(200, 40, 40), [&] {
        const wxImage image = shown.ConvertToImage();
        return wxColour(image.GetRed(10, 10), image.GetGreen(10, 10), image.GetBlue(10, 10));
    }());
}

TEST_F(FrameTest, PreviewDoesNothingWithoutListSelectionOrDecodableFile) {
    wxMouseEvent dclick(wxEVT_LEFT_DCLICK);
    frame->ImageView(dclick);  // empty list
    EXPECT_FALSE(frame->m_preview->GetBitmap().IsOk());

    mivora::test::TempDir dir;
    WriteImage(dir.File("ok.png"), 20, 20);
    WriteText(dir.File("fake.png"));
    wxArrayString dropped;
    dropped.Add(dir.File("ok.png"));
    dropped.Add(dir.File("fake.png"));
    Drop(frame, dropped);
    frame->ImageView(dclick);  // entries but no selection
    // With no selection, no preview load is even started.
    EXPECT_FALSE(frame->PreviewPending());
    EXPECT_FALSE(frame->m_preview->GetBitmap().IsOk());

    frame->m_sourceList->SetSelection(0);
    frame->ImageView(dclick);
    ASSERT_TRUE(guitest::WaitFor([this] { return frame->m_preview->GetBitmap().IsOk(); }));

    // A file that does not decode leaves no bitmap behind.
    frame->m_sourceList->SetSelection(wxNOT_FOUND);
    frame->m_sourceList->SetSelection(1);
    frame->ImageView(dclick);
    // A failed decode never produces a bitmap to wait for, so the wait is for the pending load to
    // end. Afterwards, even the earlier bitmap of ok.png is gone.
    ASSERT_TRUE(guitest::WaitFor([this] { return !frame->PreviewPending(); }));
    EXPECT_FALSE(frame->m_preview->GetBitmap().IsOk());
}

TEST_F(FrameTest, BuildReportsMissingSourceOrFolder) {
    wxTEST_DIALOG(guitest::PressButton(frame->m_buildButton),
                  ExpectErrorBox(U8("変換元画像が指定されていません。")));
    // `buildCalls` shows the button reached Build's handler, which then reported the empty list.
    EXPECT_EQ(1, frame->buildCalls);

    wxArrayString dropped;
    // The path is never opened. With no output folder set, the missing folder is what Build
    // reports.
    dropped.Add("/pics/a.png");
    Drop(frame, dropped);
    wxTEST_DIALOG(guitest::PressButton(frame->m_buildButton),
                  ExpectErrorBox(U8("出力先フォルダが指定されていません。")));
    // The batch never starts, so the gauge stays at zero.
    EXPECT_EQ(0, frame->m_gauge->GetValue());
}

TEST_F(FrameTest, TheSizeRowNamesWidthAndHeight) {
    EXPECT_EQ(U8("幅"), frame->m_widthLabel->GetLabel());
    EXPECT_EQ(U8("X 縦"), frame->m_heightLabel->GetLabel());
}

// A 4 x 2 source a.png listed, and the output folder out, both in `dir`.
void OneSourceAndAnOutputFolder(TestFrame* frame, const mivora::test::TempDir& dir) {
    const wxString source = dir.File("a.png");
    WriteImage(source, 4, 2);
    // The source is added through the drop target, as a one-element array.
    Drop(frame, wxArrayString(1, source));
    frame->m_outFolderText->SetValue(dir.MakeDir("out"));
}

// What GTK's entry of a spin control shows.
wxString ShownText(wxSpinCtrl* spin) {
    // This reads the GTK entry's text directly. That is what the user sees, which can differ from
    // the value the wx control reports.
    return wxString::FromUTF8(gtk_entry_get_text(GTK_ENTRY(spin->GetHandle())));
}

TEST_F(FrameTest, ATypedNumberIsTheNumberUsedAndShown) {
    mivora::test::TempDir dir;
    OneSourceAndAnOutputFolder(frame, dir);
    // Typed, never entered: out of range above and below.
    gtk_entry_set_text(GTK_ENTRY(frame->m_ratioSpin->GetHandle()), "99999");
    gtk_entry_set_text(GTK_ENTRY(frame->m_startSpin->GetHandle()), "0");
    gtk_entry_set_text(GTK_ENTRY(frame->m_digitsSpin->GetHandle()), "3");
    guitest::PressButton(frame->m_buildButton);
    ASSERT_TRUE(guitest::WaitFor([&] { return !frame->m_batchRunning; }));
    EXPECT_EQ("10000", ShownText(frame->m_ratioSpin));
    EXPECT_EQ(10000, frame->m_ratioSpin->GetValue());
    EXPECT_EQ("1", ShownText(frame->m_startSpin));
    EXPECT_EQ(3, frame->m_digitsSpin->GetValue());
    // A 10000 % ratio on the 4x2 source gives 4 * 100 = 400 by 2 * 100 = 200. The name carries the
    // default affix "s_" in front.
    EXPECT_EQ(wxSize(400, 200), mivora::test::SizeOf(dir.File("out/s_a.png")));
}

TEST_F(FrameTest, AnAffixWithASlashIsRefused) {
    mivora::test::TempDir dir;
    OneSourceAndAnOutputFolder(frame, dir);
    frame->m_affixText->SetValue("../x_");
    wxTEST_DIALOG(guitest::PressButton(frame->m_buildButton),
                  ExpectErrorBox(U8("ファイル名に付ける文字に「/」は使えません。")));
    // The refusal happens before anything is written, so `dir` holds only the source and the empty
    // output folder.
    EXPECT_EQ((std::vector<wxString>{"a.png", "out"}), mivora::test::ListDir(dir.Path()));
    EXPECT_TRUE(mivora::test::ListDir(dir.File("out")).empty());
    // With no affix in the name, the text does not matter.
    frame->m_affixPosCombo->SetSelection(mivora::AffixNone);
    guitest::PressButton(frame->m_buildButton);
    ASSERT_TRUE(guitest::WaitFor([&] { return !frame->m_batchRunning; }));
    EXPECT_EQ(std::vector<wxString>{"a.png"}, mivora::test::ListDir(dir.File("out")));
}

TEST_F(FrameTest, CancelSetsTheFlagOnly) {
    frame->m_cancel.Reset();
    guitest::PressButton(frame->m_cancelButton);
    // Cancel only raises the flag. The frame stays alive, as `s_live` shows.
    EXPECT_TRUE(frame->m_cancel.IsCancelled());
    EXPECT_TRUE(TestFrame::s_live);
}

TEST_F(FrameTest, AboutBoxShowsTheProductFacts) {
    const wxAboutDialogInfo info = frame->AboutInfo();
    EXPECT_EQ(U8("画像リサイズ専門 Mivora"), info.GetName());
    EXPECT_EQ("V2.0.0", info.GetVersion());
    EXPECT_EQ(U8("画像を自由なサイズへリサイズするアプリです。"), info.GetDescription());
    EXPECT_FALSE(info.GetCopyright().empty());
    EXPECT_TRUE(info.GetWebSiteURL().StartsWith("http"));
    EXPECT_EQ(info.GetWebSiteURL(), info.GetWebSiteDescription()) << "the URL itself is shown";
    ASSERT_EQ(1u, info.GetDevelopers().size());
    ASSERT_EQ(1u, info.GetArtists().size());
    // One person is listed as both developer and artist.
    EXPECT_EQ(info.GetDevelopers()[0], info.GetArtists()[0]);
    ASSERT_TRUE(info.GetIcon().IsOk());
    EXPECT_EQ(100, info.GetIcon().GetWidth());
    EXPECT_EQ(100, info.GetIcon().GetHeight());
}

TEST_F(FrameTest, UnbindingLeavesNoHandlerBound) {
    // UnbindHandlers returns how many bindings it removed. After it, Build no longer counts a
    // call, and a second unbind finds none.
    EXPECT_EQ(7, frame->UnbindHandlers());
    guitest::PressButton(frame->m_buildButton);
    EXPECT_EQ(0, frame->buildCalls) << "Build still reaches its handler";
    EXPECT_EQ(0, frame->UnbindHandlers()) << "a second unbind found bindings left";
}

// Every control of the window at the size it opens at, in the fonts the
// tests run with: inside the frame's client area and inside its group, and
// as large as it needs to be; the same after a long list and after クリア.
void ExpectEveryControlInside(TestFrame* frame) {
    // Rectangles in the frame's client coordinates, built from each window's
    // position inside its parent's client area.
    const wxRect client(wxPoint(0, 0), frame->GetClientSize());
    // `origin` is the top-left of `window`'s client area in frame client coordinates, and `parent`
    // is `window`'s own rectangle, which each child must lie inside.
    std::function<void(wxWindow*, wxPoint, wxRect)> check = [&](wxWindow* window, wxPoint origin,
                                                                 wxRect parent) {
        for (wxWindow* child : window->GetChildren()) {
            // Hidden windows are skipped. The toolbar is skipped because it lies outside the
            // client area that `client` describes.
            if (!child->IsShown() || child == frame->m_toolBar) continue;
            const wxRect rect(origin + child->GetPosition(), child->GetSize());
            const wxString what = wxString(child->GetClassInfo()->GetClassName()) + " \"" +
                                  child->GetLabel() + "\"";
            EXPECT_TRUE(client.Contains(rect))
                << what.utf8_str() << " at " << rect.x << "," << rect.y << " " << rect.width << "x"
                << rect.height << " is clipped by the " << client.width << "x" << client.height
                << " client area";
            EXPECT_TRUE(parent.Contains(rect))
                << what.utf8_str() << " at " << rect.x << "," << rect.y << " " << rect.width << "x"
                << rect.height << " lies outside its group at " << parent.x << "," << parent.y
                << " " << parent.width << "x" << parent.height;
            const wxSize best = child->GetBestSize();
            // Widths are checked only for controls whose text would be cut. Text fields scroll
            // sideways and lists scroll, so their widths are left alone.
            if (wxDynamicCast(child, wxStaticText) || wxDynamicCast(child, wxCheckBox) ||
                wxDynamicCast(child, wxRadioButton) || wxDynamicCast(child, wxButton) ||
                wxDynamicCast(child, wxSpinCtrl) || wxDynamicCast(child, wxComboBox)) {
                EXPECT_GE(rect.width, best.GetWidth()) << what.utf8_str() << " is cut short";
            }
            // Text fields scroll sideways and lists up and down, but nothing
            // else may be squashed in height. A text field gets the height
            // GTK asks for it (the toolkit's best size of a field is off by
            // the text's offset inside it, which depends on the field's
            // current size).
            if (wxDynamicCast(child, wxTextCtrl)) {
                EXPECT_GE(rect.height, NaturalFieldHeight(child)) << what.utf8_str() << " is squashed";
            } else if (!wxDynamicCast(child, wxStaticBox) && !wxDynamicCast(child, wxListBox)) {
                EXPECT_GE(rect.height, best.GetHeight()) << what.utf8_str() << " is squashed";
            }
            // A child's children are placed relative to its client area. For example, a child at
            // 10,40 with client origin 5,20 passes 15,60 as their origin.
            check(child, rect.GetPosition() + child->GetClientAreaOrigin(), rect);
        }
    };
    // The frame itself is the first parent, with its whole client area as the bounding rectangle.
    check(frame, wxPoint(0, 0), client);
    // The line under the gauge has room for its text.
    EXPECT_GE(frame->Progress().Label()->GetSize().GetHeight(), frame->Progress().Label()->GetCharHeight());
}

TEST_F(FrameTest, EveryControlFitsInsideTheWindow) {
    ExpectEveryControlInside(frame);
    const wxRect list = frame->m_sourceList->GetRect(), preview = frame->m_preview->GetRect();

    // However many entries the list holds (here from the command line), it
    // keeps its height and the preview its place.
    wxArrayString many;
    // These 300 paths need not exist, because the drop adds them without any filtering.
    for (int i = 0; i < 300; ++i) many.Add(wxString::Format("/pics/%03d.png", i));
    Drop(frame, many);
    guitest::Pump(100);
    ExpectEveryControlInside(frame);
    // The list and preview rectangles are compared with those taken before the drop, both after it
    // and after the clear.
    EXPECT_EQ(list, frame->m_sourceList->GetRect());
    EXPECT_EQ(preview, frame->m_preview->GetRect());
    guitest::PressButton(frame->m_clearButton);
    guitest::Pump(100);
    EXPECT_EQ(list, frame->m_sourceList->GetRect());
    EXPECT_EQ(preview, frame->m_preview->GetRect());
}

TEST_F(FrameTest, ScreenshotOfTheMainWindow) {
    guitest::Pump(200);
    // wxPATH_MKDIR_FULL also creates any missing parent folders, and it succeeds when the folder
    // already exists.
    wxFileName::Mkdir(MIVORA_SCREENSHOT_DIR, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    const wxString path = wxString(MIVORA_SCREENSHOT_DIR) + "/main-window.png";
    ASSERT_TRUE(guitest::SaveScreenshot(frame, path));
    wxImage shot;
    ASSERT_TRUE(shot.LoadFile(path));
    // The window without a window manager's frame: its menu bar, toolbar
    // and client area.
    EXPECT_EQ(frame->GetClientSize().GetWidth(), shot.GetWidth());
    EXPECT_GT(shot.GetHeight(), frame->GetClientSize().GetHeight());
}

// Quit, Exit and the close box all end the window at once, without asking.
class FrameClosing : public FrameTest, public ::testing::WithParamInterface<int> {};

TEST_P(FrameClosing, EndsTheFrame) {
    // The parameter picks the way of closing: 0 the quit menu command, 1 a real click on the exit
    // button, 2 a close request as the window manager sends it.
    switch (GetParam()) {
        case 0: {
            wxCommandEvent quit(wxEVT_MENU, ID_MENU_QUIT);
            frame->ProcessWindowEvent(quit);
            break;
        }
        case 1:
            guitest::Click(frame->m_exitButton);
            break;
        case 2:
            // The close is not forced, so a close handler could veto it. The test expects that
            // none does.
            frame->Close(false);  // what the window manager's close box asks for
            break;
    }
    // `s_live` is expected to become null once the frame is gone. wxWidgets destroys top-level
    // windows at idle time, hence the wait.
    EXPECT_TRUE(guitest::WaitFor([] { return TestFrame::s_live == nullptr; }));
}

// The three values 0, 1 and 2 run EndsTheFrame once for each way of closing.
INSTANTIATE_TEST_SUITE_P(QuitExitCloseBox, FrameClosing, ::testing::Values(0, 1, 2));

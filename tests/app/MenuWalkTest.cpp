// Every command of the menu bar and of the source list's context menu, found
// by its label and chosen as a click chooses it, does its own work and
// nothing else: a check or radio item changes its own state only, an item
// with a dialog opens its own, a preset applies that preset. In a real
// window.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <gtk/gtk.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dirdlg.h>
#include <wx/listbox.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "BuildInfo.h"
#include "DnDFiles.h"
#include "ResultPreview.h"
#include "settings/Presets.h"
#include "SettingValues.h"
#include "SizeMenus.h"
#include "TempDir.h"
#include "TestFrame.h"

namespace {

using mivora::test::TempDir;

wxString U8(const char* text) { return wxString::FromUTF8(text); }

// Every modal dialog opened while it lives, by title; each is answered with
// Cancel before it shows.
class DialogRecorder : public wxModalDialogHook {
public:
    DialogRecorder() { Register(); }
    ~DialogRecorder() override { Unregister(); }
    std::vector<wxString> TakeTitles() { return std::exchange(m_titles, {}); }

protected:
    int Enter(wxDialog* dialog) override {
        // The native dialogs keep their titles to themselves until shown.
        if (const auto* message = dynamic_cast<wxMessageDialogBase*>(dialog))
            m_titles.push_back(message->GetCaption());
        else if (const auto* folder = dynamic_cast<wxDirDialogBase*>(dialog))
            m_titles.push_back(folder->GetMessage());
        else
            m_titles.push_back(dialog->GetTitle());
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}

private:
    std::vector<wxString> m_titles;
};

// A command item and where it is: "設定 → 出力形式の設定 → JPEG 品質...".
struct Item {
    wxString path;
    wxMenuItem* item;
};

void Collect(wxMenu* menu, const wxString& prefix, std::vector<Item>& items) {
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->IsSeparator()) continue;
        const wxString path = prefix + item->GetItemLabelText();
        if (item->IsSubMenu())
            Collect(item->GetSubMenu(), path + U8(" → "), items);
        else
            items.push_back({path, item});
    }
}

std::vector<Item> BarItems(wxMenuBar* bar) {
    std::vector<Item> items;
    for (size_t i = 0; i < bar->GetMenuCount(); ++i)
        Collect(bar->GetMenu(i), bar->GetMenuLabelText(i) + U8(" → "), items);
    return items;
}

bool Checkable(const wxMenuItem* item) { return item->IsCheck() || item->IsRadio(); }

// Chooses `item` as a click does: GTK's activation, which turns a check or
// radio item and reports the command.
void Activate(wxMenuItem* item) {
    gtk_menu_item_activate(GTK_MENU_ITEM(item->GetMenuItem()));
    guitest::Pump(10);
}

// Every control of the panel, as text, and the state of every check and
// radio item of the menu bar.
struct WindowState {
    std::vector<wxString> controls;
    std::map<wxString, bool> checks;
};

void CollectControls(wxWindow* window, std::vector<wxString>& out) {
    for (wxWindow* child : window->GetChildren()) {
        const wxString name = child->GetClassInfo()->GetClassName();
        if (auto* text = wxDynamicCast(child, wxTextCtrl)) out.push_back(name + ": " + text->GetValue());
        else if (auto* combo = wxDynamicCast(child, wxComboBox))
            out.push_back(name + ": " + combo->GetValue());
        else if (auto* spin = wxDynamicCast(child, wxSpinCtrl))
            out.push_back(wxString::Format("%s: %d", name, spin->GetValue()));
        else if (auto* check = wxDynamicCast(child, wxCheckBox))
            out.push_back(wxString::Format("%s %s: %d", name, check->GetLabel(), check->GetValue()));
        else if (auto* radio = wxDynamicCast(child, wxRadioButton))
            out.push_back(wxString::Format("%s %s: %d", name, radio->GetLabel(), radio->GetValue()));
        else if (auto* list = wxDynamicCast(child, wxListBox)) {
            wxArrayInt selected;
            list->GetSelections(selected);
            wxString rows;
            for (int row : selected) rows << " " << row;
            out.push_back(wxString::Format("%s: %u rows, selected%s", name, list->GetCount(), rows));
        }
        CollectControls(child, out);
    }
}

WindowState StateOf(TestFrame* frame) {
    WindowState state;
    CollectControls(frame, state.controls);
    for (const Item& item : BarItems(frame->m_menuBar))
        if (Checkable(item.item)) state.checks[item.path] = item.item->IsChecked();
    return state;
}

// The checks of `after` that differ from `before`'s.
std::vector<wxString> ChangedChecks(const WindowState& before, const WindowState& after) {
    std::vector<wxString> changed;
    for (const auto& [path, checked] : after.checks)
        if (before.checks.at(path) != checked) changed.push_back(path);
    return changed;
}

// The radio item after (or else before) `item` in its group.
wxMenuItem* RadioSibling(wxMenuItem* item) {
    const wxMenuItemList& items = item->GetMenu()->GetMenuItems();
    auto at = std::find(items.begin(), items.end(), item);
    auto next = std::next(at);
    if (next != items.end() && (*next)->IsRadio()) return *next;
    return at != items.begin() && (*std::prev(at))->IsRadio() ? *std::prev(at) : nullptr;
}

class MenuWalkTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        wxArrayString paths;
        for (const char* name : {"a.png", "b.png", "c.png"})
            paths.Add(sources.WriteImage(name, wxImage(8, 4)));
        static_cast<DnDFiles*>(frame->m_sourceList->GetDropTarget())->OnDropFiles(0, 0, paths);
        frame->m_outFolderText->SetValue(out.Path());
        guitest::Pump(30);  // the menus' enabled states follow at idle time
    }
    void TearDown() override {
        wxString error;
        if (mivora::UserPresetExists(mine)) mivora::DeletePreset(mine, error);
        FrameTest::TearDown();
    }

    TempDir sources, out;
    const wxString mine = U8("わたしの設定");
};

// What one of the items that are neither check, radio, preset nor dialog
// items does; each is given the frame and the settings before it.
using Effect = std::function<void(TestFrame*, const mivora::RunSettings&)>;

TEST_F(MenuWalkTest, EveryItemOfTheMenuBarDoesItsOwnWork) {
    // A preset of the user's: its item is made at run time like the others.
    frame->m_ratioSpin->SetValue(37);
    frame->m_colorCombo->SetSelection(3);
    frame->m_settingsMenu->Check(mivora::app::ID_MENU_SIZE_PAD, true);
    wxString error;
    ASSERT_TRUE(mivora::SavePreset(mine, frame->CaptureRunSettings(), error)) << error;
    frame->ApplySettings(mivora::RunSettings());
    frame->m_outFolderText->SetValue(out.Path());
    frame->Presets().Rebuild();
    guitest::Pump(30);

    // The items that open a dialog, and its title.
    const std::map<wxString, wxString> dialogs = {
        {U8("ファイル → フォルダを追加..."), "Choose a folder to add"},
        {U8("設定 → サイズと画質 → 背景色..."), U8("背景色")},
        {U8("設定 → 出力形式の設定 → JPEG 品質..."), U8("JPEG 品質")},
        {U8("設定 → 出力形式の設定 → PNG の色数..."), U8("PNG の色数")},
        {U8("設定 → 出力形式の設定 → ディザリング..."), U8("ディザリング")},
        {U8("設定 → 出力形式の設定 → JPEG XL 品質..."), U8("JPEG XL 品質")},
        {U8("設定 → 出力形式の設定 → WebP 品質..."), U8("WebP 品質")},
        {U8("設定 → 出力形式の設定 → AVIF 品質..."), U8("AVIF 品質")},
        {U8("設定 → 出力ファイル → ファイルサイズの上限..."), U8("ファイルサイズの上限")},
        {U8("設定 → 出力ファイル → 上限での最低品質..."), U8("上限での最低品質")},
        {U8("設定 → 出力ファイル → 解像度 (dpi)..."), U8("解像度")},
        {U8("設定 → ファイル名 → ファイル名の書式..."), U8("ファイル名の書式")},
        {U8("プリセット → 現在の設定をプリセットとして保存..."), U8("プリセットとして保存")},
        {U8("プリセット → プリセットを削除..."), U8("プリセットを削除")},
    };
    // The other plain items, each with what it does.
    const std::map<wxString, Effect> effects = {
        {U8("ファイル → 失敗したファイルを選択"),
         [](TestFrame* frame, const mivora::RunSettings&) {
             wxArrayInt selected;
             EXPECT_EQ(0, frame->m_sourceList->GetSelections(selected)) << "nothing failed yet";
         }},
        {U8("ファイル → 出力先フォルダを開く"),
         [this](TestFrame* frame, const mivora::RunSettings&) {
             EXPECT_EQ(std::vector<wxString>{out.Path()}, frame->launched);
         }},
        {U8("ファイル → 変換結果のプレビュー..."),
         [](TestFrame* frame, const mivora::RunSettings& before) {
             ASSERT_TRUE(frame->ResultPreview().Shown());
             EXPECT_TRUE(frame->ResultPreview().Shown()->IsShown());
             mivora::test::ExpectSameSettings(before, frame->CaptureRunSettings());
             // Gone before the next item, whose controls are counted.
             frame->ResultPreview().Shown()->Destroy();
             EXPECT_TRUE(guitest::WaitFor([frame] { return !frame->ResultPreview().Shown(); }));
         }},
        {U8("設定 → 初期設定に戻す"),
         [](TestFrame* frame, const mivora::RunSettings&) {
             mivora::test::ExpectSameSettings(mivora::RunSettings(), frame->CaptureRunSettings());
         }},
        {U8("ヘルプ → Home"),
         [](TestFrame* frame, const mivora::RunSettings&) {
             EXPECT_EQ(std::vector<wxString>{U8(MIVORA_HOME_URL)}, frame->browsed);
         }},
    };
    // About shows the toolkit's own about box, not a modal dialog, and 終了
    // closes the window: both are chosen last, on their own.
    const wxString about = U8("ヘルプ → About"), quit = U8("ファイル → 終了");

    const std::vector<Item> items = BarItems(frame->m_menuBar);
    // No two commands share an identifier.
    std::map<int, wxString> ids;
    for (const Item& item : items) {
        const auto [at, fresh] = ids.emplace(item.item->GetId(), item.path);
        EXPECT_TRUE(fresh) << item.path << " has the identifier of " << at->second;
    }
    std::vector<wxString> presetsSeen;
    DialogRecorder recorder;
    for (const Item& item : items) {
        if (item.path == about || item.path == quit) continue;
        SCOPED_TRACE(item.path.utf8_str().data());
        ASSERT_TRUE(item.item->IsEnabled());
        const bool radio = item.item->IsRadio();
        // A radio item chosen while it is on does nothing: its neighbour is
        // put on first.
        if (radio && item.item->IsChecked()) {
            wxMenuItem* sibling = RadioSibling(item.item);
            ASSERT_TRUE(sibling);
            sibling->Check(true);
        }
        const WindowState before = StateOf(frame);
        const mivora::RunSettings settingsBefore = frame->CaptureRunSettings();
        const int presetIndex = item.item->GetId() - ID_MENU_PRESET_FIRST;
        const bool preset = item.item->GetId() >= ID_MENU_PRESET_FIRST &&
                            item.item->GetId() <= ID_MENU_PRESET_LAST;
        Activate(item.item);
        const WindowState after = StateOf(frame);
        const std::vector<wxString> shown = recorder.TakeTitles();

        if (Checkable(item.item)) {
            EXPECT_TRUE(shown.empty()) << shown.front();
            // Only this item, and for a radio item the one of its group
            // that was on.
            std::vector<wxString> expected{item.path};
            if (radio) {
                for (const Item& other : items)
                    if (other.item != item.item && other.item->GetMenu() == item.item->GetMenu() &&
                        other.item->IsRadio() && before.checks.at(other.path))
                        expected.push_back(other.path);
                std::sort(expected.begin(), expected.end());
                EXPECT_TRUE(after.checks.at(item.path));
            }
            EXPECT_EQ(expected, ChangedChecks(before, after));
            EXPECT_EQ(before.controls, after.controls);
            // The settings are those of the menu as it was with only this
            // item changed.
            const mivora::RunSettings settingsAfter = frame->CaptureRunSettings();
            frame->ApplySettings(settingsBefore);
            item.item->Check(after.checks.at(item.path));
            mivora::test::ExpectSameSettings(frame->CaptureRunSettings(), settingsAfter);
        } else if (preset) {
            EXPECT_TRUE(shown.empty()) << shown.front();
            ASSERT_LT(static_cast<size_t>(presetIndex), frame->Presets().Names().size());
            const wxString name = frame->Presets().Names()[presetIndex];
            EXPECT_EQ(name, item.item->GetItemLabelText());
            presetsSeen.push_back(name);
            mivora::RunSettings expected;
            ASSERT_TRUE(mivora::LoadPreset(name, expected, error)) << error;
            expected.outFolder = settingsBefore.outFolder;
            mivora::test::ExpectSameSettings(expected, frame->CaptureRunSettings());
        } else if (dialogs.count(item.path)) {
            EXPECT_EQ(std::vector<wxString>{dialogs.at(item.path)}, shown);
            EXPECT_EQ(before.checks, after.checks);
            EXPECT_EQ(before.controls, after.controls);
            mivora::test::ExpectSameSettings(settingsBefore, frame->CaptureRunSettings());
        } else if (effects.count(item.path)) {
            EXPECT_TRUE(shown.empty()) << shown.front();
            effects.at(item.path)(frame, settingsBefore);
        } else {
            ADD_FAILURE() << "nothing says what this item does";
        }
    }
    EXPECT_EQ(mivora::PresetNames().size(), presetsSeen.size());
    EXPECT_NE(presetsSeen.end(), std::find(presetsSeen.begin(), presetsSeen.end(), mine));

    // About: the toolkit's about box, with this program's name.
    const auto aboutBoxes = [] {
        std::vector<GtkWidget*> found;
        GList* windows = gtk_window_list_toplevels();
        for (GList* at = windows; at; at = at->next)
            if (GTK_IS_ABOUT_DIALOG(at->data) && gtk_widget_get_visible(GTK_WIDGET(at->data)))
                found.push_back(GTK_WIDGET(at->data));
        g_list_free(windows);
        return found;
    };
    for (const Item& item : items) {
        if (item.path != about) continue;
        Activate(item.item);
        ASSERT_TRUE(guitest::WaitFor([&] { return aboutBoxes().size() == 1; }, 5000));
        GtkWidget* box = aboutBoxes().front();
        EXPECT_EQ(frame->AboutInfo().GetName(),
                  wxString::FromUTF8(gtk_about_dialog_get_program_name(GTK_ABOUT_DIALOG(box))));
        gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
        guitest::WaitFor([&] { return aboutBoxes().empty(); }, 5000);
    }
    EXPECT_TRUE(recorder.TakeTitles().empty());

    // 終了 closes the window, asking nothing.
    for (const Item& item : items)
        if (item.path == quit) Activate(item.item);
    EXPECT_TRUE(guitest::WaitFor([] { return TestFrame::s_live == nullptr; }, 5000));
    EXPECT_TRUE(recorder.TakeTitles().empty());
}

// True when `window` (or a part of it) has the keyboard focus in the frame.
// GTK's own record is read: without a window manager the frame itself may
// never be given the display's focus.
bool HasKeyboardFocus(TestFrame* frame, wxWindow* window) {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(frame->GetHandle()));
    return focus &&
           (focus == window->GetHandle() || gtk_widget_is_ancestor(focus, window->GetHandle()));
}

// The point of the list, on the screen, in the middle of row `row`'s height.
wxPoint RowOnScreen(wxListBox* list, int row) {
    const wxSize size = list->GetClientSize();
    int first = -1, last = -1;
    for (int y = 0; y < size.y; ++y) {
        if (list->HitTest(wxPoint(20, y)) != row) continue;
        if (first < 0) first = y;
        last = y;
    }
    EXPECT_GE(first, 0) << "row " << row << " is not shown";
    return list->ClientToScreen(wxPoint(20, (first + last) / 2));
}

// Right-clicks `point` with the real mouse and chooses `label` in the menu
// that opens, as a click on it would; false if no such item could be chosen.
bool ChooseInContextMenu(TestFrame* frame, const wxPoint& point, const wxString& label) {
    bool chosen = false;
    const auto onOpen = [&](wxMenuEvent& event) {
        event.Skip();
        wxMenu* menu = event.GetMenu();
        if (!menu) return;
        frame->CallAfter([menu, &label, &chosen] {
            for (wxMenuItem* item : menu->GetMenuItems()) {
                if (item->IsSeparator() || item->GetItemLabelText() != label || !item->IsEnabled())
                    continue;
                gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu->m_menu), item->GetMenuItem(),
                                             TRUE);
                chosen = true;
                return;
            }
            gtk_menu_popdown(GTK_MENU(menu->m_menu));
        });
    };
    frame->Bind(wxEVT_MENU_OPEN, onOpen);
    wxUIActionSimulator sim;
    sim.MouseMove(point);
    guitest::WaitFor([&] { return wxGetMousePosition() == point; }, 5000);
    guitest::Pump(30);
    sim.MouseClick(wxMOUSE_BTN_RIGHT);
    guitest::WaitFor([&] { return chosen; }, 5000);
    guitest::Pump(50);
    frame->Unbind(wxEVT_MENU_OPEN, onOpen);
    return chosen;
}

// The list's context menu, opened with a right click on an entry while
// another field has the keyboard focus: each command does its own work,
// asks nothing, leaves the settings alone, and leaves the keyboard focus in
// the list, so that Delete works at once.
TEST_F(MenuWalkTest, TheListsContextMenuDoesItsOwnWorkAndLeavesTheFocusInTheList) {
    const struct {
        const char* label;
        int row;  // the row right-clicked
        std::vector<const char*> rows;
        std::vector<int> selected;
    } cases[] = {
        {"下へ移動", 0, {"b.png", "a.png", "c.png"}, {1}},
        {"上へ移動", 1, {"a.png", "b.png", "c.png"}, {0}},
        {"すべて選択", 0, {"a.png", "b.png", "c.png"}, {0, 1, 2}},
        {"失敗したファイルを選択", 2, {"a.png", "b.png", "c.png"}, {}},
        {"変換結果のプレビュー...", 1, {"a.png", "b.png", "c.png"}, {1}},
        {"削除", 1, {"a.png", "c.png"}, {1}},
        {"クリア", 0, {}, {}},
    };
    // Every item of the menu is among them.
    std::vector<wxString> offered, walked;
    const std::unique_ptr<wxMenu> menu(frame->ListEditing().CreateMenu());
    for (const wxMenuItem* item : menu->GetMenuItems())
        if (!item->IsSeparator()) offered.push_back(item->GetItemLabelText());
    for (const auto& test : cases) walked.push_back(U8(test.label));
    std::sort(offered.begin(), offered.end());
    std::sort(walked.begin(), walked.end());
    EXPECT_EQ(offered, walked);

    DialogRecorder recorder;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        const WindowState before = StateOf(frame);
        const mivora::RunSettings settingsBefore = frame->CaptureRunSettings();
        frame->m_affixText->SetFocus();
        guitest::Pump(20);
        ASSERT_TRUE(HasKeyboardFocus(frame, frame->m_affixText));
        ASSERT_TRUE(ChooseInContextMenu(frame, RowOnScreen(frame->m_sourceList, test.row),
                                        U8(test.label)));
        std::vector<wxString> rows;
        for (unsigned i = 0; i < frame->m_sourceList->GetCount(); ++i)
            rows.push_back(frame->m_sourceList->GetString(i));
        EXPECT_EQ(std::vector<wxString>(test.rows.begin(), test.rows.end()), rows);
        wxArrayInt selections;
        frame->m_sourceList->GetSelections(selections);
        std::vector<int> selected(selections.begin(), selections.end());
        std::sort(selected.begin(), selected.end());
        EXPECT_EQ(test.selected, selected);
        EXPECT_TRUE(recorder.TakeTitles().empty());
        EXPECT_EQ(before.checks, StateOf(frame).checks);
        mivora::test::ExpectSameSettings(settingsBefore, frame->CaptureRunSettings());
        EXPECT_TRUE(HasKeyboardFocus(frame, frame->m_sourceList));
    }
}

}  // namespace

// The window as a batch tool: the progress line, the output folder made on
// request and opened from the File menu, the list edited entry by entry,
// the results of a batch read from the list, folders mirrored in the output
// folder and a failed preview's reason, in a real window.
#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <wx/dirdlg.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/translation.h>

#include "DnDFiles.h"
#include "GtkControls.h"
#include "ProgressLine.h"
#include "batch/Batch.h"
#include "TempDir.h"
#include "TestFrame.h"
#include "TestHelpers.h"
#include "support/Translations.h"

namespace {

using mivora::test::TempDir;

// Converts a UTF-8 literal explicitly, so the Japanese strings below compare correctly whatever
// conversion the plain const char* constructor of wxString would use.
wxString U8(const char* text) { return wxString::FromUTF8(text); }

// Answers the question whether to create the output folder, keeping what
// it said and its buttons' labels.
class AnswerCreateFolder : public wxExpectModalBase<wxMessageDialog, AnswerCreateFolder> {
public:
    // `message` is held by reference and written when the dialog appears, so the caller's string
    // must outlive the wxTEST_DIALOG that uses this expectation; with `buttons` null the labels
    // are not recorded.
    AnswerCreateFolder(int answer, wxString& message, wxString* buttons = nullptr)
        : m_answer(answer), m_message(message), m_buttons(buttons) {}

protected:
    // The returned value is what ShowModal gives the frame, so wxID_YES or wxID_NO decides whether
    // the frame goes on to create the folder.
    int OnInvoked(wxMessageDialog* dialog) const override {
        m_message = dialog->GetMessage();
        EXPECT_TRUE(dialog->GetMessageDialogStyle() & wxYES_NO);
        if (m_buttons) *m_buttons = dialog->GetYesLabel() + " / " + dialog->GetNoLabel();
        return m_answer;
    }

private:
    int m_answer;
    wxString& m_message;
    wxString* m_buttons;
};

// Drives the frame through its own handlers rather than through real input: drops go straight to
// the list's drop target, keys to the list's event handler, and menu and update-UI events to the
// frame.
class BatchWindowTest : public FrameTest {
protected:
    // Images named `names` in `folder` (below the sources' folder), each a
    // colour of its own (red 10 x its number), dropped on the list.
    wxArrayString Sources(const std::vector<const char*>& names) {
        wxArrayString paths;
        for (const char* name : names) {
            const wxString relative = U8(name);
            // A name with a slash gets its folder made first; for "tree/a/deep/y.png" the folder
            // passed is "tree/a/deep".
            if (relative.Contains("/")) sources.MakeDir(relative.BeforeLast('/'));
            wxImage image(8, 4);
            // m_made is incremented before use and counts across calls within one test, so sources
            // are red 10, 20, 30 and so on in the order they are made. For example, in the tree
            // test "tree/b/x.png" is the fourth image and so red 40. Past 25 images the cast to
            // unsigned char wraps, so 260 becomes 4.
            image.SetRGB(wxRect(0, 0, 8, 4), static_cast<unsigned char>(10 * ++m_made), 100, 200);
            paths.Add(sources.WriteImage(relative, image));
        }
        return paths;
    }
    void Drop(const wxArrayString& paths) {
        // Calls OnDropFiles directly at (0, 0), so the frame takes the same path as a real drop
        // without any drag and drop taking place; the cast assumes the list's drop target is a
        // DnDFiles.
        static_cast<DnDFiles*>(frame->m_sourceList->GetDropTarget())->OnDropFiles(0, 0, paths);
    }
    // The shown strings, which the tests compare with bare file names; Paths gives the frame's
    // full paths kept alongside them.
    std::vector<wxString> Labels() const {
        std::vector<wxString> labels;
        for (unsigned i = 0; i < frame->m_sourceList->GetCount(); ++i)
            labels.push_back(frame->m_sourceList->GetString(i));
        return labels;
    }
    std::vector<wxString> Paths() const {
        return std::vector<wxString>(frame->m_sourcePaths.begin(), frame->m_sourcePaths.end());
    }
    void Select(std::vector<int> rows) {
        // Clearing first is needed because each later SetSelection adds a row to the multiple
        // selection, as the two-row selections below rely on; Select({}) leaves nothing selected.
        frame->m_sourceList->SetSelection(wxNOT_FOUND);
        for (int row : rows) frame->m_sourceList->SetSelection(row);
    }
    std::vector<int> Selected() const {
        wxArrayInt rows;
        frame->m_sourceList->GetSelections(rows);
        // GetSelections gives no promised order, so the rows are sorted before being compared with
        // ascending vectors.
        std::vector<int> sorted(rows.begin(), rows.end());
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
    void Key(int code, int modifiers = wxMOD_NONE) {
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = code;
        // Only Ctrl is carried over; any other modifier in `modifiers` is dropped.
        key.m_controlDown = modifiers & wxMOD_CONTROL;
        key.SetEventObject(frame->m_sourceList);
        frame->m_sourceList->GetEventHandler()->ProcessEvent(key);
    }
    void Command(int id) {
        wxCommandEvent command(wxEVT_MENU, id);
        // Handled as if the item had been chosen from a menu, so no menu has to exist.
        frame->ProcessWindowEvent(command);
    }
    bool Enabled(int id) {
        // Returns whatever the frame's update-UI handler for `id` decided, which is how the menu
        // item would be enabled or greyed.
        wxUpdateUIEvent update(id);
        update.SetEventObject(frame);
        frame->ProcessWindowEvent(update);
        return update.GetEnabled();
    }
    // The red of the output `name`: which source it was made from.
    int RedOf(const wxString& name) const {
        wxImage image;
        wxLogNull quiet;
        // Gives -1 when the output is missing or unreadable; wxLogNull keeps the failed load from
        // logging an error.
        return image.LoadFile(out.File(name)) ? image.GetRed(0, 0) : -1;
    }
    void Build() {
        // Logging stays silent while the batch runs, so failures of deliberately bad sources
        // produce no log output in the tests.
        wxLogNull quiet;
        guitest::PressButton(frame->m_buildButton);
    }

    TempDir sources, out;

private:
    // Shared by every Sources call in a test, which is why a later call continues the colour
    // sequence.
    int m_made = 0;
};

// ---------------------------------------------------------------------------
// The progress line

// "3 / 5 files, elapsed 0:00, 0:01 left", in the language asked for.
void ExpectRunning(const wxString& line, int done, int total, const char* pattern) {
    const std::string text(line.utf8_str());
    // `pattern` is a regular expression and regex_match must cover the whole line; for done 3 of 4
    // the expression starts "3 / 4" and continues with the pattern.
    const std::string want = std::to_string(done) + " / " + std::to_string(total) + pattern;
    EXPECT_TRUE(std::regex_match(text, std::regex(want))) << text << " ~ " << want;
}

TEST_F(BatchWindowTest, TheProgressLineStatesTheBatchDuringItAndAtItsEnd) {
    Drop(Sources({"a.png", "b.png", "c.png"}));
    wxArrayString bad;
    // The text file is one of the four counted files, and it is the one that fails.
    bad.Add(sources.WriteFile("notes.txt", "not an image\n"));
    Drop(bad);
    frame->m_outFolderText->SetValue(out.Path());
    Build();
    // The starting value, then one a file.
    ASSERT_EQ(5u, frame->progressLines.size());
    ExpectRunning(frame->progressLines[0], 0, 4, " files, elapsed 0:00");
    for (int done = 1; done < 4; ++done)
        ExpectRunning(frame->progressLines[done], done, 4,
                      " files, elapsed \\d+:\\d\\d, \\d+:\\d\\d left");
    EXPECT_EQ("3 of 4 files written (1 failed)", frame->Progress().Label()->GetLabel());

    // A second batch starts its line from 0; the gauge starts where the last
    // batch left it.
    frame->progress.clear();
    frame->progressLines.clear();
    // A one-minute grace lets the file in progress finish even on a slow machine, so exactly one
    // file is written before the queued Cancel takes effect.
    frame->m_cancelGrace = std::chrono::minutes(1);
    auto* cancel = new wxCommandEvent(wxEVT_BUTTON, frame->m_cancelButton->GetId());
    // The click is queued rather than sent, so it is delivered only when the batch yields, that
    // is, after the batch has started.
    frame->m_cancelButton->GetEventHandler()->QueueEvent(cancel);
    Build();
    ASSERT_FALSE(frame->progress.empty());
    EXPECT_EQ(100, frame->progress[0]);
    ExpectRunning(frame->progressLines[0], 0, 4, " files, elapsed 0:00");
    EXPECT_EQ("Cancelled: 1 of 4 files written, 3 not converted", frame->Progress().Label()->GetLabel());

    // Kept and skipped files are counted too.
    guitest::PressButton(frame->m_clearButton);
    EXPECT_TRUE(frame->Progress().Label()->GetLabel().empty());
    mivora::BatchSummary summary;
    summary.written = 30;
    summary.failed = 1;
    summary.skipped = 2;
    summary.kept = 2;
    // 30 written + 1 failed + 2 skipped + 2 kept = 35 done, all of the 35 in the list.
    summary.done = 35;
    EXPECT_EQ("30 of 35 files written (1 failed, 2 skipped, 2 kept)",
              FinishedProgressText(summary, 35));
}

TEST(ProgressLineText, DurationsAndTheTimeLeft) {
    const struct {
        long long seconds;
        const char* text;
    } durations[] = {{0, "0:00"}, {7, "0:07"}, {61, "1:01"}, {3599, "59:59"}, {3600, "1:00:00"},
                     {36125, "10:02:05"}};
    for (const auto& d : durations)
        EXPECT_EQ(d.text, DurationText(std::chrono::seconds(d.seconds))) << d.seconds;
    // The files so far at their pace: 12 in 7 s leaves 23 for about 13 s.
    EXPECT_EQ("12 / 35 files, elapsed 0:07, 0:13 left",
              RunningProgressText(12, 35, std::chrono::seconds(7)));
    // With one file the noun is singular, and with every file done no time left is given.
    EXPECT_EQ("1 / 1 file, elapsed 0:02", RunningProgressText(1, 1, std::chrono::seconds(2)));
}

TEST(ProgressLineText, JapaneseUnderAJapaneseLocale) {
    // Sets the catalogue for the whole process; the reset at the end keeps later tests in English.
    mivora::UseTranslations("ja");
    mivora::BatchSummary summary;
    summary.written = 34;
    summary.failed = 1;
    summary.done = 35;
    EXPECT_EQ(U8("12 / 35 件 ・ 経過 0:07 ・ 残り 0:13"),
              RunningProgressText(12, 35, std::chrono::seconds(7)));
    EXPECT_EQ(U8("35 件中 34 件を書き出しました (失敗 1 件)"), FinishedProgressText(summary, 35));
    summary.skipped = 2;
    summary.kept = 1;
    EXPECT_EQ(U8("35 件中 34 件を書き出しました (失敗 1 件、スキップ 2 件、既存のため保持 1 件)"),
              FinishedProgressText(summary, 35));
    mivora::BatchSummary cancelled;
    cancelled.written = 12;
    cancelled.done = 12;
    cancelled.cancelled = true;
    // 35 - 12 = 23 files are reported as not converted.
    EXPECT_EQ(U8("中止しました: 35 件中 12 件を書き出し、23 件は変換していません"),
              FinishedProgressText(cancelled, 35));
    wxTranslations::Set(nullptr);
}

// ---------------------------------------------------------------------------
// The output folder

TEST_F(BatchWindowTest, AMissingOutputFolderIsCreatedOnlyWhenTheUserSaysSo) {
    Drop(Sources({"a.png", "b.png"}));
    const wxString folder = out.File("new/deeper");
    frame->m_outFolderText->SetValue(folder);
    wxString asked;

    wxTEST_DIALOG(guitest::PressButton(frame->m_buildButton),
                  AnswerCreateFolder(wxID_NO, asked));
    EXPECT_TRUE(asked.Contains(folder)) << asked;
    EXPECT_FALSE(wxFileName::DirExists(folder));
    EXPECT_TRUE(frame->progress.empty()) << "nothing was converted";

    wxTEST_DIALOG(guitest::PressButton(frame->m_buildButton),
                  AnswerCreateFolder(wxID_YES, asked));
    // The answer Yes creates both missing levels, new and deeper, and the batch then writes into
    // them.
    EXPECT_EQ((std::vector<wxString>{"s_a.png", "s_b.png"}), mivora::test::ListDir(folder));
}

TEST_F(BatchWindowTest, TheQuestionIsJapaneseUnderAJapaneseLocale) {
    mivora::UseTranslations("ja");
    Drop(Sources({"a.png"}));
    frame->m_outFolderText->SetValue(out.File("new"));
    wxString asked, buttons;
    wxTEST_DIALOG(guitest::PressButton(frame->m_buildButton),
                  AnswerCreateFolder(wxID_NO, asked, &buttons));
    wxTranslations::Set(nullptr);
    EXPECT_EQ(U8("出力先フォルダ「") + out.File("new") + U8("」がありません。作成しますか？"), asked);
    EXPECT_EQ(U8("はい / いいえ"), buttons);
}

TEST_F(BatchWindowTest, TheOutputFolderOpensInTheFileManagerWhenItExists) {
    // Enabled only while the typed folder exists on disk.
    frame->m_outFolderText->SetValue(out.File("not-yet"));
    EXPECT_FALSE(Enabled(ID_MENU_OPEN_OUT_FOLDER));
    frame->m_outFolderText->SetValue(out.Path());
    EXPECT_TRUE(Enabled(ID_MENU_OPEN_OUT_FOLDER));
    Command(ID_MENU_OPEN_OUT_FOLDER);
    // The frame records the launched path in `launched`, which is what the test compares.
    EXPECT_EQ(std::vector<wxString>{out.Path()}, frame->launched);
}

TEST_F(BatchWindowTest, TheFolderChooserCanMakeAFolder) {
    class Check : public wxExpectModalBase<wxDirDialog, Check> {
    protected:
        // Cancel leaves the folder field unchanged; only the dialog's ability to create folders is
        // checked.
        int OnInvoked(wxDirDialog* dialog) const override {
            EXPECT_TRUE(CanCreateFolders(*dialog));
            return wxID_CANCEL;
        }
    };
    wxTEST_DIALOG(guitest::PressButton(frame->m_folderButton), Check());
}

// ---------------------------------------------------------------------------
// The list

TEST_F(BatchWindowTest, DeleteRemovesTheSelectedEntriesAndTheNextBatchConvertsTheRest) {
    const wxArrayString paths = Sources({"a.png", "b.png", "c.png", "d.png", "e.png"});
    Drop(paths);
    EXPECT_EQ("5 files", frame->ListEditing().CountText());

    Select({1});
    Key(WXK_DELETE);
    // Deleting row 1 of a b c d e removes b.
    EXPECT_EQ((std::vector<wxString>{"a.png", "c.png", "d.png", "e.png"}), Labels());
    EXPECT_EQ((std::vector<int>{1}), Selected()) << "the entry after it is selected";
    Select({0, 3});
    // Backspace deletes too; rows 0 and 3 of a c d e are a and e.
    Key(WXK_BACK);
    EXPECT_EQ((std::vector<wxString>{"c.png", "d.png"}), Labels());
    EXPECT_EQ((std::vector<wxString>{paths[2], paths[3]}), Paths());
    EXPECT_EQ("2 files", frame->ListEditing().CountText());

    // Exactly the two left, in their order: serial numbers follow the list.
    frame->m_serialCheck->SetValue(true);
    frame->m_outFolderText->SetValue(out.Path());
    Build();
    EXPECT_EQ((std::vector<wxString>{"s_01.png", "s_02.png"}), mivora::test::ListDir(out.Path()));
    // c.png was the third source made, so its output is red 30, and d.png's is red 40.
    EXPECT_EQ(30, RedOf("s_01.png"));
    EXPECT_EQ(40, RedOf("s_02.png"));
}

TEST_F(BatchWindowTest, ManyEntriesAreRemovedAtOnce) {
    wxArrayString dropped;
    // The files are never opened here; only the list's labels and paths are checked.
    for (int i = 0; i < 300; ++i) dropped.Add(wxString::Format("/pics/%03d.png", i));
    Drop(dropped);
    Command(ID_LIST_SELECT_ALL);
    frame->m_sourceList->Deselect(7);
    frame->m_sourceList->Deselect(299);
    // All but rows 7 and 299 were selected, so those two alone remain.
    Command(ID_LIST_REMOVE);
    EXPECT_EQ((std::vector<wxString>{"007.png", "299.png"}), Labels());
    EXPECT_EQ((std::vector<wxString>{"/pics/007.png", "/pics/299.png"}), Paths());
}

TEST_F(BatchWindowTest, SelectedEntriesMoveUpAndDownTogether) {
    const wxArrayString paths = Sources({"a.png", "b.png", "c.png", "d.png", "e.png"});
    Drop(paths);
    // Each step starts from the order the one before left.
    Select({1, 3});
    // Starting from a b c d e with b and d selected, each swaps with the unselected entry above
    // it, and the selection follows them.
    Command(ID_LIST_MOVE_UP);
    EXPECT_EQ((std::vector<wxString>{"b.png", "a.png", "d.png", "c.png", "e.png"}), Labels());
    EXPECT_EQ((std::vector<int>{0, 2}), Selected());
    Command(ID_LIST_MOVE_UP);  // the top one stays, the other joins it
    EXPECT_EQ((std::vector<wxString>{"b.png", "d.png", "a.png", "c.png", "e.png"}), Labels());
    EXPECT_EQ((std::vector<int>{0, 1}), Selected());
    Select({3, 4});
    // The bottom entry e cannot move, and c cannot move into e's place, so the whole block stays.
    Command(ID_LIST_MOVE_DOWN);  // at the bottom: nothing moves
    EXPECT_EQ((std::vector<wxString>{"b.png", "d.png", "a.png", "c.png", "e.png"}), Labels());
    Select({0});
    // b and d swap, giving d b a c e.
    Command(ID_LIST_MOVE_DOWN);
    EXPECT_EQ((std::vector<wxString>{"d.png", "b.png", "a.png", "c.png", "e.png"}), Labels());
    EXPECT_EQ((std::vector<wxString>{paths[3], paths[1], paths[0], paths[2], paths[4]}), Paths());
}

TEST_F(BatchWindowTest, CtrlASelectsAllAndTheContextMenuOffersTheListsCommands) {
    Drop(Sources({"a.png", "b.png", "c.png"}));
    Key('A', wxMOD_CONTROL);
    EXPECT_EQ((std::vector<int>{0, 1, 2}), Selected());

    const struct {
        int id;  // wxID_SEPARATOR: a separator
        // The labels are expected in Japanese even though no catalogue is set in this test.
        const char* label;
    } items[] = {{ID_LIST_REMOVE, "削除"},
                 {ID_LIST_MOVE_UP, "上へ移動"},
                 {ID_LIST_MOVE_DOWN, "下へ移動"},
                 {wxID_SEPARATOR, ""},
                 {ID_LIST_RESULT_PREVIEW, "変換結果のプレビュー..."},
                 {wxID_SEPARATOR, ""},
                 {ID_LIST_SELECT_ALL, "すべて選択"},
                 {ID_MENU_SELECT_FAILED, "失敗したファイルを選択"},
                 {wxID_SEPARATOR, ""},
                 {ID_LIST_CLEAR, "クリア"}};
    // CreateMenu hands over the menu, which the unique_ptr deletes; reset below deletes the old
    // one.
    std::unique_ptr<wxMenu> menu(frame->ListEditing().CreateMenu());
    ASSERT_EQ(std::size(items), menu->GetMenuItemCount());
    for (size_t i = 0; i < std::size(items); ++i) {
        const wxMenuItem* item = menu->FindItemByPosition(i);
        if (items[i].id == wxID_SEPARATOR) {
            EXPECT_TRUE(item->IsSeparator()) << i;
            continue;
        }
        EXPECT_EQ(items[i].id, item->GetId());
        EXPECT_EQ(U8(items[i].label), item->GetItemLabelText());
        EXPECT_TRUE(item->IsEnabled()) << i;
    }
    // With nothing selected there is nothing to remove, move or preview.
    Select({});
    // Rebuilt because the enabled states are read when the menu is made.
    menu.reset(frame->ListEditing().CreateMenu());
    EXPECT_FALSE(menu->FindItem(ID_LIST_REMOVE)->IsEnabled());
    EXPECT_FALSE(menu->FindItem(ID_LIST_MOVE_UP)->IsEnabled());
    EXPECT_FALSE(menu->FindItem(ID_LIST_RESULT_PREVIEW)->IsEnabled());

    Command(ID_LIST_CLEAR);
    EXPECT_TRUE(Labels().empty());
    // Zero takes the plural "files".
    EXPECT_EQ("0 files", frame->ListEditing().CountText());
}

TEST_F(BatchWindowTest, TheCountIsJapaneseUnderAJapaneseLocale) {
    mivora::UseTranslations("ja");
    Drop(Sources({"a.png", "b.png"}));
    // The catalogue is reset before CountText is read, yet the Japanese count is still expected:
    // the wording comes from when the files were dropped.
    wxTranslations::Set(nullptr);
    EXPECT_EQ(U8("2 件"), frame->ListEditing().CountText());
}

// After a batch each row's tooltip gives its result, the failed ones with
// their reason, and one command selects the failed entries.
TEST_F(BatchWindowTest, TheListTellsWhichFilesFailedAndSelectsThem) {
    wxArrayString list = Sources({"a.png"});
    list.Add(sources.WriteFile("notes.txt", "not an image\n"));
    list.Add(Sources({"b.png"})[0]);
    // The bytes start with a PNG signature and then break off, so this file fails inside the
    // decoder rather than as an unknown format.
    list.Add(sources.WriteFile("broken.png", "\x89PNG\r\n\x1a\n truncated"));
    Drop(list);
    // Before any batch, the status shows only the path.
    EXPECT_EQ(list[1], frame->ListEditing().StatusText(1)) << "before a batch: the path only";
    frame->m_outFolderText->SetValue(out.Path());
    Build();

    EXPECT_EQ(list[0] + "\nwritten", frame->ListEditing().StatusText(0));
    EXPECT_TRUE(frame->ListEditing().StatusText(1).StartsWith(list[1] + "\nfailed: ")) << frame->ListEditing().StatusText(1);
    // The reason after "failed: " must not be empty.
    EXPECT_GT(frame->ListEditing().StatusText(1).length(), (list[1] + "\nfailed: ").length());
    Command(ID_MENU_SELECT_FAILED);
    // notes.txt (row 1) and broken.png (row 3) are the failed entries.
    EXPECT_EQ((std::vector<int>{1, 3}), Selected());

    // The results stay with their entries as they move, and go with them.
    Select({3});
    Command(ID_LIST_MOVE_UP);
    // broken.png goes from row 3 to row 1, giving a broken notes b, so the failed rows are now 1
    // and 2.
    Command(ID_LIST_MOVE_UP);
    Command(ID_MENU_SELECT_FAILED);
    EXPECT_EQ((std::vector<int>{1, 2}), Selected());
    Select({2});
    // Removing notes.txt leaves a broken b; only broken.png, now row 1, is still marked failed.
    Command(ID_LIST_REMOVE);
    Command(ID_MENU_SELECT_FAILED);
    EXPECT_EQ((std::vector<int>{1}), Selected());
    EXPECT_TRUE(frame->ListEditing().StatusText(1).StartsWith(list[3] + "\nfailed: "));
}

// ---------------------------------------------------------------------------
// Folders

// A dropped tree is written with its sub-folders below the output folder,
// as mivora-batch -R writes it; files dropped on their own are not.
TEST_F(BatchWindowTest, ADroppedTreeIsWrittenWithItsSubFolders) {
    // Made in this order, the sources are red 10 to 50, so a/x.png is red 20 and b/x.png red 40.
    Sources({"tree/x.png", "tree/a/x.png", "tree/a/deep/y.png", "tree/b/x.png", "single.png"});
    wxArrayString dropped;
    dropped.Add(sources.File("tree"));
    dropped.Add(sources.File("single.png"));
    Drop(dropped);
    frame->m_outFolderText->SetValue(out.Path());
    Build();
    for (const char* name : {"s_x.png", "a/s_x.png", "a/deep/s_y.png", "b/s_x.png", "s_single.png"})
        EXPECT_TRUE(wxFileName::FileExists(out.File(name))) << name;
    EXPECT_EQ(20, RedOf("a/s_x.png"));
    EXPECT_EQ(40, RedOf("b/s_x.png"));
    // The dropped folder's own name does not appear in the output: its contents go to the output
    // root beside the single file.
    EXPECT_EQ((std::vector<wxString>{"a", "b", "s_single.png", "s_x.png"}),
              mivora::test::ListDir(out.Path()));
}

TEST_F(BatchWindowTest, AFolderAddedFromTheMenuIsWalkedAsADropIs) {
    Sources({"tree/x.png", "tree/a/y.png"});
    class Choose : public wxExpectModalBase<wxDirDialog, Choose> {
    public:
        explicit Choose(wxString path) : m_path(std::move(path)) {}

    protected:
        int OnInvoked(wxDirDialog* dialog) const override {
            // The base class's SetPath is called explicitly, so the derived dialog's override is
            // bypassed.
            dialog->wxDirDialogBase::SetPath(m_path);
            return wxID_OK;
        }

    private:
        wxString m_path;
    };
    wxTEST_DIALOG(Command(ID_MENU_ADD_FOLDER), Choose(sources.File("tree")));
    // The expected order puts the file in the sub-folder before the folder's own file.
    EXPECT_EQ((std::vector<wxString>{"y.png", "x.png"}), Labels());
    frame->m_outFolderText->SetValue(out.Path());
    Build();
    EXPECT_TRUE(wxFileName::FileExists(out.File("a/s_y.png")));
    EXPECT_TRUE(wxFileName::FileExists(out.File("s_x.png")));
}

// ---------------------------------------------------------------------------
// The preview

TEST_F(BatchWindowTest, AFailedPreviewWritesItsReasonInThePreviewArea) {
    wxArrayString list;
    // The name ends in .png but the content is text, so the preview fails.
    list.Add(sources.WriteFile("notes.png", "not an image\n"));
    list.Add(Sources({"good.png"})[0]);
    Drop(list);
    wxMouseEvent dclick(wxEVT_LEFT_DCLICK);
    Select({0});
    frame->ImageView(dclick);
    // The preview finishes later than the call, so the test polls until nothing is pending.
    ASSERT_TRUE(guitest::WaitFor([this] { return !frame->PreviewPending(); }, 20000));
    EXPECT_TRUE(frame->m_previewText->IsShown());
    EXPECT_FALSE(frame->m_preview->IsShown());
    // The reason, wrapped to the area's width; the toolkit's messages after
    // it stay in the tooltip.
    wxString shown = frame->m_previewText->GetLabel();
    EXPECT_FALSE(shown.empty());
    // Wrapping only turns spaces into line breaks, so the label with breaks turned back into
    // spaces must begin the tooltip.
    shown.Replace("\n", " ");
    EXPECT_TRUE(frame->m_preview->GetToolTipText().StartsWith(shown)) << shown;
    const wxRect area = frame->m_previewText->GetRect();
    EXPECT_GE(area.height, 120);
    // The folder is made first, with every missing level, so saving the screenshot cannot fail for
    // lack of it.
    wxFileName::Mkdir(MIVORA_SCREENSHOT_DIR, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    EXPECT_TRUE(guitest::SaveScreenshot(frame, MIVORA_SCREENSHOT_DIR "/preview-failed.png"));

    // The next preview that works takes the area back.
    Select({1});
    frame->ImageView(dclick);
    // The wait lasts until a bitmap is set, because the preview text is still shown until then.
    ASSERT_TRUE(guitest::WaitFor([this] { return frame->m_preview->GetBitmap().IsOk(); }, 20000));
    EXPECT_TRUE(frame->m_preview->IsShown());
    EXPECT_FALSE(frame->m_previewText->IsShown());
}

}  // namespace

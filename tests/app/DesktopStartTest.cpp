// The window as the desktop starts it: with files and folders on its
// command line, and with the product icon.
#include <unistd.h>

#include <type_traits>

#include <wx/filename.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/iconbndl.h>
#include <wx/log.h>
#include <wx/testing.h>
#include <wx/translation.h>

#include "ProgressLine.h"
#include "TempDir.h"
#include "batch/Batch.h"
#include "support/Translations.h"
#include "TestFrame.h"

namespace {

using mivora::test::TempDir;

class CollectedErrors : public wxLog {
public:
    CollectedErrors() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~CollectedErrors() override { wxLog::SetActiveTarget(m_previous); }
    std::vector<wxString> errors;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
        if (level <= wxLOG_Warning) errors.push_back(msg);
    }

private:
    wxLog* m_previous;
};

TEST_F(FrameTest, StartPathsAreListedInOrderWithFoldersExpandedAndMissingOnesLoggedOnce) {
    TempDir dir;
    const wxImage image(8, 6);
    const wxString first = dir.WriteImage("first.png", image);
    dir.MakeDir("album/2024");
    const wxString b = dir.WriteImage("album/b.jpg", image);
    const wxString a = dir.WriteImage("album/2024/a.png", image);
    dir.WriteFile("album/readme.txt", "not a picture");
    const wxString last = dir.WriteImage("last.bmp", image);
    // A relative path is taken from the folder the program was started in.
    const wxString cwd = wxGetCwd();
    ASSERT_TRUE(wxSetWorkingDirectory(dir.Path()));

    CollectedErrors log;
    wxArrayString given;
    for (const wxString& path : {first, wxString("album"), dir.File("gone.png"), last,
                                 wxString("also-gone"), first})
        given.Add(path);
    frame->ListStartPaths(given);
    wxSetWorkingDirectory(cwd);

    const std::vector<wxString> want = {first, a, b, last, first};
    EXPECT_EQ(want, std::vector<wxString>(frame->m_sourcePaths.begin(), frame->m_sourcePaths.end()));
    ASSERT_EQ(want.size(), frame->m_sourceList->GetCount());
    EXPECT_EQ("a.png", frame->m_sourceList->GetString(1));
    ASSERT_EQ(1u, log.errors.size()) << "the missing paths are reported together";
    EXPECT_TRUE(log.errors[0].Contains(dir.File("gone.png"))) << log.errors[0];
    EXPECT_TRUE(log.errors[0].Contains("also-gone")) << log.errors[0];
    EXPECT_FALSE(log.errors[0].Contains("first.png")) << log.errors[0];
}

TEST_F(FrameTest, TheWindowCarriesTheProductIconInEverySize) {
    const wxIconBundle& icons = frame->GetIcons();
    ASSERT_EQ(6u, icons.GetIconCount());
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const wxIcon icon = icons.GetIconOfExactSize(wxSize(size, size));
        EXPECT_TRUE(icon.IsOk()) << size;
    }
}

// The picture of the window a software centre shows (the AppStream file's
// screenshot, kept as packaging/screenshots/main-window.png): the window as
// a file manager opens it with a few photos, on a Japanese desktop, the
// gauge and the list's count in sight.
TEST_F(FrameTest, ScreenshotForTheSoftwareCentre) {
    mivora::UseTranslations("ja");
    TempDir dir;
    wxArrayString photos;
    for (const char* name : {"beach.jpg", "harbour.jpg", "mountains.jpg", "old-town.png",
                             "sunset.jpg", "wedding-001.jpg"}) {
        wxImage image(64, 48);
        image.SetRGB(wxRect(0, 0, 64, 48), 40, 120, 200);
        photos.Add(dir.WriteImage(name, image));
    }
    frame->ListStartPaths(photos);
    frame->m_outFolderText->SetValue("/home/user/Pictures/small");
    frame->m_sourceList->SetSelection(2);
    frame->m_sourceList->SetFirstItem(0);
    guitest::Pump(200);
    wxFileName::Mkdir(MIVORA_SCREENSHOT_DIR, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    // As a batch of the six leaves it.
    mivora::BatchSummary summary;
    summary.written = summary.done = 6;
    frame->Progress().Start(6);
    frame->Progress().Finish(summary);
    frame->m_gauge->SetValue(100);
    guitest::Pump(100);
    wxTranslations::Set(nullptr);
    ASSERT_TRUE(guitest::SaveScreenshot(frame, wxString(MIVORA_SCREENSHOT_DIR) + "/software-centre.png"));
}

// Answers a dialog with Cancel, keeping its title and its filters.
template <class Dialog>
class SeenDialog : public wxExpectModalBase<Dialog, SeenDialog<Dialog>> {
public:
    SeenDialog(wxString& title, wxString& wildcard) : m_title(title), m_wildcard(wildcard) {}

protected:
    int OnInvoked(Dialog* dialog) const override {
        m_title = dialog->GetMessage();
        if constexpr (std::is_same_v<Dialog, wxFileDialog>) m_wildcard = dialog->GetWildcard();
        return wxID_CANCEL;
    }

private:
    wxString& m_title;
    wxString& m_wildcard;
};

// The window under a Japanese locale: the texts that go through the
// translation lookup (English under any other) are Japanese.
class JapaneseFrameTest : public FrameTest {
protected:
    void SetUp() override {
        mivora::UseTranslations("ja");
        FrameTest::SetUp();
    }
    void TearDown() override {
        FrameTest::TearDown();
        wxTranslations::Set(nullptr);
    }
};

TEST_F(JapaneseFrameTest, TheHelpMenuAndTheDialogsSpeakJapanese) {
    const auto U8 = [](const char* text) { return wxString::FromUTF8(text); };
    EXPECT_EQ(U8("ホームページ\tCtrl-H"), frame->m_menuBar->FindItem(ID_MENU_HOME)->GetItemLabel());
    EXPECT_EQ(U8("このアプリについて\tCtrl-T"),
              frame->m_menuBar->FindItem(ID_MENU_ABOUT)->GetItemLabel());

    wxString title, wildcard;
    wxTEST_DIALOG(guitest::PressButton(frame->m_addButton),
                  SeenDialog<wxFileDialog>(title, wildcard));
    EXPECT_EQ(U8("画像ファイルを開く"), title);
    for (const char* filter : {"BMP と GIF ファイル (*.bmp;*.gif)|", "PNG ファイル (*.png)|",
                               "JPG ファイル (*.jpg)|"})
        EXPECT_TRUE(wildcard.Contains(U8(filter))) << wildcard;
    wxTEST_DIALOG(guitest::PressButton(frame->m_folderButton),
                  SeenDialog<wxDirDialog>(title, wildcard));
    EXPECT_EQ(U8("出力先フォルダを選択"), title);
}

}  // namespace

// 設定 → 読み込み → アニメーションを保持する in a real window: an animated
// GIF's result preview shows its first frame and its frame count, a batch
// writes every frame, and the source's row says how many.
#include <string>

#include <wx/listbox.h>
#include <wx/log.h>
#include <wx/menu.h>

#include "../core/AnimationFixtures.h"
#include "DnDFiles.h"
#include "ResultPreview.h"
#include "TempDir.h"
#include "TestFrame.h"
#include "TestHelpers.h"
#include "formats/Animation.h"

namespace {

using mivora::app::ResultPreviewFrame;
using mivora::test::TempDir;

wxString U8(const char* text) { return wxString::FromUTF8(text); }

// Each test starts with the output folder set to a temporary directory, the animated GIF fixture
// as the only source, and GIF as the output format.
class AnimationWindowTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        frame->m_outFolderText->SetValue(out.Path());
        source = dir.WriteFile("anim.gif", mivora::anim::GifFixture().bytes);
        wxArrayString dropped;
        dropped.Add(source);
        // Calls the list's drop target directly, so the file enters the list the same way a real
        // drop would.
        static_cast<DnDFiles*>(frame->m_sourceList->GetDropTarget())->OnDropFiles(0, 0, dropped);
        frame->m_formatCombo->SetSelection(frame->m_formatCombo->FindString("GIF"));
    }
    void TearDown() override {
        FrameTest::TearDown();
        // Runs after the frame is gone, to check that no child process (such as a worker) outlives
        // the test.
        mivora::test::ExpectNoChildLeft();
    }

    TempDir dir, out;
    wxString source;
};

TEST_F(AnimationWindowTest, TheMenuItemKeepsTheFramesAndThePreviewAndTheRowSayHowMany) {
    wxMenuItem* item = frame->m_settingsMenu->FindItem(ID_MENU_ANIMATED);
    ASSERT_TRUE(item);
    EXPECT_EQ(U8("アニメーションを保持する"), item->GetItemLabelText());
    EXPECT_FALSE(item->IsChecked());
    // Frames are kept only with this item checked, and it starts unchecked.
    frame->m_settingsMenu->Check(ID_MENU_ANIMATED, true);

    frame->m_sourceList->SetSelection(0);
    const int id = frame->m_fileMenu->FindItem(U8("変換結果のプレビュー..."));
    ASSERT_NE(wxNOT_FOUND, id);
    wxCommandEvent command(wxEVT_MENU, id);
    frame->ProcessWindowEvent(command);
    ResultPreviewFrame* preview = frame->ResultPreview().Shown();
    ASSERT_TRUE(preview);
    // The preview is answered in the background, so the test polls for up to 60 s until it is idle
    // and has pixels.
    ASSERT_TRUE(guitest::WaitFor([&] {
        return !preview->Busy() && preview->Answer(ResultPreviewFrame::Result).pixels.IsOk();
    }, 60000));
    // The first frame, red all over, at the batch's 50 %.
    const wxImage& shown = preview->Answer(ResultPreviewFrame::Result).pixels;
    EXPECT_EQ(255, shown.GetRed(0, 0));
    EXPECT_EQ(0, shown.GetGreen(0, 0));
    // The fixture has four frames, and the preview reports the count both as a field and in its
    // text lines.
    EXPECT_EQ(4, preview->Answer(ResultPreviewFrame::Result).result.frames);
    EXPECT_TRUE(preview->Lines(ResultPreviewFrame::Result).Contains("4 frames"))
        << preview->Lines(ResultPreviewFrame::Result);
    preview->Close(true);

    {
        // Suppresses log output while the batch runs, so nothing waits on a message box.
        wxLogNull quiet;
        guitest::PressButton(frame->m_buildButton);
    }
    const std::string written = mivora::test::ReadFileBytes(out.File("s_anim.gif"));
    wxString problem;
    auto reader = mivora::OpenAnimation(written, {}, false, problem);
    ASSERT_TRUE(reader) << problem;
    EXPECT_EQ(4, reader->Info().frames);
    EXPECT_EQ(4, reader->Info().plays);
    // The source's row gives its path, then on a second line the frame count of what was written.
    EXPECT_EQ((source + "\nwritten: 4 frames").utf8_string(),
              frame->ListEditing().StatusText(0).utf8_string());
}

}  // namespace

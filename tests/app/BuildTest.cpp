// The Build and Cancel buttons driving real batches in a real window. Events
// a user would make during a batch are queued before Build is pressed; the
// batch's yield after the first file delivers them.
#include <cstdio>
#include <string>

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/translation.h>

#include "pipeline/Converter.h"
#include "DnDFiles.h"
#include "ImageCompare.h"
#include "RepeatedStripsTiff.h"
#include "TempDir.h"
#include "TestHelpers.h"
#include "support/Translations.h"
#include "TestFrame.h"

namespace {

using mivora::test::TempDir;

// Queues a click of `button`, delivered at the next yield.
void QueueClick(wxWindow* button) {
    auto* click = new wxCommandEvent(wxEVT_BUTTON, button->GetId());
    click->SetEventObject(button);
    button->GetEventHandler()->QueueEvent(click);
}

// Records what is logged, and whether a batch was running at the time.
class RecordingLog : public wxLog {
public:
    explicit RecordingLog(const TestFrame* frame) : m_frame(frame) {
        m_previous = wxLog::SetActiveTarget(this);
    }
    ~RecordingLog() override { wxLog::SetActiveTarget(m_previous); }

    std::vector<wxString> errors;
    int loggedDuringBatch = 0;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
        if (level > wxLOG_Warning) return;
        errors.push_back(msg);
        if (TestFrame::s_live == m_frame && m_frame->m_batchRunning) ++loggedDuringBatch;
    }

private:
    const TestFrame* m_frame;
    wxLog* m_previous;
};

class BuildTest : public FrameTest {
protected:
    // `count` sources of `width` x `height` named img0.png, img1.png, ... in
    // the list, and an output folder set in the panel.
    void AddSources(int count, int width = 40, int height = 20) {
        wxArrayString paths;
        for (int i = 0; i < count; ++i) {
            wxImage image(width, height);
            image.SetRGB(wxRect(0, 0, width, height), 10 * i, 100, 200);
            paths.Add(sources.WriteImage(wxString::Format("img%d.png", i), image));
        }
        Drop(paths);
        frame->m_outFolderText->SetValue(out.Path());
    }
    void Drop(const wxArrayString& paths) {
        static_cast<DnDFiles*>(frame->m_sourceList->GetDropTarget())->OnDropFiles(0, 0, paths);
    }
    wxSize OutputSize(const wxString& name) const {
        wxImage image;
        wxLogNull quiet;
        return image.LoadFile(out.File(name)) ? image.GetSize() : wxDefaultSize;
    }

    TempDir sources, out;
};

TEST_F(BuildTest, GaugeShowsEachFileAndTheNextBatchStartsFromTheLastValue) {
    AddSources(3);
    guitest::PressButton(frame->m_buildButton);
    ASSERT_EQ(4u, frame->progress.size());
    EXPECT_EQ((std::vector<int>{33, 66, 100}),
              std::vector<int>(frame->progress.begin() + 1, frame->progress.end()));
    EXPECT_EQ(100, frame->m_gauge->GetValue());
    for (const char* name : {"s_img0.png", "s_img1.png", "s_img2.png"})
        EXPECT_EQ(wxSize(20, 10), OutputSize(name)) << name;

    frame->progress.clear();
    guitest::PressButton(frame->m_buildButton);
    EXPECT_EQ((std::vector<int>{100, 33, 66, 100}), frame->progress);
}

// The file being converted when Cancel is pressed is written if it is done
// within the window's grace; the grace is made long here, so that a slow
// machine still finishes the first file in it.
TEST_F(BuildTest, CancelDuringTheFirstOfFiveLeavesOneFile) {
    AddSources(5);
    frame->m_cancelGrace = std::chrono::minutes(1);
    QueueClick(frame->m_cancelButton);
    guitest::PressButton(frame->m_buildButton);
    EXPECT_EQ(20, frame->m_gauge->GetValue());
    EXPECT_EQ(std::vector<wxString>{"s_img0.png"}, mivora::test::ListDir(out.Path()));

    // The next batch clears the request and runs to the end.
    guitest::PressButton(frame->m_buildButton);
    EXPECT_EQ(5u, mivora::test::ListDir(out.Path()).size());
    EXPECT_EQ(100, frame->m_gauge->GetValue());
}

TEST_F(BuildTest, SwitchingToSizeModeTakesEffectFromTheNextFile) {
    AddSources(3, 200, 100);
    frame->m_widthSpin->SetValue(30);
    frame->m_heightSpin->SetValue(40);
    frame->CallAfter([f = frame] { f->m_sizeRadio->SetValue(true); });
    guitest::PressButton(frame->m_buildButton);
    EXPECT_EQ(wxSize(100, 50), OutputSize("s_img0.png"));
    EXPECT_EQ(wxSize(30, 40), OutputSize("s_img1.png"));
    EXPECT_EQ(wxSize(30, 40), OutputSize("s_img2.png"));
}

TEST_F(BuildTest, ClearDuringABatchDoesNotStopOrDerailIt) {
    AddSources(3);
    QueueClick(frame->m_clearButton);
    guitest::PressButton(frame->m_buildButton);
    EXPECT_EQ(0u, frame->m_sourceList->GetCount());
    EXPECT_EQ(3u, mivora::test::ListDir(out.Path()).size()) << "the batch runs on the paths it started with";
}

TEST_F(BuildTest, BuildDuringABatchIsIgnored) {
    AddSources(3);
    QueueClick(frame->m_buildButton);
    guitest::PressButton(frame->m_buildButton);
    EXPECT_EQ(2, frame->buildCalls);
    EXPECT_EQ(4u, frame->progress.size()) << "a second batch ran inside the first";
}

TEST_F(BuildTest, ClosingDuringABatchCancelsItAndClosesAfterwards) {
    AddSources(4);
    frame->m_cancelGrace = std::chrono::minutes(1);
    QueueClick(frame->m_exitButton);
    guitest::PressButton(frame->m_buildButton);
    EXPECT_EQ(std::vector<wxString>{"s_img0.png"}, mivora::test::ListDir(out.Path()));
    EXPECT_TRUE(guitest::WaitFor([] { return TestFrame::s_live == nullptr; }));
}

// A batch of the window in print units with the box turned to each
// photograph, and under a size limit whose floor makes a picture smaller;
// each source's line in the list says the quality and size it chose.
TEST_F(BuildTest, PrintSizesTurnTheBoxAndTheSizeLimitSaysWhatItChose) {
    wxImage landscape(90, 60), portrait(60, 90);
    landscape.SetRGB(wxRect(0, 0, 90, 60), 200, 100, 50);
    portrait.SetRGB(wxRect(0, 0, 60, 90), 50, 100, 200);
    wxArrayString paths;
    paths.Add(sources.WriteImage("land.png", landscape));
    paths.Add(sources.WriteImage("port.png", portrait));
    Drop(paths);
    frame->m_outFolderText->SetValue(out.Path());
    mivora::RunSettings settings = frame->CaptureRunSettings();
    settings.dpi = 10;  // 10 x 15 cm is 39 x 59 pixels
    settings.sizeRule = settings.boxRule = mivora::SizeRule::Fit;
    frame->ApplySettings(settings);
    frame->m_sizeRadio->SetValue(true);
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    guitest::Choose(frame->m_sizeUnitChoice, "cm");
    frame->m_widthSpin->SetValue(10);
    frame->m_heightSpin->SetValue(15);
    guitest::PressButton(frame->m_buildButton);
    EXPECT_EQ(wxSize(39, 26), OutputSize("s_land.png")) << "the box as it is";
    EXPECT_EQ(wxSize(39, 59), OutputSize("s_port.png"));
    frame->m_settingsMenu->Check(mivora::app::ID_MENU_ROTATE_BOX, true);
    guitest::PressButton(frame->m_buildButton);
    EXPECT_EQ(wxSize(59, 39), OutputSize("s_land.png")) << "the box turned";
    EXPECT_EQ(wxSize(39, 59), OutputSize("s_port.png"));

    // Noise at JPEG 95 under 12 KB with a floor of 80: smaller, never blocky.
    wxImage noise(200, 150);
    unsigned state = 3;
    unsigned char* rgb = noise.GetData();
    for (int i = 0; i < 200 * 150 * 3; ++i) {
        state = state * 1664525u + 1013904223u;
        rgb[i] = static_cast<unsigned char>(state >> 24);
    }
    wxArrayString noisy;
    noisy.Add(sources.WriteImage("noise.png", noise));
    Drop(noisy);
    settings = frame->CaptureRunSettings();
    settings.sizeRule = mivora::SizeRule::Ratio;
    settings.ratio = 100;
    settings.formatIndex = 1;
    settings.encoders.Set("jpegQuality", 95);
    settings.maxBytes = 12000;
    settings.minQuality = 80;
    frame->ApplySettings(settings);
    guitest::PressButton(frame->m_buildButton);
    wxImage written;
    {
        wxLogNull quiet;
        ASSERT_TRUE(written.LoadFile(out.File("s_noise.jpg")));
    }
    EXPECT_LE(wxFileName::GetSize(out.File("s_noise.jpg")), 12000u);
    EXPECT_LT(written.GetWidth(), 200);
    const wxString said = frame->ListEditing().StatusText(2);
    ASSERT_TRUE(said.StartsWith(noisy[0] + "\n")) << said;
    int quality = 0, width = 0, height = 0;
    const std::string chosen(said.AfterFirst('\n').AfterFirst(' ').utf8_str());
    // In the catalogue's language: "品質 92、143 x 107" or "quality 92, 143 x 107".
    ASSERT_TRUE(std::sscanf(chosen.c_str(), "品質 %d、%d x %d", &quality, &width, &height) == 3 ||
                std::sscanf(chosen.c_str(), "quality %d, %d x %d", &quality, &width, &height) == 3)
        << said;
    EXPECT_GE(quality, 80);
    EXPECT_EQ(written.GetSize(), wxSize(width, height));
}

TEST_F(BuildTest, FailuresAreLoggedTogetherWhenTheBatchEnds) {
    AddSources(1);
    wxArrayString bad;
    bad.Add(sources.WriteFile("notes.txt", "plain text\n"));
    bad.Add(sources.WriteFile("broken.png", "\x89PNG\r\n\x1a\n truncated"));
    bad.Add(sources.File("missing.jpg"));
    Drop(bad);

    RecordingLog log(frame);
    guitest::PressButton(frame->m_buildButton);
    EXPECT_EQ(0, log.loggedDuringBatch);
    // One line a failed file, then the summary that the log window shows
    // as its message.
    ASSERT_EQ(4u, log.errors.size());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(log.errors[i].StartsWith(bad[i] + ": ")) << log.errors[i];
        EXPECT_FALSE(log.errors[i].Contains("\n")) << log.errors[i];
    }
    EXPECT_EQ("3 of 4 files could not be converted", log.errors[3]);
    EXPECT_EQ(std::vector<wxString>{"s_img0.png"}, mivora::test::ListDir(out.Path()));
    EXPECT_EQ(100, frame->m_gauge->GetValue());
}

// A JPEG cut short fails by default; with 設定 → 壊れたファイルも書き出す it
// is written, and its warnings are logged after the failures, each on a line
// of its own, with their summary before the failures' one, which the log
// window shows as its message.
TEST_F(BuildTest, DamagedFilesAreWrittenWhenTheMenuAllowsAndWarningsFollowTheFailures) {
    AddSources(1);
    wxMemoryOutputStream encoded;
    ASSERT_TRUE(mivora::test::MakePatternImage(64, 48).SaveFile(encoded, wxBITMAP_TYPE_JPEG));
    std::string jpeg(static_cast<std::size_t>(encoded.GetLength()), '\0');
    encoded.CopyTo(&jpeg[0], jpeg.size());
    wxArrayString more;
    more.Add(sources.WriteFile("notes.txt", "plain text\n"));
    more.Add(sources.WriteFile("cut.jpg", jpeg.substr(0, jpeg.size() * 6 / 10)));
    Drop(more);
    const wxString reason = "the file is cut short; the picture is incomplete";

    wxMenuItem* item = frame->m_settingsMenu->FindItem(ID_MENU_ALLOW_DAMAGED);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->IsCheckable());
    EXPECT_EQ(wxString::FromUTF8("壊れたファイルも書き出す"), item->GetItemLabelText());
    EXPECT_FALSE(item->IsChecked());
    {
        RecordingLog log(frame);
        guitest::PressButton(frame->m_buildButton);
        ASSERT_EQ(3u, log.errors.size());
        EXPECT_TRUE(log.errors[0].StartsWith(more[0] + ": ")) << log.errors[0];
        EXPECT_TRUE(log.errors[1].StartsWith(more[1] + ": " + reason)) << log.errors[1];
        EXPECT_EQ("2 of 3 files could not be converted", log.errors[2]);
    }
    EXPECT_EQ(std::vector<wxString>{"s_img0.png"}, mivora::test::ListDir(out.Path()));

    frame->m_settingsMenu->Check(ID_MENU_ALLOW_DAMAGED, true);
    RecordingLog log(frame);
    guitest::PressButton(frame->m_buildButton);
    ASSERT_GE(log.errors.size(), 4u);
    EXPECT_TRUE(log.errors[0].StartsWith(more[0] + ": ")) << log.errors[0];
    EXPECT_EQ(more[1] + ": warning: " + reason, log.errors[1]);
    for (size_t i = 1; i + 2 < log.errors.size(); ++i)
        EXPECT_TRUE(log.errors[i].StartsWith(more[1] + ": warning: ")) << log.errors[i];
    EXPECT_EQ("1 of 3 files were written with warnings", log.errors[log.errors.size() - 2]);
    EXPECT_EQ("1 of 3 files could not be converted", log.errors.back());
    EXPECT_EQ((std::vector<wxString>{"s_cut.png", "s_img0.png"}), mivora::test::ListDir(out.Path()));
}

TEST(FailureLog, OurReasonAndTheToolkitsMessagesAreSeparated) {
    mivora::FileResult result;
    result.sourcePath = "/photos/a.png";
    result.status = mivora::FileResult::Status::Failed;
    EXPECT_EQ("/photos/a.png: failed", FailureLogLine(result));
    result.messages.Add("the file is not an image the program can read");
    EXPECT_EQ("/photos/a.png: the file is not an image the program can read",
              FailureLogLine(result));
    result.messages.Add("PNG file: bad header.");
    result.messages.Add("libpng error: IDAT: CRC error");
    EXPECT_EQ("/photos/a.png: the file is not an image the program can read "
              "(PNG file: bad header.; libpng error: IDAT: CRC error)",
              FailureLogLine(result));
    EXPECT_EQ("1 of 1 file could not be converted", FailureLogSummary(1, 1));
}

// Under a Japanese locale the log window's lines are Japanese: the reason,
// made in the worker process, and the summary.
TEST_F(BuildTest, TheFailureLogIsJapaneseUnderAJapaneseLocale) {
    AddSources(1);
    wxArrayString bad;
    bad.Add(sources.WriteFile("notes.txt", "plain text\n"));
    Drop(bad);
    std::vector<wxString> errors;
    {
        // The workers the batch starts inherit the environment.
        mivora::test::ScopedEnv language("LANGUAGE", "ja");
        mivora::UseTranslations();
        RecordingLog log(frame);
        guitest::PressButton(frame->m_buildButton);
        errors = log.errors;
        wxTranslations::Set(nullptr);
    }
    ASSERT_EQ(2u, errors.size());
    EXPECT_EQ(bad[0] + ": " + wxString::FromUTF8("画像を読み込めません: どの画像形式のデータでもありません"),
              errors[0]);
    EXPECT_EQ(wxString::FromUTF8("2 件中 1 件を変換できませんでした"), errors[1]);
}

// A library's English detail follows the Japanese reason once, in
// parentheses, however often the library said it (for every strip).
TEST_F(BuildTest, ALibrarysDetailFollowsTheJapaneseReasonOnceInParentheses) {
    wxArrayString bad;
    bad.Add(sources.WriteFile("strips.tif", mivora::test::TiffOfOneBadStripRepeated(true)));
    Drop(bad);
    frame->m_outFolderText->SetValue(out.Path());
    std::vector<wxString> errors;
    {
        mivora::test::ScopedEnv language("LANGUAGE", "ja");
        mivora::UseTranslations();
        RecordingLog log(frame);
        guitest::PressButton(frame->m_buildButton);
        errors = log.errors;
        wxTranslations::Set(nullptr);
    }
    ASSERT_EQ(2u, errors.size());
    const wxString line = errors[0];
    const wxString head =
        bad[0] + ": " + wxString::FromUTF8("画像データが壊れています。画像の一部が欠けています (");
    EXPECT_TRUE(line.StartsWith(head)) << line.utf8_str();
    EXPECT_TRUE(line.EndsWith(")")) << line.utf8_str();
    size_t said = 0;
    for (size_t at = line.find("Using code not yet in table"); at != wxString::npos;
         at = line.find("Using code not yet in table", at + 1))
        ++said;
    EXPECT_EQ(1u, said) << line.utf8_str();
}

TEST_F(BuildTest, SerialNumbersAreUsedUpByFilesThatFail) {
    wxArrayString paths;
    paths.Add(sources.WriteFile("notes.txt", "plain text\n"));
    Drop(paths);
    AddSources(2);
    frame->m_serialCheck->SetValue(true);
    {
        wxLogNull quiet;
        guitest::PressButton(frame->m_buildButton);
    }
    EXPECT_EQ((std::vector<wxString>{"s_02.png", "s_03.png"}), mivora::test::ListDir(out.Path()));
}

}  // namespace

namespace {

TEST_F(BuildTest, ScreenshotAfterABatchWithAPreview) {
    AddSources(3, 400, 300);
    guitest::PressButton(frame->m_buildButton);
    frame->m_sourceList->SetSelection(1);
    wxMouseEvent dclick(wxEVT_LEFT_DCLICK);
    frame->ImageView(dclick);
    guitest::Pump(200);
    wxFileName::Mkdir(MIVORA_SCREENSHOT_DIR, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    EXPECT_TRUE(guitest::SaveScreenshot(frame, wxString(MIVORA_SCREENSHOT_DIR) + "/after-batch.png"));
    EXPECT_EQ(100, frame->m_gauge->GetValue());
}

}  // namespace

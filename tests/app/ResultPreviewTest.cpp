// 変換結果のプレビュー in a real window: the selected source beside its output
// as the panel's settings would write it, measured from bytes a worker
// really encoded (the same bytes a batch writes), following the selection
// and the settings, and living through files that crash or hang the worker.
#include <functional>
#include <memory>
#include <string>

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/listbox.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/timer.h>
#include <wx/translation.h>

#include "DnDFiles.h"
#include "ImageCompare.h"
#include "ResultPreview.h"
#include "TempDir.h"
#include "TestFrame.h"
#include "TestHelpers.h"
#include "settings/Options.h"
#include "support/Translations.h"

namespace {

using mivora::app::ResultPreviewFrame;
using mivora::test::ScopedEnv;
using mivora::test::TempDir;

wxString U8(const char* text) { return wxString::FromUTF8(text); }

// A picture with detail everywhere, so that a JPEG's size follows its
// quality closely.
wxImage Photo(int width, int height) {
    wxImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned noise = (x * 7919u + y * 104729u + x * y * 31u) % 97u;
            image.SetRGB(x, y, static_cast<unsigned char>((x * 255) / width),
                         static_cast<unsigned char>((y * 255) / height + noise),
                         static_cast<unsigned char>(noise * 2));
        }
    return image;
}

std::string Jpeg(const wxImage& image) {
    wxMemoryOutputStream out;
    EXPECT_TRUE(image.SaveFile(out, wxBITMAP_TYPE_JPEG));
    std::string bytes(static_cast<std::size_t>(out.GetLength()), '\0');
    out.CopyTo(&bytes[0], bytes.size());
    return bytes;
}

// A timer of the test's own: it fires only while the window's event loop runs.
class Ticks : public wxTimer {
public:
    Ticks() { Start(10); }
    ~Ticks() override { Stop(); }
    void Notify() override { ++count; }
    int count = 0;
};

class ResultPreviewTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        frame->m_outFolderText->SetValue(out.Path());
    }
    void TearDown() override {
        FrameTest::TearDown();
        // The preview's workers go with the window, and none is left.
        mivora::test::ExpectNoChildLeft();
    }

    void List(const std::vector<wxString>& paths) {
        wxArrayString dropped;
        for (const wxString& path : paths) dropped.Add(path);
        static_cast<DnDFiles*>(frame->m_sourceList->GetDropTarget())->OnDropFiles(0, 0, dropped);
    }
    void Select(int row) {
        frame->m_sourceList->SetSelection(wxNOT_FOUND);
        frame->m_sourceList->SetSelection(row);
    }

    // Opens the window from the ファイル menu's item, as a user would.
    ResultPreviewFrame* Open() {
        const int id = frame->m_fileMenu->FindItem(U8("変換結果のプレビュー..."));
        EXPECT_NE(wxNOT_FOUND, id) << "no such item in ファイル";
        wxCommandEvent command(wxEVT_MENU, id);
        frame->ProcessWindowEvent(command);
        ResultPreviewFrame* preview = frame->ResultPreview().Shown();
        EXPECT_TRUE(preview && preview->IsShown());
        return preview;
    }
    bool Settled(ResultPreviewFrame* preview, int timeoutMs = 60000) {
        return guitest::WaitFor([preview] { return !preview->Busy(); }, timeoutMs);
    }

    // The length of what a real batch of these settings writes for the
    // selected file (the only one listed), named `name`.
    long long BatchWrites(const wxString& name) {
        wxLogNull quiet;
        guitest::PressButton(frame->m_buildButton);
        const wxFileName written(out.File(name));
        return written.FileExists() ? static_cast<long long>(written.GetSize().GetValue()) : -1;
    }

    TempDir dir, out;
};

// The sizes, the bytes and the quality are those of the file a batch of the
// same settings writes, and each picture is drawn at its own proportions.
TEST_F(ResultPreviewTest, TheResultIsWhatABatchWrites) {
    const wxImage photo = Photo(300, 200);
    const long long jpegAt75 = static_cast<long long>(Jpeg(photo).size());
    List({dir.WriteImage("photo.png", photo)});
    Select(0);
    ResultPreviewFrame* preview = Open();
    ASSERT_TRUE(preview);

    struct Row {
        const char* what;
        int format;             // the format box's index
        bool box;               // サイズ指定, with width x height
        int ratio, width, height;
        long long maxBytes;
        const char* name;       // of the batch's output
        wxSize size;            // of the output
    };
    const Row rows[] = {
        {"PNG at half size", 0, false, 50, 0, 0, 0, "s_photo.png", wxSize(150, 100)},
        {"JPEG to exactly 240 x 60", 1, true, 50, 240, 60, 0, "s_photo.jpg", wxSize(240, 60)},
        {"JPEG within a size limit", 1, false, 100, 0, 0, jpegAt75 * 6 / 10, "s_photo.jpg",
         wxSize(300, 200)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        mivora::RunSettings settings = frame->CaptureRunSettings();
        settings.formatIndex = row.format;
        settings.ratio = row.ratio;
        settings.sizeRule = row.box ? mivora::SizeRule::Exact : mivora::SizeRule::Ratio;
        if (row.box) {
            settings.width = row.width;
            settings.height = row.height;
        }
        settings.maxBytes = row.maxBytes;
        settings.minQuality = 10;  // the limit met by the quality, not a smaller picture
        frame->ApplySettings(settings);
        ASSERT_TRUE(Settled(preview));

        const mivora::PreviewAnswer& result = preview->Answer(ResultPreviewFrame::Result);
        ASSERT_EQ(mivora::FileResult::Status::Written, result.result.status)
            << mivora::test::Joined(result.result);
        const wxString source = preview->Lines(ResultPreviewFrame::Source);
        EXPECT_TRUE(source.Contains("300 x 200\n")) << source;
        EXPECT_TRUE(source.Contains("photo.png")) << source;
        const wxString lines = preview->Lines(ResultPreviewFrame::Result);
        EXPECT_TRUE(lines.Contains(wxString::Format("%d x %d\n", row.size.x, row.size.y))) << lines;
        EXPECT_EQ(BatchWrites(row.name), result.result.encodedBytes);
        EXPECT_TRUE(lines.Contains(" bytes\n")) << lines;

        // Each picture at its own proportions, as large as its area allows.
        for (const auto side : {ResultPreviewFrame::Source, ResultPreviewFrame::Result}) {
            const wxSize drawn = preview->DrawnSize(side);
            const wxSize picture = side == ResultPreviewFrame::Source ? wxSize(300, 200) : row.size;
            ASSERT_GT(drawn.x * drawn.y, 0);
            EXPECT_NEAR(double(picture.x) / picture.y, double(drawn.x) / drawn.y, 0.05)
                << side << ": drawn " << drawn.x << " x " << drawn.y;
        }

        if (row.format == 1 && row.maxBytes == 0) {
            EXPECT_TRUE(lines.Contains("JPEG, quality 75\n")) << lines;
        } else if (row.maxBytes > 0) {
            // The quality the limit chose is the one said, and the file fits.
            EXPECT_LT(result.result.quality, 75);
            EXPECT_GE(result.result.quality, 10);
            EXPECT_LE(result.result.encodedBytes, row.maxBytes);
            EXPECT_TRUE(lines.Contains(wxString::Format(
                "JPEG, quality %d, chosen for the size limit\n", result.result.quality)))
                << lines;
        } else {
            EXPECT_TRUE(lines.Contains("PNG\n")) << lines;
        }
    }
}

// A damaged file shows what could be decoded of it with its reason, and its
// result the reason the batch fails it for. A worker that crashes or hangs
// fails the preview with why, while the window goes on; the next file
// previews as if nothing had happened.
TEST_F(ResultPreviewTest, DamagedFilesAndFailingWorkersSayWhyAndTheWindowGoesOn) {
    ScopedEnv crash("MIVORA_WORKER_TEST_CRASH_ON", "crash-me");
    ScopedEnv hang("MIVORA_WORKER_TEST_HANG_ON", "hang-me");
    const std::string jpeg = Jpeg(Photo(64, 48));
    const wxString good = dir.WriteImage("good.png", Photo(40, 30));
    List({good, dir.WriteFile("cut.jpg", jpeg.substr(0, jpeg.size() * 6 / 10)),
          dir.WriteImage("crash-me.png", Photo(40, 30)), dir.WriteImage("hang-me.png", Photo(40, 30))});
    Select(0);
    ResultPreviewFrame* preview = Open();
    ASSERT_TRUE(preview);
    // A hang is given up after its time limit, which a test keeps short.
    mivora::PreviewOptions options;
    options.timeLimit = std::chrono::milliseconds(1500);
    preview->SetWorkerOptions(options);
    ASSERT_TRUE(Settled(preview));

    const wxString cut = "the file is cut short; the picture is incomplete";
    const wxString crashed = "the image decoder or encoder crashed (SIGSEGV)";
    const wxString late = "the preview took longer than its time limit of 1 s and was stopped";
    struct Row {
        const char* what;
        int row;
        bool sourceShown;      // the source side has a picture
        wxString sourceNote;   // what the source side says
        wxString resultNote;   // the reason the result fails for
    } const rows[] = {
        {"a JPEG cut short", 1, true, "warning: " + cut, cut},
        {"a worker that crashes", 2, false, crashed, crashed},
        {"a worker that hangs", 3, false, late, late},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Select(row.row);
        Ticks ticks;
        ASSERT_TRUE(guitest::WaitFor([&] { return preview->Busy(); }, 5000));
        ASSERT_TRUE(Settled(preview));
        EXPECT_GE(ticks.count, 1) << "the window's timers stopped meanwhile";

        const mivora::PreviewAnswer& source = preview->Answer(ResultPreviewFrame::Source);
        EXPECT_EQ(row.sourceShown, source.pixels.IsOk());
        EXPECT_TRUE(preview->Lines(ResultPreviewFrame::Source).Contains(row.sourceNote))
            << preview->Lines(ResultPreviewFrame::Source);
        const mivora::PreviewAnswer& result = preview->Answer(ResultPreviewFrame::Result);
        EXPECT_EQ(mivora::FileResult::Status::Failed, result.result.status);
        EXPECT_FALSE(result.pixels.IsOk());
        EXPECT_EQ(wxSize(0, 0), preview->DrawnSize(ResultPreviewFrame::Result));
        EXPECT_TRUE(preview->Lines(ResultPreviewFrame::Result).StartsWith(row.resultNote))
            << preview->Lines(ResultPreviewFrame::Result);
        if (row.sourceShown) {
            wxFileName::Mkdir(MIVORA_SCREENSHOT_DIR, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
            EXPECT_TRUE(guitest::SaveScreenshot(preview, MIVORA_SCREENSHOT_DIR
                                                "/result-preview-damaged.png"));
        }

        // The window still answers: the good file shows again.
        Select(0);
        ASSERT_TRUE(guitest::WaitFor([&] {
            return !preview->Busy() && preview->Answer(ResultPreviewFrame::Result).pixels.IsOk();
        }, 60000));
        EXPECT_TRUE(preview->Lines(ResultPreviewFrame::Result).Contains("20 x 15\n"))
            << preview->Lines(ResultPreviewFrame::Result);
    }
}

// A file the batch would not write says why, as the batch's report would,
// with nothing encoded: its output would replace it, or the name template
// cannot make a name.
TEST_F(ResultPreviewTest, AFileABatchWouldNotWriteSaysWhy) {
    const wxString photo = dir.WriteImage("photo.png", Photo(40, 30));
    List({photo});
    Select(0);
    ResultPreviewFrame* preview = Open();
    ASSERT_TRUE(preview);
    ASSERT_TRUE(Settled(preview));

    struct Row {
        const char* what;
        std::function<void(mivora::RunSettings&)> change;
        wxString reason;  // the start of what the result says
    };
    const Row rows[] = {
        {"the output would be the source",
         [this](mivora::RunSettings& s) {
             s.outFolder = dir.Path();
             s.affixPosition = mivora::AffixNone;
         },
         "not written: '" + photo + "' is the source file"},
        {"a template that makes no name",
         [](mivora::RunSettings& s) { s.nameTemplate = "{nonsense}"; },
         "the name template '{nonsense}' has an unknown token"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        mivora::RunSettings settings = frame->CaptureRunSettings();
        const mivora::RunSettings before = settings;
        const int answered = preview->Answers(ResultPreviewFrame::Result);
        row.change(settings);
        frame->ApplySettings(settings);
        ASSERT_TRUE(Settled(preview));
        const wxString lines = preview->Lines(ResultPreviewFrame::Result);
        EXPECT_FALSE(lines.empty());
        EXPECT_TRUE(lines.StartsWith(row.reason)) << lines;
        EXPECT_EQ(wxSize(0, 0), preview->DrawnSize(ResultPreviewFrame::Result));
        EXPECT_EQ(answered, preview->Answers(ResultPreviewFrame::Result)) << "a worker was asked";
        frame->ApplySettings(before);
        ASSERT_TRUE(Settled(preview));
    }
}

// The window follows the list's selection and every setting of the panel
// and the menus, and asks for the source again only when the source or its
// reading changes.
TEST_F(ResultPreviewTest, ItFollowsTheSelectionAndTheSettings) {
    List({dir.WriteImage("wide.png", Photo(300, 200)), dir.WriteImage("tall.png", Photo(120, 240))});
    // Nothing selected: the window says what to do, and asks no worker.
    ResultPreviewFrame* preview = Open();
    ASSERT_TRUE(preview);
    EXPECT_FALSE(preview->Busy());
    guitest::Pump(300);
    EXPECT_EQ(0, preview->Answers(ResultPreviewFrame::Source));

    // The list's own menu opens it too, for the entry selected.
    Select(0);
    {
        std::unique_ptr<wxMenu> menu(frame->ListEditing().CreateMenu());
        const int id = menu->FindItem(U8("変換結果のプレビュー..."));
        ASSERT_NE(wxNOT_FOUND, id);
        EXPECT_TRUE(menu->IsEnabled(id));
        wxCommandEvent command(wxEVT_MENU, id);
        frame->ProcessWindowEvent(command);
        EXPECT_EQ(preview, frame->ResultPreview().Shown()) << "a second window";
    }
    ASSERT_TRUE(Settled(preview));
    EXPECT_TRUE(preview->Lines(ResultPreviewFrame::Result).StartsWith("150 x 100\n"));
    const int sourceAnswers = preview->Answers(ResultPreviewFrame::Source);
    EXPECT_EQ(1, sourceAnswers);

    struct Step {
        const char* what;
        std::function<void(TestFrame*)> change;
        int row;
        const char* source;  // its first line
        const char* result;  // its first lines
    };
    const Step steps[] = {
        {"the ratio", [](TestFrame* f) { f->m_ratioSpin->SetValue(25); }, 0, "300 x 200",
         "75 x 50\n"},
        {"the format", [](TestFrame* f) { f->m_formatCombo->SetSelection(1); }, 0, "300 x 200",
         "75 x 50\n"},
        {"the colour option, a quarter turn",
         [](TestFrame* f) { f->m_colorCombo->SetSelection(mivora::ColorQuarterTurn); }, 0,
         "300 x 200", "50 x 75\n"},
        {"the size rule of the menu",
         [](TestFrame* f) {
             f->m_sizeRadio->SetValue(true);
             f->m_widthSpin->SetValue(60);
             f->m_heightSpin->SetValue(60);
         },
         0, "300 x 200", "60 x 60\n"},
        {"the selection", [this](TestFrame*) { Select(1); }, 1, "120 x 240", "60 x 60\n"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int before = preview->Answers(ResultPreviewFrame::Result);
        step.change(frame);
        ASSERT_TRUE(Settled(preview));
        EXPECT_EQ(before + 1, preview->Answers(ResultPreviewFrame::Result));
        EXPECT_TRUE(preview->Lines(ResultPreviewFrame::Source).StartsWith(step.source))
            << preview->Lines(ResultPreviewFrame::Source);
        EXPECT_TRUE(preview->Lines(ResultPreviewFrame::Result).StartsWith(step.result))
            << preview->Lines(ResultPreviewFrame::Result);
    }
    EXPECT_TRUE(preview->Lines(ResultPreviewFrame::Result).Contains("JPEG, quality 75\n"));
    // A setting of the output alone left the source as it was.
    EXPECT_EQ(sourceAnswers + 1, preview->Answers(ResultPreviewFrame::Source));

    // Closed, it is gone, and the menu opens a new one.
    preview->Close();
    ASSERT_TRUE(guitest::WaitFor([this] { return frame->ResultPreview().Shown() == nullptr; }));
    EXPECT_TRUE(Open());
}

// The largest wallpaper photograph of the system (a generated picture
// where there is none) under a size limit, in Japanese, for a look at the
// window: build/screenshots/result-preview.png.
TEST_F(ResultPreviewTest, ScreenshotOfAPhotograph) {
    wxString photo;
    wxULongLong largest = 0;
    if (wxDirExists("/usr/share/wallpapers")) {
        wxArrayString files;
        wxDir::GetAllFiles("/usr/share/wallpapers", &files, "*.jpg");
        for (const wxString& file : files) {
            const wxULongLong size = wxFileName::GetSize(file);
            if (size != wxInvalidSize && size > largest) {
                largest = size;
                photo = file;
            }
        }
    }
    if (photo.empty()) photo = dir.WriteImage("photo.jpg", Photo(1600, 1000));
    List({photo});
    Select(0);
    ScopedEnv language("LANGUAGE", "ja");
    mivora::UseTranslations();
    mivora::RunSettings settings = frame->CaptureRunSettings();
    settings.formatIndex = 1;
    settings.sizeRule = mivora::SizeRule::Fit;
    settings.boxRule = mivora::SizeRule::Fit;
    settings.width = settings.height = 1280;
    settings.filter = mivora::ResizeFilter::High;
    settings.maxBytes = 20 * 1000;
    frame->ApplySettings(settings);
    ResultPreviewFrame* preview = Open();
    ASSERT_TRUE(preview);
    const bool settled = Settled(preview, 100000);
    guitest::Pump(300);
    wxFileName::Mkdir(MIVORA_SCREENSHOT_DIR, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    EXPECT_TRUE(guitest::SaveScreenshot(preview, MIVORA_SCREENSHOT_DIR "/result-preview.png"));
    wxTranslations::Set(nullptr);
    ASSERT_TRUE(settled);
    EXPECT_EQ(mivora::FileResult::Status::Written,
              preview->Answer(ResultPreviewFrame::Result).result.status)
        << mivora::test::Joined(preview->Answer(ResultPreviewFrame::Result).result);
}

}  // namespace

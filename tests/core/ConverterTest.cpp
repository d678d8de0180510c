// One source through load, size, colour option, scale, encode and save, on
// small images generated into a temporary folder.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "batch/FileCommit.h"
#include "pixels/ColorOptions.h"
#include "pipeline/Converter.h"
#include "ImageCompare.h"
#include "pixels/ImageFilters.h"
#include "support/LogCapture.h"
#include "settings/Options.h"
#include "TempDir.h"
#include "TestHelpers.h"

namespace mivora {
namespace {

using test::ListDir;
using test::MakePatternImage;
using test::ReadFileBytes;
using test::SameRgb;
using test::TempDir;

wxImage Load(const wxString& path) {
    wxLogNull quiet;
    wxImage image;
    image.LoadFile(path, wxBITMAP_TYPE_ANY);
    return image;
}

using test::Joined;

// A log target that records what reaches it, installed for the test's scope.
class RecordingLog : public wxLog {
public:
    RecordingLog() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~RecordingLog() override { wxLog::SetActiveTarget(m_previous); }
    wxArrayString messages;

protected:
    void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) override {
        messages.Add(msg);
    }

private:
    wxLog* m_previous;
};

class ConverterTest : public ::testing::Test {
protected:
    FileResult Convert(const wxString& source, const wxString& outName,
                       SizeRule mode = SizeRule::Ratio) {
        return ConvertFile(source, outName, settings, mode, filters, ProtectedPaths());
    }

    TempDir dir;
    ImageFilters filters;
    RunSettings settings;
    void SetUp() override { settings.outFolder = dir.MakeDir("out"); }
};

// Each colour option end to end: the reloaded PNG is the option's result
// scaled. With a ratio the target comes from the picture as the option leaves
// it, so a quarter turn of 400 x 200 at 50 % gives 100 x 200, not a squeezed
// 200 x 100; a fixed size stays as given.
TEST_F(ConverterTest, EachColourOptionSurvivesASavedAndReloadedPng) {
    const wxImage image = MakePatternImage(400, 200);
    const wxString source = dir.WriteImage("src.png", image);
    for (int option = 0; option < static_cast<int>(kColorCount); ++option) {
        SCOPED_TRACE(testing::Message() << "colour option " << option);
        settings.colorIndex = option;
        const wxString name = wxString::Format("c%d.png", option);
        const FileResult result = Convert(source, name);
        ASSERT_EQ(result.status, FileResult::Status::Written) << Joined(result);
        const wxImage written = Load(settings.outFolder + "/" + name);
        ASSERT_TRUE(written.IsOk());
        const wxSize size = option == 6 ? wxSize(100, 200) : wxSize(200, 100);
        EXPECT_EQ(written.GetSize(), size);
        const wxImage expected = ApplyColorOption(image, option, filters)
                                     .Scale(size.x, size.y, wxIMAGE_QUALITY_NEAREST);
        EXPECT_TRUE(SameRgb(written, expected));
        if (option != 0 && option != 6) {
            EXPECT_FALSE(SameRgb(written, image.Scale(200, 100, wxIMAGE_QUALITY_NEAREST)));
        }
    }
    settings.colorIndex = 6;
    const FileResult fixed = Convert(source, "fixed.png", SizeRule::Exact);
    ASSERT_EQ(fixed.status, FileResult::Status::Written) << Joined(fixed);
    EXPECT_EQ(Load(settings.outFolder + "/fixed.png").GetSize(), wxSize(100, 100))
        << "a fixed size is kept as given";
}

// Every output format: the file is what the toolkit's own SaveFile writes
// for that name with default settings, byte for byte, and it reloads.
TEST_F(ConverterTest, EachOutputFormatMatchesTheToolkitsSaverAndReloads) {
    // Smooth, so that the lossy formats' loss stays small; 90 x 70 at 30 % is 27 x 21,
    // a size that exercises the nearest-neighbour path.
    wxImage image(90, 70);
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 90; ++x) image.SetRGB(x, y, x * 2, y * 3, 200 - x - y);
    const wxString source = dir.WriteImage("smooth.png", image);
    settings.ratio = 30;
    const wxImage expected = image.Scale(27, 21, wxIMAGE_QUALITY_NEAREST);
    for (const FormatRow* format : OutputFormats()) {
        const char* ext = format->extensions.front();
        SCOPED_TRACE(ext);
        const wxString name = wxString("smooth.") + ext;
        const FileResult result = Convert(source, name);
        ASSERT_EQ(result.status, FileResult::Status::Written) << Joined(result);
        EXPECT_EQ(result.dstWidth, 27);
        EXPECT_EQ(result.dstHeight, 21);

        // The toolkit's GIF saver takes no more than 256 colours; the GIF
        // encoder is our own (its palette tested with the other encoders).
        // So is the PNG writer, whose file is no larger than the toolkit's
        // (its pixels are compared below).
        if (wxString(ext) != "gif") {
            const wxString reference = dir.WriteImage(wxString("reference.") + ext, expected);
            if (wxString(ext) == "png")
                EXPECT_LE(ReadFileBytes(result.outputPath).size(), ReadFileBytes(reference).size());
            else
                EXPECT_EQ(ReadFileBytes(result.outputPath), ReadFileBytes(reference));
        }

        const wxImage written = Load(result.outputPath);
        ASSERT_TRUE(written.IsOk());
        ASSERT_EQ(written.GetSize(), wxSize(27, 21));
        const std::string lossy[] = {"jpg", "webp", "avif", "gif", "jxl"};
        if (std::find(std::begin(lossy), std::end(lossy), ext) == std::end(lossy)) {
            EXPECT_TRUE(SameRgb(written, expected));
            continue;
        }
        long long total = 0;
        const unsigned char* a = written.GetData();
        const unsigned char* b = expected.GetData();
        for (int i = 0; i < 27 * 21 * 3; ++i) total += std::abs(a[i] - b[i]);
        EXPECT_LT(total / (27.0 * 21 * 3), 6.0) << "mean channel error";
    }
}

TEST_F(ConverterTest, UnreadableSourcesFailWithAReasonAndWriteNothing) {
    const struct {
        const char* what;
        wxString path;
        wxString reason;       // the first message starts with it
        const char* detail;    // and a later one contains this
    } cases[] = {
        {"text file", dir.WriteFile("notes.txt", "hello, world\n"), "cannot load the image",
         "no image format recognises the data"},
        {"empty file", dir.WriteFile("empty.png", ""), "cannot load the image",
         "no image format recognises the data"},
        {"truncated PNG", dir.WriteFile("cut.png", ReadFileBytes(dir.WriteImage(
                                                       "whole.png", MakePatternImage(30, 20)))
                                                       .substr(0, 60)),
         "the file is cut short; the picture is incomplete", ""},
        {"missing file", dir.File("missing.png"), "cannot open '" + dir.File("missing.png") + "'",
         "No such file or directory"},
        {"folder", dir.MakeDir("folder.png"), "'" + dir.File("folder.png") + "' is a folder", ""},
    };
    RecordingLog log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FileResult result = Convert(c.path, "out.png");
        EXPECT_EQ(result.status, FileResult::Status::Failed);
        ASSERT_GE(result.messages.size(), 1u);
        EXPECT_TRUE(result.messages[0].StartsWith(c.reason)) << result.messages[0];
        EXPECT_TRUE(Joined(result).Contains(c.detail)) << Joined(result);
        EXPECT_EQ(result.srcWidth, 0);
        EXPECT_EQ(result.srcHeight, 0);
    }
    EXPECT_TRUE(ListDir(settings.outFolder).empty());
    // Captured per file, not shown: nothing reached the log target meanwhile,
    // and it is the active one again.
    EXPECT_TRUE(log.messages.empty()) << log.messages[0];
    EXPECT_EQ(wxLog::GetActiveTarget(), &log);
}

TEST_F(ConverterTest, ImpossibleTargetsFailBeforeAnythingIsAllocated) {
    const wxString small = dir.WriteImage("small.png", MakePatternImage(101, 75));
    const wxString large = dir.WriteImage("large.png", MakePatternImage(200, 200));
    struct Case {
        const char* what;
        wxString source;
        SizeRule mode;
        int ratio, width, height;
        const char* reason;
    } cases[] = {
        {"10000 % of 200 x 200", large, SizeRule::Ratio, 10000, 0, 0,
         "target size 20000 x 20000 exceeds the limit of 268435456 pixels"},
        {"1000000 x 1000000", small, SizeRule::Exact, 50, 1000000, 1000000,
         "target size 1000000 x 1000000 exceeds the limit"},
        {"16385 x 16384", small, SizeRule::Exact, 50, 16385, 16384, "target size 16385 x 16384 exceeds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.ratio = c.ratio;
        settings.width = c.width;
        settings.height = c.height;
        const FileResult result = Convert(c.source, "out.png", c.mode);
        EXPECT_EQ(result.status, FileResult::Status::Failed);
        ASSERT_FALSE(result.messages.empty());
        EXPECT_TRUE(result.messages[0].StartsWith(c.reason)) << result.messages[0];
    }
    EXPECT_TRUE(ListDir(settings.outFolder).empty());
}

// A side that the ratio would truncate to nothing keeps one pixel; the
// other side is scaled as always.
TEST_F(ConverterTest, AThinSourceIsWrittenWithASideOfOnePixel) {
    const wxString thin = dir.WriteImage("thin.png", MakePatternImage(200, 1));
    const FileResult result = Convert(thin, "out.png");
    ASSERT_EQ(result.status, FileResult::Status::Written) << Joined(result);
    const wxImage out = Load(result.outputPath);
    EXPECT_EQ(out.GetWidth(), 100);
    EXPECT_EQ(out.GetHeight(), 1);
}

// A JPEG of under a kilobyte whose frame header claims 16385 x 16385 would
// make the toolkit fill 800 MB; a PNG header can claim far more. Both are
// refused from their headers.
TEST_F(ConverterTest, SourcesClaimingHugeSizesAreRefused) {
    wxMemoryOutputStream jpeg;
    ASSERT_TRUE(MakePatternImage(16, 16).SaveFile(jpeg, wxBITMAP_TYPE_JPEG));
    std::string bytes(static_cast<std::size_t>(jpeg.GetLength()), '\0');
    jpeg.CopyTo(bytes.data(), bytes.size());
    const std::size_t sof = bytes.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    bytes.replace(sof + 5, 4, "\x40\x01\x40\x01");  // height, width 16385

    // Signature and an IHDR chunk of 100000 x 100000 (the CRC is not checked
    // before the size).
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\x01\x86\xa0\0\x01\x86\xa0\x08\x02\0\0\0"
                          "\0\0\0\0", 33);
    const struct {
        wxString path;
        const char* reason;
    } cases[] = {
        {dir.WriteFile("claims.jpg", bytes),
         "the image is 16385 x 16385, which exceeds the limit of 268435456 pixels"},
        {dir.WriteFile("claims.png", png), "the image is 100000 x 100000, which exceeds the limit"},
    };
    for (const auto& c : cases) {
        const FileResult result = Convert(c.path, "out.png");
        EXPECT_EQ(result.status, FileResult::Status::Failed);
        ASSERT_FALSE(result.messages.empty());
        EXPECT_TRUE(result.messages[0].StartsWith(c.reason)) << result.messages[0];
        EXPECT_EQ(result.srcWidth, 0) << "decoded before it was refused";
    }
    // A real JPEG beside them is measured by its header and converted.
    const FileResult fine = Convert(dir.WriteImage("fine.jpg", MakePatternImage(64, 48)), "fine.png");
    EXPECT_EQ(fine.status, FileResult::Status::Written) << Joined(fine);
    EXPECT_EQ(fine.srcWidth, 64);
}

TEST_F(ConverterTest, JapaneseNamesAndSpacesLoadAndSave) {
    const wxString source =
        dir.WriteImage(wxString::FromUTF8("写真 の 猫.png"), MakePatternImage(40, 30));
    settings.outFolder = dir.MakeDir(wxString::FromUTF8("出力 フォルダ"));
    const wxString name = wxString::FromUTF8("s_写真 の 猫.png");
    const FileResult result = Convert(source, name);
    ASSERT_EQ(result.status, FileResult::Status::Written) << Joined(result);
    EXPECT_EQ(Load(settings.outFolder + "/" + name).GetSize(), wxSize(20, 15));
    EXPECT_EQ(ListDir(settings.outFolder), std::vector<wxString>{name});
}

// The same file under other names: each is refused and the source kept.
TEST_F(ConverterTest, NeverWritesOverASource) {
    const wxString folder = dir.MakeDir("pics");
    const wxString source = dir.WriteImage("pics/photo.png", MakePatternImage(40, 30));
    const std::string original = ReadFileBytes(source);
    dir.MakeDir("pics/sub");
    dir.MakeDir("linked");
    ASSERT_EQ(symlink("../pics", std::string(dir.File("linked/pics").fn_str()).c_str()), 0);
    dir.MakeDir("hard");
    ASSERT_EQ(link(std::string(source.fn_str()).c_str(),
                   std::string(dir.File("hard/photo.png").fn_str()).c_str()), 0);
    const ProtectedPaths sources(wxArrayString(1, &source));

    const wxString folders[] = {folder, folder + "/", folder + "/sub/..",
                                dir.File("linked/pics"), dir.File("hard")};
    for (const wxString& outFolder : folders) {
        SCOPED_TRACE(outFolder.utf8_string());
        settings.outFolder = outFolder;
        const FileResult result =
            ConvertFile(source, "photo.png", settings, SizeRule::Ratio, filters, sources);
        EXPECT_EQ(result.status, FileResult::Status::Skipped);
        ASSERT_EQ(result.messages.size(), 1u);
        EXPECT_TRUE(result.messages[0].Contains(source)) << result.messages[0];
        EXPECT_EQ(ReadFileBytes(source), original);
    }
    // A different name in the same folder is fine.
    settings.outFolder = folder;
    EXPECT_EQ(ConvertFile(source, "s_photo.png", settings, SizeRule::Ratio, filters, sources).status,
              FileResult::Status::Written);
}

// The process may write at most `bytes` into any file while this is alive:
// a larger write fails with EFBIG (SIGXFSZ ignored), as on a full disk, even
// for root.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int);
    bool m_ok = false;
};

TEST_F(ConverterTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
    const wxString source = dir.WriteImage("big.png", MakePatternImage(300, 300));
    const wxString existing = dir.WriteFile("out/s_big.png", "the previous result");
    FileResult result;
    {
        FileSizeLimit limit(4096);  // the encoded result is far larger
        ASSERT_TRUE(limit.ok());
        result = Convert(source, "s_big.png");
    }
    EXPECT_EQ(result.status, FileResult::Status::Failed);
    EXPECT_TRUE(Joined(result).Contains("File too large")) << Joined(result);
    EXPECT_EQ(ReadFileBytes(existing), "the previous result");
    EXPECT_EQ(ListDir(settings.outFolder), std::vector<wxString>{"s_big.png"});

    // Without the limit the same call replaces it.
    result = Convert(source, "s_big.png");
    ASSERT_EQ(result.status, FileResult::Status::Written) << Joined(result);
    EXPECT_EQ(Load(existing).GetSize(), wxSize(150, 150));
}

TEST_F(ConverterTest, AnOutputFolderThatCannotBeWrittenFailsTheFile) {
    const wxString source = dir.WriteImage("a.png", MakePatternImage(40, 30));
    settings.outFolder = dir.File("no such folder");
    FileResult result = Convert(source, "s_a.png");
    EXPECT_EQ(result.status, FileResult::Status::Failed);
    EXPECT_TRUE(Joined(result).Contains("No such file or directory")) << Joined(result);
    EXPECT_FALSE(test::FileExists(settings.outFolder));

    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    settings.outFolder = dir.MakeDir("locked");
    ASSERT_EQ(chmod(std::string(settings.outFolder.fn_str()).c_str(), 0555), 0);
    result = Convert(source, "s_a.png");
    EXPECT_EQ(result.status, FileResult::Status::Failed);
    EXPECT_TRUE(Joined(result).Contains("Permission denied")) << Joined(result);
    EXPECT_TRUE(ListDir(settings.outFolder).empty());
}

TEST(LogCaptureTest, CollectsErrorsPassesOnTheRestAndRestoresTheTarget) {
    RecordingLog outer;
    wxArrayString captured;
    {
        LogCapture capture(captured);
        EXPECT_EQ(wxLog::GetActiveTarget(), &capture);
        wxLogError("an error");
        wxLogWarning("a warning");
        wxLogMessage("a message");
        wxLogStatus("a status");
    }
    EXPECT_EQ(wxLog::GetActiveTarget(), &outer);
    EXPECT_EQ(captured, wxArrayString(3, std::vector<wxString>{"an error", "a warning", "a message"}.data()));
    EXPECT_EQ(outer.messages, wxArrayString(1, std::vector<wxString>{"a status"}.data()));

    // Restored on the way out of an exception, too.
    try {
        LogCapture capture(captured);
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(wxLog::GetActiveTarget(), &outer);
}

}  // namespace
}  // namespace mivora

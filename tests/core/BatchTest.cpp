// The ordered run over many sources: names and numbers, the hooks through
// which a front end follows and steers it, and how it ends.
#include <functional>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/log.h>

#include "batch/Batch.h"
#include "ImageCompare.h"
#include "TempDir.h"
#include "TestHelpers.h"

namespace mivora {
namespace {

using test::ListDir;
using test::MakePatternImage;
using test::ReadFileBytes;
using test::TempDir;
using test::SizeOf;

wxArrayString One(const wxString& path) {
    wxArrayString list;
    list.Add(path);
    return list;
}

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override { settings.outFolder = dir.MakeDir("out"); }
    wxString Image(const wxString& name, int width, int height) {
        return dir.WriteImage(name, MakePatternImage(width, height));
    }
    std::vector<wxString> Written() const { return ListDir(settings.outFolder); }

    TempDir dir;
    RunSettings settings;
};

TEST_F(BatchTest, DefaultsTurnCatJpgIntoHalfSizeSCatPng) {
    const BatchSummary summary = RunBatch(One(Image("cat.jpg", 640, 480)), settings);
    EXPECT_EQ(summary.written, 1u);
    EXPECT_FALSE(summary.cancelled || summary.aborted);
    EXPECT_EQ(Written(), std::vector<wxString>{"s_cat.png"});
    EXPECT_EQ(SizeOf(settings.outFolder + "/s_cat.png"), wxSize(320, 240));
}

TEST_F(BatchTest, AFailingFileUsesUpItsSerialNumberAndTheRunGoesOn) {
    wxArrayString sources;
    sources.Add(dir.WriteFile("notes.txt", "not an image"));
    sources.Add(Image("a.png", 20, 20));
    sources.Add(Image("b.png", 30, 10));
    settings.serial = true;
    const BatchSummary summary = RunBatch(sources, settings);
    EXPECT_EQ(Written(), (std::vector<wxString>{"s_02.png", "s_03.png"}));
    EXPECT_EQ(SizeOf(settings.outFolder + "/s_03.png"), wxSize(15, 5));
    ASSERT_EQ(summary.results.size(), 3u);
    EXPECT_EQ(summary.results[0].status, FileResult::Status::Failed);
    EXPECT_EQ(summary.results[0].outName, "s_01.png");
    EXPECT_EQ(summary.written, 2u);
    EXPECT_EQ(summary.failed, 1u);
}

TEST_F(BatchTest, OutputPathsAreFolderSlashName) {
    settings.outFolder += "/";  // a trailing slash doubles, harmlessly
    const BatchSummary summary = RunBatch(One(Image("cat.png", 8, 8)), settings);
    ASSERT_EQ(summary.written, 1u);
    EXPECT_EQ(summary.results[0].outputPath, dir.File("out//s_cat.png"));
    EXPECT_EQ(Written(), std::vector<wxString>{"s_cat.png"});

    // A folder that does not exist fails every file, and is not created.
    settings.outFolder = dir.File("missing");
    wxArrayString two;
    two.Add(Image("x.png", 8, 8));
    two.Add(Image("y.png", 8, 8));
    const BatchSummary missing = RunBatch(two, settings);
    EXPECT_EQ(missing.failed, 2u);
    EXPECT_FALSE(test::FileExists(settings.outFolder));
}

// Output into the sources' own folder: "a.png" would become "s_a.png", which
// is the next source, not yet read. It is skipped; the rest goes on.
TEST_F(BatchTest, AnOutputNamingAnotherSourceIsSkipped) {
    wxArrayString sources;
    sources.Add(Image("a.png", 20, 20));
    sources.Add(Image("s_a.png", 40, 40));
    const std::string second = ReadFileBytes(sources[1]);
    settings.outFolder = dir.Path();
    const BatchSummary summary = RunBatch(sources, settings);
    ASSERT_EQ(summary.results.size(), 2u);
    EXPECT_EQ(summary.results[0].status, FileResult::Status::Skipped);
    EXPECT_EQ(summary.results[1].status, FileResult::Status::Written);
    EXPECT_EQ(summary.skipped, 1u);
    EXPECT_EQ(ReadFileBytes(sources[1]), second);
    EXPECT_EQ(SizeOf(dir.File("s_s_a.png")), wxSize(20, 20));
}

TEST_F(BatchTest, AHugeTargetFailsItsFileAndTheNextIsConverted) {
    wxArrayString sources;
    sources.Add(Image("big.png", 200, 200));   // 20000 x 20000: refused
    sources.Add(Image("small.png", 10, 10));  // 1000 x 1000
    settings.ratio = 10000;
    const BatchSummary summary = RunBatch(sources, settings);
    ASSERT_EQ(summary.results.size(), 2u);
    EXPECT_EQ(summary.results[0].status, FileResult::Status::Failed);
    EXPECT_TRUE(summary.results[0].messages[0].Contains("exceeds the limit"));
    EXPECT_EQ(summary.results[1].status, FileResult::Status::Written);
    EXPECT_EQ(SizeOf(settings.outFolder + "/s_small.png"), wxSize(1000, 1000));
}

// The desktop program reads its radio buttons before every file: a switch
// made while file 0 was converting applies from file 1 on.
TEST_F(BatchTest, ScaleModeIsAskedBeforeEveryFile) {
    wxArrayString sources;
    for (const char* name : {"a.png", "b.png", "c.png"}) sources.Add(Image(name, 40, 20));
    settings.width = 7;
    settings.height = 9;
    SizeRule current = SizeRule::Ratio;
    int asked = 0;
    BatchHooks hooks;
    hooks.sizeRule = [&] { ++asked; return current; };
    hooks.fileDone = [&](std::size_t, std::size_t, const FileResult&) {
        current = SizeRule::Exact;
        return true;
    };
    const BatchSummary summary = RunBatch(sources, settings, hooks);
    EXPECT_EQ(asked, 3);
    ASSERT_EQ(summary.results.size(), 3u);
    EXPECT_EQ(SizeOf(summary.results[0].outputPath), wxSize(20, 10));
    EXPECT_EQ(SizeOf(summary.results[1].outputPath), wxSize(7, 9));
    EXPECT_EQ(SizeOf(summary.results[2].outputPath), wxSize(7, 9));

    // Without the hook the captured mode holds for all.
    settings.sizeRule = SizeRule::Exact;
    for (const FileResult& r : RunBatch(sources, settings).results) EXPECT_EQ(r.dstWidth, 7);
}

TEST_F(BatchTest, FileDoneFollowsTheOrderAndTheTokenCancels) {
    wxArrayString sources;
    for (const char* name : {"a.png", "b.png", "c.png", "d.png", "e.png"}) sources.Add(Image(name, 8, 8));
    std::vector<std::pair<std::size_t, std::size_t>> calls;
    CancelToken cancel;
    BatchHooks hooks;
    hooks.cancel = &cancel;
    hooks.fileDone = [&](std::size_t index, std::size_t total, const FileResult& result) {
        calls.emplace_back(index, total);
        EXPECT_EQ(result.sourcePath, sources[index]);
        if (index == 2) cancel.Cancel();  // cancel pressed while file 2 was converting
    };
    const BatchSummary summary = RunBatch(sources, settings, hooks);
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(calls, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 5}, {1, 5}, {2, 5}}));
    EXPECT_EQ(Written(), (std::vector<wxString>{"s_a.png", "s_b.png", "s_c.png"}));

    // A stop after the last file leaves nothing out: not a cancel.
    hooks.fileDone = [&](std::size_t, std::size_t, const FileResult&) { cancel.Cancel(); };
    EXPECT_FALSE(RunBatch(One(sources[0]), settings, hooks).cancelled);
}

TEST(ProgressPercentTest, TruncatesTheDoubleQuotient) {
    EXPECT_EQ(ProgressPercent(1, 3), 33);
    EXPECT_EQ(ProgressPercent(2, 3), 66);
    EXPECT_EQ(ProgressPercent(3, 3), 100);
    EXPECT_EQ(ProgressPercent(1, 5), 20);
    EXPECT_EQ(ProgressPercent(29, 100), 28);  // 0.29 * 100 is just below 29
    EXPECT_EQ(ProgressPercent(0, 0), 0);
}

// The run works on its own copy: a Clear of the caller's list during a
// yield cannot make it read past the end.
TEST_F(BatchTest, RunsOnTheListItWasGiven) {
    wxArrayString list;
    for (const char* name : {"a.png", "b.png", "c.png"}) list.Add(Image(name, 8, 8));
    BatchHooks hooks;
    hooks.fileDone = [&](std::size_t, std::size_t, const FileResult&) {
        list.Clear();
        return true;
    };
    EXPECT_EQ(RunBatch(list, settings, hooks).written, 3u);
}

// An exception from anywhere inside a file's step ends the run, with a
// reason that names the file; the files before it stay.
TEST_F(BatchTest, AnEscapingExceptionAbortsWithAReason) {
    wxArrayString sources;
    for (const char* name : {"a.png", "b.png", "c.png"}) sources.Add(Image(name, 8, 8));
    struct Case {
        const char* what;
        std::function<void()> thrower;
        const char* reason;
    } cases[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }, "out of memory"},
        {"runtime_error", [] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
        {"anything", [] { throw 42; }, "unknown exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int calls = 0;
        BatchHooks hooks;
        hooks.sizeRule = [&] {
            if (++calls == 2) c.thrower();
            return SizeRule::Ratio;
        };
        const BatchSummary summary = RunBatch(sources, settings, hooks);
        EXPECT_TRUE(summary.aborted);
        EXPECT_TRUE(summary.abortReason.Contains(sources[1])) << summary.abortReason;
        EXPECT_TRUE(summary.abortReason.Contains(c.reason)) << summary.abortReason;
        EXPECT_EQ(summary.results.size(), 1u);
        EXPECT_EQ(Written(), std::vector<wxString>{"s_a.png"});
    }
}

// Many unreadable files: every one carries its own messages, and none of
// them reaches the log target while the run goes on.
TEST_F(BatchTest, ErrorsTravelWithTheResultsNotToTheLog) {
    struct Recording : wxLog {
        wxArrayString seen;
        void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) override {
            seen.Add(msg);
        }
    } recording;
    wxLog* previous = wxLog::SetActiveTarget(&recording);
    wxArrayString sources;
    for (int i = 0; i < 5; ++i) sources.Add(dir.WriteFile(wxString::Format("bad%d.png", i), "junk"));
    const BatchSummary summary = RunBatch(sources, settings);
    wxLog::SetActiveTarget(previous);
    EXPECT_EQ(summary.failed, 5u);
    for (const FileResult& result : summary.results) {
        ASSERT_FALSE(result.messages.empty());
        EXPECT_EQ("cannot load the image: no image format recognises the data", result.messages[0]);
    }
    EXPECT_TRUE(recording.seen.empty()) << recording.seen[0];
}

}  // namespace
}  // namespace mivora

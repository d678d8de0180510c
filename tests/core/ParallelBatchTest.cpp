// Batches converted in real worker processes: the same files, bytes and
// results as the one-at-a-time run, commits in list order, cancels that
// leave nothing behind, and workers that crash, hang or run out of memory
// failing only their own file. Workers are held at gates the test opens,
// crashed or hung through the test-only environment variables of
// mivora-worker.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/image.h>

#include "batch/Batch.h"
#include "support/FileNames.h"
#include "ImageCompare.h"
#include "support/LogCapture.h"
#include "batch/ParallelBatch.h"
#include "TempDir.h"
#include "TestHelpers.h"
#include "WorkerGate.h"

namespace mivora {
namespace {

using test::ListDir;
using test::MakePatternImage;
using test::ReadFileBytes;
using test::TempDir;
using test::SizeOf;
using test::OpenDescriptors;
using test::WorkerGate;

wxString U8(const char* text) { return wxString::FromUTF8(text); }

std::filesystem::path FsPath(const wxString& path) {
    std::string bytes;
    FileNameBytes(path, bytes);
    return std::filesystem::path(bytes);
}

// Sets an environment variable (read by the workers the batch starts) for
// the life of the object.
using test::ScopedEnv;

bool SameResult(const FileResult& a, const FileResult& b) {
    return a.status == b.status && a.sourcePath == b.sourcePath && a.outName == b.outName &&
           a.outputPath == b.outputPath && a.srcWidth == b.srcWidth && a.srcHeight == b.srcHeight &&
           a.dstWidth == b.dstWidth && a.dstHeight == b.dstHeight && a.messages == b.messages;
}

std::string Describe(const FileResult& r) {
    std::string text = std::string(r.outName.utf8_str()) + " status " +
                       std::to_string(static_cast<int>(r.status)) + " " +
                       std::to_string(r.srcWidth) + "x" + std::to_string(r.srcHeight) + " -> " +
                       std::to_string(r.dstWidth) + "x" + std::to_string(r.dstHeight);
    for (const wxString& m : r.messages) text += " | " + std::string(m.utf8_str());
    return text;
}

class ParallelBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(FindWorkerExecutable().empty()) << "mivora-worker is not built";
        // Folders with spaces, newlines and Japanese in their names.
        m_in = U8("入力 フォルダ\n改行");
        dir.MakeDir(m_in);
        settings.outFolder = dir.MakeDir(U8("出力 先\nnl"));
        m_descriptors = OpenDescriptors();
    }

    // After a batch: every worker reaped, no descriptor left open.
    void ExpectNoWorkerLeftBehind() const {
        test::ExpectNoChildLeft();
        EXPECT_EQ(OpenDescriptors(), m_descriptors);
    }

    wxString Image(const wxString& name, int width, int height, bool alpha = false) {
        return dir.WriteImage(m_in + "/" + name, MakePatternImage(width, height, alpha));
    }
    wxArrayString Images(int count, int width = 40, int height = 20) {
        wxArrayString paths;
        for (int i = 0; i < count; ++i) paths.Add(Image(wxString::Format("f%d.png", i), width, height));
        return paths;
    }
    static ParallelOptions Jobs(unsigned jobs) {
        ParallelOptions options;
        options.jobs = jobs;
        return options;
    }
    wxString Out(const wxString& name) const { return settings.outFolder + "/" + name; }
    // The output folder's files, temporary ones apart.
    std::vector<wxString> Outputs() const {
        std::vector<wxString> names;
        for (const wxString& name : ListDir(settings.outFolder))
            if (!name.StartsWith(".mivora-")) names.push_back(name);
        return names;
    }
    std::vector<wxString> TempFiles() const {
        std::vector<wxString> names;
        for (const wxString& name : ListDir(settings.outFolder))
            if (name.StartsWith(".mivora-")) names.push_back(name);
        return names;
    }
    // The output names of the first `count` sources, sorted.
    std::vector<wxString> OutputsOf(const wxArrayString& sources, std::size_t count) const {
        std::vector<wxString> names;
        for (std::size_t i = 0; i < count; ++i) names.push_back(BatchOutputName(settings, sources[i], i));
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
    wxString m_in;
    RunSettings settings;
    std::size_t m_descriptors = 0;
};

// One table row per output format, each with another colour option; the
// sources hold every kind of file a batch meets: several input formats, one
// with alpha, a text file, a missing file, an image too small to scale, a
// source at the output place of an earlier file (skipped) and a missing
// source at the output place of an earlier file (created by that file, then
// converted itself).
TEST_F(ParallelBatchTest, ParallelRunsGiveTheSequentialFilesBytesAndResults) {
    struct Case {
        int format, color;
        bool serial;
    };
    const Case cases[] = {{0, 0, false}, {1, 1, false}, {2, 4, true}, {3, 6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << ", colour " << c.color);
        settings.formatIndex = c.format;
        settings.colorIndex = c.color;
        settings.serial = c.serial;

        wxArrayString sources;
        sources.Add(Image(U8("写真 1\n.png"), 41, 23, true));
        sources.Add(Image("photo two.jpg", 64, 48));
        sources.Add(Image("bitmap.bmp", 30, 70));
        sources.Add(Image("scan.tif", 17, 9));
        sources.Add(dir.WriteFile(m_in + "/notes.txt", "not an image"));
        sources.Add(dir.File(m_in + "/missing.png"));
        sources.Add(Image("tiny.png", 1, 1));
        sources.Add(Image("guarded.png", 12, 12));
        sources.Add(Out(BatchOutputName(settings, sources[7], 7)));  // exists: skipped
        sources.Add(Image("chain.png", 24, 24));
        sources.Add(Out(BatchOutputName(settings, sources[9], 9)));  // made by file 9
        const wxString guard = sources[8];

        struct Snapshot {
            std::map<wxString, std::string> files;
            std::vector<FileResult> results;
        };
        auto run = [&](int jobs) {
            std::filesystem::remove_all(FsPath(settings.outFolder));
            std::filesystem::create_directories(FsPath(settings.outFolder));
            dir.WriteImage(guard.Mid(dir.Path().length() + 1), MakePatternImage(5, 5));
            wxLogNull quiet;
            const BatchSummary summary =
                jobs == 0 ? RunBatch(sources, settings)
                          : RunParallelBatch(sources, settings, BatchHooks(), Jobs(jobs));
            EXPECT_FALSE(summary.aborted || summary.cancelled) << summary.abortReason;
            Snapshot snapshot;
            for (const wxString& name : ListDir(settings.outFolder))
                snapshot.files[name] = ReadFileBytes(Out(name));
            snapshot.results = summary.results;
            return snapshot;
        };
        const Snapshot sequential = run(0);
        ASSERT_EQ(sequential.results.size(), sources.size());
        EXPECT_EQ(sequential.results[7].status, FileResult::Status::Skipped);
        EXPECT_EQ(sequential.results[10].status, FileResult::Status::Written);

        for (int jobs : {1, 4}) {
            SCOPED_TRACE(testing::Message() << jobs << " jobs");
            const Snapshot parallel = run(jobs);
            std::vector<wxString> expectedNames, names;
            for (const auto& [name, bytes] : sequential.files) expectedNames.push_back(name);
            for (const auto& [name, bytes] : parallel.files) names.push_back(name);
            ASSERT_EQ(names, expectedNames);
            for (const auto& [name, bytes] : sequential.files)
                EXPECT_TRUE(parallel.files.at(name) == bytes) << name << " differs";
            ASSERT_EQ(parallel.results.size(), sequential.results.size());
            for (std::size_t i = 0; i < sequential.results.size(); ++i)
                EXPECT_TRUE(SameResult(parallel.results[i], sequential.results[i]))
                    << "file " << i << "\n  parallel:   " << Describe(parallel.results[i])
                    << "\n  sequential: " << Describe(sequential.results[i]);
        }
    }
}

TEST_F(ParallelBatchTest, FilesAreCommittedInListOrderWhateverOrderTheyFinishIn) {
    const wxArrayString sources = Images(8);
    // The fourth file is held until the ones after it are done, the first
    // until every other one is: they finish out of list order.
    WorkerGate first, fourth;
    ScopedEnv gates("MIVORA_WORKER_TEST_GATE",
                    test::GateList({first.For("f0.png"), fourth.For("f3.png")}));
    std::vector<std::size_t> calls;
    bool laterFileWaited = false;
    BatchHooks hooks;
    hooks.fileDone = [&](std::size_t index, std::size_t total, const FileResult& result) {
        calls.push_back(index);
        EXPECT_EQ(total, 8u);
        EXPECT_EQ(result.status, FileResult::Status::Written);
        EXPECT_EQ(Outputs(), OutputsOf(sources, index + 1)) << "after file " << index;
        if (index == 0) laterFileWaited = !TempFiles().empty();
        return true;
    };
    ParallelOptions options = Jobs(3);
    options.waiting = [&] {
        if (TempFiles().size() == 6) fourth.Open();
        if (fourth.IsOpen() && TempFiles().size() == 7) first.Open();
    };
    ParallelStats stats;
    const BatchSummary summary = RunParallelBatch(sources, settings, hooks, options, &stats);
    EXPECT_EQ(calls, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(laterFileWaited) << "files after the slow first one were finished before it";
    EXPECT_EQ(summary.written, 8u);
    EXPECT_EQ(stats.workersStarted, 3u) << "workers are started once and reused";
    EXPECT_EQ(stats.workersLost, 0u);
    EXPECT_TRUE(TempFiles().empty());
}

// The files of a batch's end go to the workers largest first (after the
// file whose turn it is), so that no large file is left to the end;
// with a single worker there is nothing to balance and the order is the
// list's.
TEST_F(ParallelBatchTest, TheLastFilesGoToWorkersLargestFirst) {
    wxArrayString sources;
    for (const wxString& source : {Image("a.png", 20, 10), Image("b.png", 30, 10),
                                   Image("c.png", 300, 200), Image("d.png", 20, 10),
                                   Image("e.png", 120, 80)})
        sources.Add(source);
    ASSERT_GT(wxFileName::GetSize(sources[2]), wxFileName::GetSize(sources[4]));
    ASSERT_GT(wxFileName::GetSize(sources[4]), wxFileName::GetSize(sources[1]));
    ASSERT_GT(wxFileName::GetSize(sources[1]), wxFileName::GetSize(sources[3]));
    for (unsigned jobs : {1u, 2u}) {
        // The first file is held until the others are done, so the second
        // worker sends its way through all of them before the turn moves on.
        WorkerGate first;
        ScopedEnv gate("MIVORA_WORKER_TEST_GATE", jobs == 2 ? first.For("a.png") : "");
        ParallelOptions options = Jobs(jobs);
        options.waiting = [&] {
            if (TempFiles().size() == 4) first.Open();
        };
        ParallelStats stats;
        const BatchSummary summary = RunParallelBatch(sources, settings, BatchHooks(), options, &stats);
        EXPECT_EQ(summary.written, 5u);
        EXPECT_EQ(stats.sent, jobs == 1 ? (std::vector<std::size_t>{0, 1, 2, 3, 4})
                                        : (std::vector<std::size_t>{0, 2, 4, 1, 3}))
            << jobs << " jobs";
    }
}

// However the batch is stopped, exactly the files before the stop are there
// and no temporary file of work started on later files remains.
TEST_F(ParallelBatchTest, AStopLeavesExactlyTheEarlierFilesAndNoTemporaryFiles) {
    // The third file, f2, is held at a gate; so are the last three in the
    // first case, which are still under way when the batch is stopped.
    struct Case {
        const char* label;
        int fileDoneStop;   // fileDone of this index cancels the token
        int waitingStop;    // `waiting` cancels it while this index is awaited
        int graceMs;
        int openAfter;      // while f2 is awaited, its gate opens once this many later
                            // files are done; -1: not so
        bool openAtStop;    // f2's gate opens when the batch is stopped
        bool holdLast;      // f5, f6 and f7 are held to the end
        std::size_t files;  // expected
    };
    const Case cases[] = {
        {"cancelled in fileDone", 2, -1, 0, 2, false, true, 3},
        {"stop while waiting for an unfinished file", -1, 2, 0, -1, false, false, 2},
        {"stop while waiting, the file finishes within the grace", -1, 2, 8000, -1, true, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(FsPath(settings.outFolder));
        std::filesystem::create_directories(FsPath(settings.outFolder));
        const wxArrayString sources = Images(8);
        WorkerGate third, last;
        std::vector<std::string> gates{third.For("f2.png")};
        if (c.holdLast)
            for (const char* name : {"f5.png", "f6.png", "f7.png"}) gates.push_back(last.For(name));
        ScopedEnv gate("MIVORA_WORKER_TEST_GATE", test::GateList(gates));
        std::size_t committed = 0;
        std::size_t tempsAtStop = 0;
        CancelToken cancel;
        BatchHooks hooks;
        hooks.cancel = &cancel;
        hooks.fileDone = [&](std::size_t index, std::size_t, const FileResult&) {
            committed = index + 1;
            if (static_cast<int>(index) != c.fileDoneStop) return;
            tempsAtStop = TempFiles().size();
            cancel.Cancel();
        };
        ParallelOptions options = Jobs(3);
        options.cancelGrace = std::chrono::milliseconds(c.graceMs);
        options.waiting = [&] {
            if (committed == 2 && c.openAfter >= 0 &&
                TempFiles().size() >= static_cast<std::size_t>(c.openAfter))
                third.Open();
            if (static_cast<int>(committed) != c.waitingStop || cancel.IsCancelled()) return;
            // Stop once a file after the awaited one has been written.
            if (TempFiles().empty()) return;
            tempsAtStop = TempFiles().size();
            cancel.Cancel();
            if (c.openAtStop) third.Open();
        };
        const BatchSummary summary = RunParallelBatch(sources, settings, hooks, options);
        EXPECT_TRUE(summary.cancelled);
        EXPECT_EQ(summary.results.size(), c.files);
        EXPECT_EQ(committed, c.files);
        EXPECT_EQ(Outputs(), OutputsOf(sources, c.files));
        EXPECT_GT(tempsAtStop, 0u) << "later files were under way or done when the stop came";
        EXPECT_TRUE(TempFiles().empty());
        third.Open();
        last.Open();
        ExpectNoWorkerLeftBehind();
    }
}

TEST_F(ParallelBatchTest, AWorkerThatCrashesFailsOnlyItsFileAndIsReplaced) {
    wxArrayString sources;
    for (const char* name : {"a.png", "boom.png", "c.png", "d.png"}) sources.Add(Image(name, 20, 20));
    ScopedEnv crash("MIVORA_WORKER_TEST_CRASH_ON", "boom");
    ParallelStats stats;
    const BatchSummary summary = RunParallelBatch(sources, settings, BatchHooks(), Jobs(1), &stats);
    ASSERT_EQ(summary.results.size(), 4u);
    EXPECT_EQ(summary.results[1].status, FileResult::Status::Failed);
    ASSERT_FALSE(summary.results[1].messages.empty());
    EXPECT_TRUE(summary.results[1].messages[0].Contains("crashed (SIGSEGV)"))
        << summary.results[1].messages[0];
    EXPECT_EQ(summary.written, 3u);
    EXPECT_EQ(Outputs(), (std::vector<wxString>{"s_a.png", "s_c.png", "s_d.png"}));
    EXPECT_EQ(stats.workersLost, 1u);
    EXPECT_EQ(stats.workersStarted, 2u) << "one worker, and one in its place";
    ExpectNoWorkerLeftBehind();
}

TEST_F(ParallelBatchTest, AFileThatRunsPastTheTimeLimitFailsAndTheBatchGoesOn) {
    wxArrayString sources;
    for (const char* name : {"a.png", "stuck.png", "c.png"}) sources.Add(Image(name, 20, 20));
    ScopedEnv hang("MIVORA_WORKER_TEST_HANG_ON", "stuck");
    ParallelOptions options = Jobs(2);
    options.fileTimeLimit = std::chrono::milliseconds(1000);
    options.timePerSourceMiB = std::chrono::milliseconds(0);
    ParallelStats stats;
    const BatchSummary summary = RunParallelBatch(sources, settings, BatchHooks(), options, &stats);
    ASSERT_EQ(summary.results.size(), 3u);
    EXPECT_EQ(summary.results[1].status, FileResult::Status::Failed);
    ASSERT_FALSE(summary.results[1].messages.empty());
    EXPECT_TRUE(summary.results[1].messages[0].Contains("time limit of 1.0 s"))
        << summary.results[1].messages[0];
    EXPECT_EQ(Outputs(), (std::vector<wxString>{"s_a.png", "s_c.png"}));
    EXPECT_EQ(stats.workersLost, 1u);
    EXPECT_TRUE(TempFiles().empty());
    ExpectNoWorkerLeftBehind();
}

// What a worker's toolkit logs outside a file's own messages is logged in
// this process, before that file's fileDone.
TEST_F(ParallelBatchTest, AWorkersLogRecordsAreLoggedHereInListOrder) {
    wxArrayString sources;
    for (const char* name : {"a.png", "noisy.png", "c.png"}) sources.Add(Image(name, 20, 20));
    ScopedEnv noisy("MIVORA_WORKER_TEST_LOG_ON", "noisy");
    wxArrayString log;
    std::vector<std::size_t> logSizeAtFileDone;
    BatchHooks hooks;
    hooks.fileDone = [&](std::size_t, std::size_t, const FileResult&) {
        logSizeAtFileDone.push_back(log.size());
        return true;
    };
    {
        LogCapture capture(log);
        RunParallelBatch(sources, settings, hooks, Jobs(3));
    }
    EXPECT_EQ(logSizeAtFileDone, (std::vector<std::size_t>{0, 1, 1}));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "test warning from the worker for '" + sources[1] + "'");
}

TEST_F(ParallelBatchTest, AWorkerBeyondItsMemoryLimitFailsOnlyItsFile) {
    wxArrayString sources;
    sources.Add(dir.WriteImage(m_in + "/big.png", wxImage(8000, 6000)));  // 144 MB decoded
    sources.Add(Image("small.png", 20, 20));
    ParallelOptions options = Jobs(1);
    options.memoryLimitBytes = 128u << 20;
    const BatchSummary summary = RunParallelBatch(sources, settings, BatchHooks(), options);
    ASSERT_EQ(summary.results.size(), 2u);
    EXPECT_FALSE(summary.aborted);
    EXPECT_EQ(summary.results[0].status, FileResult::Status::Failed);
    EXPECT_EQ(summary.results[1].status, FileResult::Status::Written);
    EXPECT_EQ(Outputs(), std::vector<wxString>{"s_small.png"});
}

TEST_F(ParallelBatchTest, AFileComputedAheadWithAScaleModeThatNoLongerHoldsIsComputedAgain) {
    const wxArrayString sources = Images(4);
    // The first file is held until the others are done, computed ahead.
    WorkerGate first;
    ScopedEnv gate("MIVORA_WORKER_TEST_GATE", first.For("f0.png"));
    settings.width = 7;
    settings.height = 9;
    SizeRule mode = SizeRule::Ratio;
    int asked = 0;
    BatchHooks hooks;
    hooks.sizeRule = [&] {
        ++asked;
        return mode;
    };
    hooks.fileDone = [&](std::size_t, std::size_t, const FileResult&) {
        mode = SizeRule::Exact;  // switched while the first file was converting
        return true;
    };
    ParallelOptions options = Jobs(3);
    options.waiting = [&] {
        if (TempFiles().size() == 3) first.Open();
    };
    const BatchSummary summary = RunParallelBatch(sources, settings, hooks, options);
    EXPECT_EQ(asked, 4) << "once per file, at its turn";
    EXPECT_EQ(SizeOf(Out("s_f0.png")), wxSize(20, 10));
    for (const char* name : {"s_f1.png", "s_f2.png", "s_f3.png"})
        EXPECT_EQ(SizeOf(Out(name)), wxSize(7, 9)) << name;
    ASSERT_EQ(summary.results.size(), 4u);
    EXPECT_EQ(summary.results[3].dstWidth, 7);
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(ParallelBatchTest, ANameThatIsNotUtf8ReachesTheWorkerUnchanged) {
    std::string folder;
    ASSERT_TRUE(FileNameBytes(dir.File(m_in), folder));
    const std::string raw = folder + "/caf\xE9 \n.png";
    const wxString valid = Image("valid.png", 30, 10);
    ASSERT_EQ(0, std::rename(FsPath(valid).c_str(), raw.c_str()));
    wxArrayString sources;
    sources.Add(FileNameFromBytes(raw));
    const BatchSummary summary = RunParallelBatch(sources, settings, BatchHooks(), Jobs(1));
    ASSERT_EQ(summary.results.size(), 1u);
    EXPECT_EQ(summary.results[0].status, FileResult::Status::Written) << Describe(summary.results[0]);
    std::string out;
    ASSERT_TRUE(FileNameBytes(settings.outFolder, out));
    struct stat info;
    EXPECT_EQ(0, stat((out + "/s_caf\xE9 \n.png").c_str(), &info));
}

TEST_F(ParallelBatchTest, WithoutAWorkerProgramTheFilesAreConvertedInThisProcess) {
    ScopedEnv worker("MIVORA_WORKER", std::string(dir.File("no-such-worker").utf8_str()));
    EXPECT_EQ(FindWorkerExecutable(), dir.File("no-such-worker"));
    const wxArrayString sources = Images(2);
    ParallelStats stats;
    wxArrayString log;
    BatchSummary summary;
    {
        LogCapture capture(log);
        summary = RunParallelBatch(sources, settings, BatchHooks(), Jobs(2), &stats);
    }
    EXPECT_EQ(summary.written, 2u);
    EXPECT_TRUE(stats.inProcess);
    EXPECT_EQ(stats.workersStarted, 0u);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].Contains("converting in this process")) << log[0];
}

TEST(WorkerEnvironmentTest, AddsHugePagesAndKeepsTheUsersSettings) {
    struct Case {
        std::vector<std::string> given;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"HOME=/root"}, {"HOME=/root", "GLIBC_TUNABLES=glibc.malloc.hugetlb=1"}},
        {{"GLIBC_TUNABLES="}, {"GLIBC_TUNABLES=glibc.malloc.hugetlb=1"}},
        {{"A=1", "GLIBC_TUNABLES=glibc.malloc.check=3", "B=2"},
         {"A=1", "GLIBC_TUNABLES=glibc.malloc.check=3:glibc.malloc.hugetlb=1", "B=2"}},
        {{"GLIBC_TUNABLES=glibc.malloc.hugetlb=0"}, {"GLIBC_TUNABLES=glibc.malloc.hugetlb=0"}},
        {{}, {"GLIBC_TUNABLES=glibc.malloc.hugetlb=1"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> storage = c.given;
        std::vector<char*> environment;
        for (std::string& entry : storage) environment.push_back(entry.data());
        environment.push_back(nullptr);
        EXPECT_EQ(WorkerEnvironment(environment.data()), c.expected)
            << ::testing::PrintToString(c.given);
    }
}

}  // namespace
}  // namespace mivora

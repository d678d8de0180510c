// The inputs in tests/data/crashers get past the header checks and then make
// the toolkit's own decoders misbehave (a 1 GiB frame from 35 bytes, undefined
// behaviour, a leak on an error path). Fed through a real batch in worker
// processes, each has the outcome its README states, with a reason when it
// fails, and the good files around it are written.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>


#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>

#include "batch/Batch.h"
#include "ImageCompare.h"
#include "batch/ParallelBatch.h"
#include "TempDir.h"
#include "TestHelpers.h"

namespace mivora {
namespace {

using test::ListDir;
using test::MakePatternImage;
using test::TempDir;
using test::ExpectNoChildLeft;
using test::SizeOf;

using test::CrashersFolder;
using test::ReadCrasher;

wxString Joined(const FileResult& result) { return test::Joined(result, " | "); }

class CrashersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(FindWorkerExecutable().empty()) << "mivora-worker is not built";
        settings.outFolder = dir.MakeDir("out");
        settings.ratio = 10;
        // The 16384 x 16384 GIF's data stops after one pixel: a damaged
        // source, decoded (and weighed against the memory limit) only when
        // damage is allowed.
        settings.allowDamaged = true;
        dir.MakeDir("in");
    }
    // A copy of the data file `name` in the input folder, as `as`.
    wxString Crasher(const char* name, const wxString& as) {
        const std::string bytes = ReadCrasher(name);
        EXPECT_FALSE(bytes.empty()) << name << " not found in " << CrashersFolder();
        return dir.WriteFile("in/" + as, bytes);
    }
    wxString Good(const wxString& name) {
        return dir.WriteImage("in/" + name, MakePatternImage(40, 30));
    }
    BatchSummary Run(const wxArrayString& sources, std::uint64_t memoryLimit,
                     ParallelStats* stats = nullptr) {
        ParallelOptions options;
        options.jobs = 2;
        options.memoryLimitBytes = memoryLimit;
        wxLogNull quiet;
        return RunParallelBatch(sources, settings, BatchHooks(), options, stats);
    }

    TempDir dir;
    RunSettings settings;
};

// One batch per worker memory limit, each crasher between good files. The
// 16384 x 16384 GIF needs about 1.1 GiB: below that its worker fails it (and
// is replaced), above it the file is converted.
TEST_F(CrashersTest, EachCrasherHasItsOutcomeAndTheGoodFilesAroundItAreWritten) {
    struct Row {
        const char* file;
        std::uint64_t memoryLimit;
        const char* reason;  // the messages contain this; nullptr: written
        wxSize size;         // when written
    };
    const Row rows[] = {
        {"xpm-strncpy-overlap.xpm", kWorkerMemoryLimitBytes, "cannot load the image", {}},
        {"gif-error-path-leak.gif", kWorkerMemoryLimitBytes, "cannot load the image", {}},
        {"gif-frame-16384-square.gif", kWorkerMemoryLimitBytes, nullptr, {1638, 1638}},
        {"gif-frame-16384-square.gif", std::uint64_t{512} << 20, "", {}},
    };
    for (const std::uint64_t limit : {kWorkerMemoryLimitBytes, std::uint64_t{512} << 20}) {
        // A sanitized worker runs without a memory limit: only the first
        // batch means the same for it.
        if (test::TestWorkerIsSanitized() && limit != kWorkerMemoryLimitBytes) continue;
        SCOPED_TRACE(testing::Message() << "worker memory limit " << (limit >> 20) << " MiB");
        wxFileName::Rmdir(settings.outFolder, wxPATH_RMDIR_RECURSIVE);
        dir.MakeDir("out");
        wxArrayString sources;
        std::vector<const Row*> rowOf;  // per source; null for a good file
        sources.Add(Good("good-first.png"));
        rowOf.push_back(nullptr);
        int n = 0;
        for (const Row& row : rows) {
            if (row.memoryLimit != limit) continue;
            sources.Add(Crasher(row.file, wxString::Format("c%d-%s", n, row.file)));
            rowOf.push_back(&row);
            sources.Add(Good(wxString::Format("good-%d.png", n++)));
            rowOf.push_back(nullptr);
        }
        ParallelStats stats;
        const BatchSummary summary = Run(sources, limit, &stats);
        EXPECT_FALSE(summary.aborted || summary.cancelled) << summary.abortReason;
        ASSERT_EQ(summary.results.size(), sources.size());
        std::size_t expectedFiles = 0;
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const FileResult& result = summary.results[i];
            const Row* row = rowOf[i];
            SCOPED_TRACE(std::string(result.outName.utf8_str()) + ": " +
                         std::string(Joined(result).utf8_str()));
            if (!row || !row->reason) {
                ++expectedFiles;
                ASSERT_EQ(result.status, FileResult::Status::Written);
                EXPECT_EQ(SizeOf(result.outputPath), row ? row->size : wxSize(4, 3));
                continue;
            }
            EXPECT_EQ(result.status, FileResult::Status::Failed);
            ASSERT_FALSE(result.messages.empty()) << "a failure without a reason";
            EXPECT_TRUE(Joined(result).Contains(row->reason));
            EXPECT_FALSE(wxFileName::Exists(result.outputPath));
            std::cout << "[ crasher ] " << row->file << " at " << (limit >> 20)
                      << " MiB: " << Joined(result).utf8_str() << "\n";
        }
        EXPECT_EQ(ListDir(settings.outFolder).size(), expectedFiles)
            << "a temporary file or an output of a failed file is left";
        std::cout << "[ crasher ] limit " << (limit >> 20) << " MiB: workers started "
                  << stats.workersStarted << ", lost " << stats.workersLost
                  << ", largest worker peak RSS " << stats.maxWorkerRssKiB / 1024 << " MiB\n";
        ExpectNoChildLeft();
    }
}

// A folder of damaged GIFs: the decoder leaks each one's frame in the worker
// that read it. Many of them in a row neither fail the good files among them
// nor grow a worker beyond a bound (here 400 files leak about 8 MB in all).
TEST_F(CrashersTest, AFolderOfLeakingGifsDoesNotHurtTheGoodFilesAmongThem) {
    wxArrayString sources, goods;
    const std::string leaky = ReadCrasher("gif-error-path-leak.gif");
    ASSERT_FALSE(leaky.empty());
    for (int i = 0; i < 400; ++i) {
        sources.Add(dir.WriteFile(wxString::Format("in/leak%03d.gif", i), leaky));
        if (i % 40 == 39) {
            goods.Add(Good(wxString::Format("good%03d.png", i)));
            sources.Add(goods.Last());
        }
    }
    // The kernel's peak of a worker includes the pages of this process that
    // it held between its fork and its exec (a sanitized test process has
    // hundreds of MiB), so the bound is taken above a batch of the good files
    // alone.
    ParallelStats base;
    Run(goods, kWorkerMemoryLimitBytes, &base);
    ParallelStats stats;
    const BatchSummary summary = Run(sources, kWorkerMemoryLimitBytes, &stats);
    EXPECT_EQ(summary.failed, 400u);
    EXPECT_EQ(summary.written, 10u);
    EXPECT_EQ(ListDir(settings.outFolder).size(), 10u);
    std::cout << "[ crasher ] 400 leaking GIFs: workers started " << stats.workersStarted
              << ", largest worker peak RSS " << stats.maxWorkerRssKiB / 1024 << " MiB\n";
    EXPECT_LT(stats.maxWorkerRssKiB, base.maxWorkerRssKiB + 100 * 1024)
        << "the good files alone: " << base.maxWorkerRssKiB / 1024 << " MiB";
    ExpectNoChildLeft();
}

// The same damaged GIF with a frame of 19778 x 3000: each one leaks 59 MB in
// the worker that read it. Workers that hold leaked memory after a file end
// and are replaced, so the leaks never add up to the memory limit: each
// damaged file fails for its own fault, not for lack of memory, and the good
// files among them are written.
TEST_F(CrashersTest, WorkersHoldingLeakedMemoryAreReplacedBeforeItFailsAGoodFile) {
    if (test::TestWorkerIsSanitized())
        GTEST_SKIP() << "a sanitized worker's allocator does not report the memory it holds";
    std::string leaky = ReadCrasher("gif-error-path-leak.gif");
    ASSERT_GT(leaky.size(), 0x4cu);
    ASSERT_EQ(leaky[0x43], ',');  // the frame's descriptor; its height follows
    leaky[0x4a] = static_cast<char>(3000 & 0xff);
    leaky[0x4b] = static_cast<char>(3000 >> 8);
    wxArrayString sources;
    for (int i = 0; i < 40; ++i) {
        sources.Add(dir.WriteFile(wxString::Format("in/leak%02d.gif", i), leaky));
        if (i % 10 == 9) sources.Add(Good(wxString::Format("good%02d.png", i)));
    }
    ParallelStats stats;
    const BatchSummary summary = Run(sources, std::uint64_t{1} << 30, &stats);
    EXPECT_EQ(summary.written, 4u);
    EXPECT_EQ(summary.failed, 40u);
    for (const FileResult& result : summary.results) {
        if (result.status == FileResult::Status::Written) continue;
        EXPECT_TRUE(Joined(result).Contains("error in GIF image format")) << Joined(result);
    }
    EXPECT_GT(stats.workersStarted, 2u);
    EXPECT_EQ(stats.workersLost, 0u) << "a worker that retires is not lost";
    ExpectNoChildLeft();
}

}  // namespace
}  // namespace mivora

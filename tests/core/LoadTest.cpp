// A batch of 5,000 small files, one in ten bad, converted by two workers:
// every good file is written correctly, every bad one is reported once, and
// afterwards no descriptor, temporary file or worker process is left and the
// batch process's memory has stayed flat. A few of the bad files crash their
// worker (through mivora-worker's test-only hook) in the middle of the run.
// The measured figures are printed for the log.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>


#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/log.h>

#include "batch/Batch.h"
#include "HostileFiles.h"
#include "ImageCompare.h"
#include "batch/ParallelBatch.h"
#include "TempDir.h"
#include "TestHelpers.h"

namespace mivora {
namespace {

using test::ListDir;
using test::PixelAt;
using test::Rgb;
using test::TempDir;
using test::OpenDescriptors;

// This process's resident set size (VmRSS) in KiB; -1 when unknown.
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

using test::ScopedEnv;

constexpr int kFiles = 5000;
constexpr int kVariants = 16;  // distinct good images, one colour each

Rgb VariantColour(int variant) {
    return Rgb{static_cast<unsigned char>(variant * 15), static_cast<unsigned char>(255 - variant * 9),
               static_cast<unsigned char>(variant * 7 + 40)};
}

TEST(LoadTest, FiveThousandFilesOneInTenBad) {
    ASSERT_FALSE(FindWorkerExecutable().empty()) << "mivora-worker is not built";
    TempDir dir;
    dir.MakeDir("in");
    RunSettings settings;
    settings.outFolder = dir.MakeDir("out");  // ratio 50 %: 16 x 16 -> 8 x 8 PNG

    // The bytes: kVariants one-colour 16 x 16 PNGs, and the bad classes made
    // from the first of them.
    std::vector<std::string> good;
    for (int v = 0; v < kVariants; ++v) {
        wxImage image(16, 16);
        const Rgb c = VariantColour(v);
        image.SetRGB(wxRect(0, 0, 16, 16), c.r, c.g, c.b);
        good.push_back(hostile::Encode(image, wxBITMAP_TYPE_PNG));
        ASSERT_FALSE(good.back().empty());
    }
    std::string flipped = good[0];
    flipped[flipped.find("IDAT") + 10] ^= 0x55;
    struct BadClass {
        const char* prefix;
        std::string bytes;
    };
    const BadClass bad[] = {
        {"truncated", good[0].substr(0, good[0].size() / 2)},
        {"text", "this is a text file, not a picture\n"},
        {"empty", ""},
        {"flipped", flipped},
        {"crash", good[0]},  // a good file whose worker dies of SIGSEGV on it
    };
    ScopedEnv crash("MIVORA_WORKER_TEST_CRASH_ON", "/crash-");

    const auto genStart = std::chrono::steady_clock::now();
    wxArrayString sources;
    std::vector<int> variantOf(kFiles, -1);  // -1: a bad file
    std::set<wxString> badPaths;
    int badCount = 0;
    for (int i = 0; i < kFiles; ++i) {
        if (i % 10 == 7) {
            // Ten crashes spread over the run; the other bad classes in turn.
            const BadClass& c = badCount % 50 == 25 ? bad[4] : bad[badCount % 4];
            ++badCount;
            sources.Add(dir.WriteFile(wxString::Format("in/%s-%04d.png", c.prefix, i), c.bytes));
            badPaths.insert(sources.Last());
        } else {
            variantOf[i] = i % kVariants;
            sources.Add(dir.WriteFile(wxString::Format("in/img%04d.png", i), good[i % kVariants]));
        }
    }
    ASSERT_EQ(badPaths.size(), 500u);
    const double genSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - genStart).count();

    const std::size_t fdBefore = OpenDescriptors();
    long rssStart = ResidentKiB(), rssAt500 = -1, rssAt4500 = -1;
    std::vector<int> doneCalls(kFiles, 0);
    BatchHooks hooks;
    hooks.fileDone = [&](std::size_t index, std::size_t total, const FileResult&) {
        EXPECT_EQ(total, static_cast<std::size_t>(kFiles));
        ++doneCalls.at(index);
        if (index == 499) rssAt500 = ResidentKiB();
        if (index == 4499) rssAt4500 = ResidentKiB();
        return true;
    };
    ParallelOptions options;
    options.jobs = 2;
    ParallelStats stats;
    const auto start = std::chrono::steady_clock::now();
    BatchSummary summary;
    {
        wxLogNull quiet;
        summary = RunParallelBatch(sources, settings, hooks, options, &stats);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::size_t fdAfter = OpenDescriptors();

    std::cout << "[ load ] generated " << kFiles << " files in " << genSeconds << " s; batch "
              << seconds << " s with " << stats.jobs << " workers (" << stats.workersStarted
              << " started, " << stats.workersLost << " lost)\n"
              << "[ load ] VmRSS at start " << rssStart << " KiB, after file 500 " << rssAt500
              << " KiB, after file 4500 " << rssAt4500 << " KiB, growth " << rssAt4500 - rssAt500
              << " KiB\n"
              << "[ load ] descriptors before " << fdBefore << ", after " << fdAfter
              << "; largest worker peak RSS " << stats.maxWorkerRssKiB << " KiB\n";

    EXPECT_FALSE(summary.aborted || summary.cancelled) << summary.abortReason;
    EXPECT_FALSE(stats.inProcess);
    EXPECT_EQ(stats.workersLost, 10u) << "the ten crash files, and nothing else";
    ASSERT_EQ(summary.results.size(), static_cast<std::size_t>(kFiles));
    EXPECT_EQ(summary.written, 4500u);
    EXPECT_EQ(summary.failed, 500u);
    EXPECT_EQ(doneCalls, std::vector<int>(kFiles, 1)) << "fileDone once per file";

    // Every bad file is reported once, with a reason; every good one written.
    std::set<wxString> failedPaths;
    for (int i = 0; i < kFiles; ++i) {
        const FileResult& result = summary.results[i];
        EXPECT_EQ(result.sourcePath, sources[i]);
        if (variantOf[i] < 0) {
            EXPECT_EQ(result.status, FileResult::Status::Failed) << sources[i];
            EXPECT_FALSE(result.messages.empty()) << sources[i] << " failed without a reason";
            EXPECT_TRUE(failedPaths.insert(result.sourcePath).second);
        } else {
            EXPECT_EQ(result.status, FileResult::Status::Written) << sources[i];
        }
    }
    EXPECT_EQ(failedPaths, badPaths);

    // The output folder holds exactly the 4,500 outputs: nothing for the bad
    // files, no temporary file.
    const std::vector<wxString> outputs = ListDir(settings.outFolder);
    EXPECT_EQ(outputs.size(), 4500u);
    for (const wxString& name : outputs)
        EXPECT_TRUE(name.StartsWith("s_img")) << "unexpected file " << name;
    // A sample decoded: the right size and colour.
    for (int i = 0; i < kFiles; i += 97) {
        if (variantOf[i] < 0) continue;
        wxImage image;
        ASSERT_TRUE(image.LoadFile(settings.outFolder + wxString::Format("/s_img%04d.png", i)))
            << i;
        EXPECT_EQ(image.GetSize(), wxSize(8, 8)) << i;
        EXPECT_EQ(PixelAt(image, 3, 5), VariantColour(variantOf[i])) << i;
    }

    EXPECT_EQ(fdAfter, fdBefore) << "descriptors leaked";
    test::ExpectNoChildLeft();
    ASSERT_GT(rssAt500, 0);
    ASSERT_GT(rssAt4500, 0);
    // Under AddressSanitizer freed memory waits in its quarantine (up to 256
    // MiB) before it is used again, so the process grows by what the files
    // freed meanwhile; the bound is for the real allocator (about 4 MiB of
    // growth here), with room for the sanitizer's own.
#ifdef __SANITIZE_ADDRESS__
    constexpr long kGrowthBoundKiB = 64 * 1024;
#else
    constexpr long kGrowthBoundKiB = 30 * 1024;
#endif
    EXPECT_LT(rssAt4500 - rssAt500, kGrowthBoundKiB) << "the batch process grew over 4,000 files";
    // A child's peak as the kernel reports it includes the resident size of
    // the process it was started from, before the exec (large under
    // AddressSanitizer); the worker's own share is what is bounded.
    EXPECT_LT(stats.maxWorkerRssKiB, 200 * 1024 + rssAt4500);
}

}  // namespace
}  // namespace mivora

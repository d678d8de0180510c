// The sanitizer stage of the test script runs the worker tests against an
// AddressSanitizer build of the worker (MIVORA_TEST_WORKER_SANITIZED=1): a
// decoder that reads out of bounds then fails its file instead of writing
// pixels taken from the worker's memory. The test worker's planted decoder
// shows the difference.
#include <iostream>

#include <gtest/gtest.h>

#include "batch/Batch.h"
#include "ImageCompare.h"
#include "batch/ParallelBatch.h"
#include "TempDir.h"
#include "TestHelpers.h"

namespace mivora {
namespace {

TEST(SanitizedWorkerTest, APlantedOutOfBoundsReadIsCaughtOnlyBySanitizedWorkers) {
    test::TempDir dir;
    wxArrayString sources;
    sources.Add(dir.WriteFile("planted.oob", "MIVORA-OOB"));
    sources.Add(dir.WriteImage("good.png", test::MakePatternImage(8, 8)));
    RunSettings settings;
    settings.outFolder = dir.MakeDir("out");
    settings.ratio = 100;
    ParallelOptions options;
    options.jobs = 1;
    const BatchSummary summary = RunParallelBatch(sources, settings, BatchHooks(), options);
    ASSERT_EQ(summary.results.size(), 2u);
    const FileResult& planted = summary.results[0];
    if (test::TestWorkerIsSanitized()) {
        std::cout << "[ sanitized ] the heap-buffer-overflow report of planted.oob in the log "
                     "is this test's, and expected\n";
        EXPECT_EQ(planted.status, FileResult::Status::Failed) << test::Joined(planted);
        EXPECT_TRUE(planted.messages[0].Contains("crashed") ||
                    planted.messages[0].Contains("ended unexpectedly"))
            << test::Joined(planted);
    } else {
        // What the sanitized stage is there for: silence, and a file.
        EXPECT_EQ(planted.status, FileResult::Status::Written) << test::Joined(planted);
    }
    EXPECT_EQ(summary.results[1].status, FileResult::Status::Written) << "the next file";
}

}  // namespace
}  // namespace mivora

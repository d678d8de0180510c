// Where a batch's sources come from (folders walked, lists read) and the
// rules of a batch over many of them: mirrored folders, shards, outputs that
// an earlier source of the batch took, outputs left alone.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/image.h>

#include "batch/Batch.h"
#include "ImageCompare.h"
#include "batch/ParallelBatch.h"
#include "batch/SourceList.h"
#include "TempDir.h"
#include "TestHelpers.h"

namespace mivora {
namespace {

using test::ListDir;
using test::MakePatternImage;
using test::ReadFileBytes;
using test::TempDir;

// Paths reach the walk and the list as UTF-8 bytes in a std::string, so each wxString is converted
// this way before it is passed in or compared.
std::string Bytes(const wxString& path) { return std::string(path.utf8_str()); }

// Keeps embedded NULs, which a std::string built from a const char* would stop at; N counts the
// array's closing NUL, so Literal("a\0b") has N = 4 and yields 3 bytes.
template <std::size_t N>
std::string Literal(const char (&text)[N]) {
    return std::string(text, N - 1);  // NULs included
}

// Of the images, A.PNG, a/deep/x.Bmp, a/z.jpg, b.png, c.tif and link.png are found (6), while
// notes.txt and noext are not, so the extension check ignores case. Byte order puts 'A' (65)
// before 'a' (97), and inside "a" the folder "deep" sorts before "z.jpg", so its contents come
// first.
TEST(SourceListTest, AFolderGivesItsImagesInNameOrderDepthFirstAndNoLinkLoops) {
    TempDir dir;
    const wxImage pixel = MakePatternImage(2, 2);
    const wxString root = dir.MakeDir("tree");
    for (const char* folder : {"tree/a/deep", "tree/empty", "tree/out"}) dir.MakeDir(folder);
    dir.WriteImage("tree/b.png", pixel);
    dir.WriteImage("tree/A.PNG", pixel);  // upper case: 'A' sorts before 'a'
    dir.WriteImage("tree/a/z.jpg", pixel);
    dir.WriteImage("tree/a/deep/x.Bmp", pixel);
    dir.WriteFile("tree/a/notes.txt", "not an image");
    dir.WriteFile("tree/a/noext", "");
    dir.WriteImage("tree/c.tif", pixel);
    // A link to a folder above it would loop; a link to a file is a file.
    ASSERT_EQ(symlink("..", Bytes(dir.File("tree/a/up")).c_str()), 0);
    // A relative link target is resolved against the link's own folder, tree/, so it names
    // tree/b.png.
    ASSERT_EQ(symlink("b.png", Bytes(dir.File("tree/link.png")).c_str()), 0);
    // The output folder inside the tree holds the outputs, not sources.
    dir.WriteImage("tree/out/s_b.png", pixel);

    SourceList list;
    list.Add("first.png");  // given on its own: no mirrored folder
    std::vector<wxString> problems;
    // The last argument names the output folder, which the walk passes over, so out/s_b.png is not
    // counted.
    const std::size_t added =
        AddFolderTree(Bytes(root), ReadableImageExtensionBytes(), list,
                      [&](const wxString& folder, const wxString&) { problems.push_back(folder); },
                      Bytes(dir.File("tree/out")));
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(added, 6u);
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < list.size(); ++i) paths.push_back(list.PathBytes(i));
    const std::string top = Bytes(root) + "/";
    EXPECT_EQ(paths, (std::vector<std::string>{"first.png", top + "A.PNG", top + "a/deep/x.Bmp",
                                               top + "a/z.jpg", top + "b.png", top + "c.tif",
                                               top + "link.png"}));
    // Each source's folder relative to the walked root: "" for files at the top and for first.png,
    // which was added on its own.
    const std::vector<wxString> subfolders = {"", "", "a/deep", "a", "", "", ""};
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list.Subfolder(i), subfolders[i]) << i;

    // The walk's names and the batch's output names.
    RunSettings settings;
    settings.outFolder = "/o";
    // Index 2 is a/deep/x.Bmp, so its output keeps the subfolder a/deep, gains the s_ prefix and
    // is named .png under these settings.
    EXPECT_EQ(BatchOutputName(settings, list, 2), "a/deep/s_x.png");
    settings.serial = true;
    // With serial names, index 3 (the fourth source, a/z.jpg) is named 04 but still keeps its
    // subfolder a.
    EXPECT_EQ(BatchOutputName(settings, list, 3), "a/s_04.png");
}

TEST(SourceListTest, AFolderThatCannotBeReadIsReportedAndTheWalkGoesOn) {
    TempDir dir;
    dir.MakeDir("tree/locked");
    dir.WriteImage("tree/a.png", MakePatternImage(2, 2));
    SourceList list;
    std::vector<std::pair<wxString, wxString>> problems;
    const auto problem = [&](const wxString& folder, const wxString& reason) {
        problems.emplace_back(folder, reason);
    };
    // A missing root adds nothing and is reported once, with its own path and a non-empty reason.
    EXPECT_EQ(AddFolderTree(Bytes(dir.File("missing")), ReadableImageExtensionBytes(), list, problem),
              0u);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].first, dir.File("missing"));
    EXPECT_FALSE(problems[0].second.empty());

    // A locked sub-folder: only a user without root's powers is refused.
    if (geteuid() == 0) return;
    dir.WriteImage("tree/locked/b.png", MakePatternImage(2, 2));
    dir.WriteImage("tree/z.png", MakePatternImage(2, 2));
    ASSERT_EQ(chmod(Bytes(dir.File("tree/locked")).c_str(), 0), 0);
    problems.clear();
    // The 2 are a.png and z.png; b.png inside the locked folder is skipped, and the walk still
    // reaches z.png, which sorts after it.
    EXPECT_EQ(AddFolderTree(Bytes(dir.File("tree")), ReadableImageExtensionBytes(), list, problem), 2u);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].first, dir.File("tree/locked"));
}

// Empty names are dropped, both between separators and at the end, while spaces, a carriage
// return, a newline inside a NUL-separated name and a leading '-' all stay. Empty input gives no
// names and still succeeds.
TEST(SourceListTest, ANameListKeepsEveryByteOfEachName) {
    struct Case {
        const char* title;
        std::string text;
        char separator;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"lines", "a.png\n\n b.png \nc.png", '\n', {"a.png", " b.png ", "c.png"}},
        {"lines keep a carriage return", "a.png\r\n", '\n', {"a.png\r"}},
        {"NUL", Literal("new\nline.png\0caf\xE9.png\0\0-R\0"), '\0',
         {"new\nline.png", "caf\xE9.png", "-R"}},
        {"empty", "", '\n', {}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::FILE* in = std::fopen(Bytes(dir.WriteFile("list", c.text)).c_str(), "r");
        ASSERT_TRUE(in);
        std::vector<std::string> names;
        wxString error;
        EXPECT_TRUE(ReadNameList(in, c.separator, [&](std::string&& name) { names.push_back(name); },
                                 error))
            << c.title;
        std::fclose(in);
        EXPECT_EQ(names, c.names) << c.title;
    }
}

// The rules a batch applies at each file's turn, through both runners.
class BatchRulesTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        test::UseTestWorker();
        settings.outFolder = dir.MakeDir("out");
    }
    // Creates the parent folder for names with a slash, then writes a pattern image that is width
    // x 4.
    wxString Image(const wxString& name, int width) {
        if (name.Contains("/")) dir.MakeDir(name.BeforeLast('/'));
        return dir.WriteImage(name, MakePatternImage(width, 4));
    }
    BatchSummary Run(const SourceList& sources, const BatchHooks& hooks = BatchHooks()) {
        if (!GetParam()) return RunBatch(sources, settings, hooks);
        ParallelOptions options;
        options.jobs = 2;
        return RunParallelBatch(sources, settings, hooks, options);
    }

    TempDir dir;
    RunSettings settings;
};

// a/x.png takes s_x.png first, so b/x.png and the repeated a/x.png are both skipped, and each skip
// message names a/x.png. That gives 2 written (a/x, c/y) and 2 skipped.
TEST_P(BatchRulesTest, AnOutputAnEarlierSourceWroteIsNotReplaced) {
    SourceList sources;
    sources.Add(Image("a/x.png", 10));
    sources.Add(Image("b/x.png", 20));  // the same output name
    sources.Add(dir.File("a/x.png"));   // the same source again
    sources.Add(Image("c/y.png", 30));
    // An output left by an earlier run is replaced, as always.
    dir.WriteFile("out/s_y.png", "old");
    const BatchSummary summary = Run(sources);
    EXPECT_EQ(summary.written, 2u);
    EXPECT_EQ(summary.skipped, 2u);
    ASSERT_EQ(summary.results.size(), 4u);
    for (std::size_t i : {1, 2}) {
        EXPECT_EQ(summary.results[i].status, FileResult::Status::Skipped);
        ASSERT_FALSE(summary.results[i].messages.empty());
        EXPECT_TRUE(summary.results[i].messages[0].Contains(dir.File("a/x.png")))
            << summary.results[i].messages[0];
    }
    // 5 x 2 is half of the 10 x 4 source a/x.png. b/x.png would have given 10 x 2, so the first
    // source's output was kept.
    EXPECT_EQ(test::SizeOf(dir.File("out/s_x.png")), wxSize(5, 2));
    // 15 x 2 comes from the 30 x 4 c/y.png, replacing the "old" bytes.
    EXPECT_EQ(test::SizeOf(dir.File("out/s_y.png")), wxSize(15, 2));

    // An earlier source that failed wrote nothing: the next one may.
    SourceList second;
    dir.MakeDir("d");
    second.Add(dir.WriteFile("d/z.png", "not an image"));
    second.Add(Image("e/z.png", 8));
    const BatchSummary after = Run(second);
    EXPECT_EQ(after.failed, 1u);
    EXPECT_EQ(after.written, 1u);
}

// A first run writes all three. Then s_a.png is overwritten by hand and s_c.png is deleted, so the
// second run keeps two outputs and writes only s_c.png, while done still counts all 3.
TEST_P(BatchRulesTest, SkipExistingKeepsOutputsAndConvertsWhatIsMissing) {
    SourceList sources;
    for (const char* name : {"a.png", "b.png", "c.png"}) sources.Add(Image(name, 10));
    settings.onConflict = mivora::ConflictPolicy::Skip;
    ASSERT_EQ(Run(sources).written, 3u);
    const std::string before = ReadFileBytes(dir.File("out/s_a.png"));
    dir.WriteFile("out/s_a.png", "left alone");
    ASSERT_EQ(unlink(Bytes(dir.File("out/s_c.png")).c_str()), 0);

    BatchHooks hooks;
    hooks.keepEveryResult = false;  // only what is neither written nor kept
    const BatchSummary again = Run(sources, hooks);
    EXPECT_EQ(again.kept, 2u);
    EXPECT_EQ(again.written, 1u);
    EXPECT_EQ(again.done, 3u);
    // With keepEveryResult false, results hold only files that were neither written nor kept, and
    // every file here was one of those two.
    EXPECT_TRUE(again.results.empty());
    EXPECT_EQ(ReadFileBytes(dir.File("out/s_a.png")), "left alone");
    EXPECT_EQ(ReadFileBytes(dir.File("out/s_c.png")).empty(), false);
}

// Nine sources: p0..p7 spread over d0, d1 and d2, plus other/p0.png, which shares the output
// s_p0.png with d0/p0.png. Without serial names one of the two is skipped, giving 8 written.
// Serial names differ by index, so all 9 are written.
TEST_P(BatchRulesTest, ShardsTogetherWriteTheFilesOfOneRun) {
    SourceList sources;
    for (int i = 0; i < 8; ++i) sources.Add(Image(wxString::Format("d%d/p%d.png", i % 3, i), 4 + i));
    // Two sources share an output name; shard 2 must leave it to shard 1.
    sources.Add(Image("other/p0.png", 30));
    for (const bool serial : {false, true}) {
    settings.serial = serial;
    settings.outFolder = dir.MakeDir(serial ? "whole-serial" : "whole");
    const BatchSummary whole = Run(sources);
    std::vector<std::string> expected;
    for (const wxString& name : ListDir(settings.outFolder))
        expected.push_back(ReadFileBytes(settings.outFolder + "/" + name));
    EXPECT_EQ(whole.written, serial ? 9u : 8u);
    // For 1, 3 and 7 shards, every shard of the same run writes into one folder. Their skips
    // together must equal the whole run's, and the names and bytes of the files must match the
    // whole run's.
    for (int n : {1, 3, 7}) {
        const wxString out = dir.MakeDir(wxString::Format("shards%d-%d", n, serial));
        std::size_t skipped = 0;
        for (int k = 1; k <= n; ++k) {
            RunSettings shard = settings;
            shard.outFolder = out;
            shard.shard = k;
            shard.shardCount = n;
            // Run reads the fixture's settings member, so the shard settings are swapped in for
            // this call only and swapped back right after.
            std::swap(settings, shard);
            const BatchSummary part = Run(sources);
            std::swap(settings, shard);
            skipped += part.skipped;
        }
        EXPECT_EQ(skipped, serial ? 0u : 1u) << n;
        std::vector<std::string> got;
        for (const wxString& name : ListDir(out)) got.push_back(ReadFileBytes(out + "/" + name));
        EXPECT_EQ(ListDir(out), ListDir(settings.outFolder)) << n;
        EXPECT_EQ(got, expected) << n;
    }
    }
}

// The parameter becomes the suffix of each test name: InProcess or Parallel.
INSTANTIATE_TEST_SUITE_P(Runners, BatchRulesTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Parallel" : "InProcess"; });

}  // namespace
}  // namespace mivora

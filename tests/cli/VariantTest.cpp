// --variant and several --preset: several outputs of each source in one run
// of mivora-batch, each source decoded once for all of them.
#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/log.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "ImageCompare.h"
#include "Subprocess.h"
#include "TempDir.h"

namespace {

using mivora::test::ArgBytes;
using mivora::test::ListDir;
using mivora::test::ProcessOptions;
using mivora::test::ProcessResult;
using mivora::test::ReadFileBytes;
using mivora::test::TempDir;

const std::string kProgram = MIVORA_BATCH_PROGRAM;

std::size_t CountLines(const std::string& text) {
    std::size_t lines = 0;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    return lines;
}

wxSize SizeOf(const wxString& path) {
    wxLogNull quiet;
    wxImage image;
    if (!image.LoadFile(path)) return wxSize(0, 0);
    return image.GetSize();
}

// Every file under `root` by its path below it, with its size and a hash of
// its bytes (short enough to print when two trees differ).
std::map<wxString, std::string> Tree(const wxString& root) {
    std::map<wxString, std::string> files;
    wxArrayString paths;
    wxDir::GetAllFiles(root, &paths, wxEmptyString, wxDIR_FILES | wxDIR_DIRS);
    for (const wxString& path : paths) {
        const std::string bytes = ReadFileBytes(path);
        files[path.Mid(root.length() + 1)] =
            std::to_string(bytes.size()) + " bytes, hash " +
            std::to_string(std::hash<std::string>()(bytes));
    }
    return files;
}

long long ModificationTime(const wxString& path) {
    struct stat info {};
    return stat(ArgBytes(path).c_str(), &info) == 0 ? static_cast<long long>(info.st_mtime) : -1;
}

// The lines of a report, sorted, with `root` written as "ROOT".
std::vector<std::string> ReportLines(const wxString& path, const wxString& root) {
    std::vector<std::string> lines;
    const std::string text = ReadFileBytes(path), from = ArgBytes(root);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        for (std::size_t at; (at = line.find(from)) != std::string::npos;)
            line.replace(at, from.size(), "ROOT");
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

class VariantTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Photographs in miniature: JPEGs, which a smooth filter decodes reduced.
        wide = src.WriteImage("wide.jpg", mivora::test::MakePatternImage(1600, 1200));
        tall = src.WriteImage("tall.jpg", mivora::test::MakePatternImage(600, 1000));
    }

    ProcessResult Run(std::vector<std::string> args, const ProcessOptions& options = {}) const {
        args.push_back(ArgBytes(wide));
        args.push_back(ArgBytes(tall));
        return mivora::test::RunProcess(kProgram, args, options);
    }

    TempDir src, out, alone;
    wxString wide, tall;
};

// Three outputs of two sources: six files, each of its variant's size,
// format and folder; two decodes; a report line for each output; and the
// largest output, whose reduced decode is the one the run makes, is the
// file a run of its own writes.
TEST_F(VariantTest, EachSourceIsDecodedOnceForAllItsOutputs) {
    const wxString decodes = alone.File("decodes.txt");
    ProcessOptions counting;
    counting.env.push_back({"MIVORA_WORKER_TEST_DECODES", ArgBytes(decodes)});
    const wxString report = alone.File("report.jsonl");
    const ProcessResult result =
        Run({"-o", ArgBytes(out.Path()), "--filter", "high", "--report", ArgBytes(report),
             "--variant", "long-edge=400,format=jpeg,jpeg-quality=90,out=large", "--variant",
             "fill=64x64,format=webp,out=thumbs", "--variant", "ratio=10,affix=q_"},
            counting);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(0, result.exitCode) << result.err;
    EXPECT_NE(std::string::npos, result.out.find("6 written")) << result.out;
    const struct {
        const char* name;
        int width, height;
    } files[] = {
        {"large/s_wide.jpg", 400, 300}, {"large/s_tall.jpg", 240, 400},
        {"thumbs/s_wide.webp", 64, 64}, {"thumbs/s_tall.webp", 64, 64},
        {"q_wide.png", 160, 120},       {"q_tall.png", 60, 100},
    };
    for (const auto& file : files)
        EXPECT_EQ(wxSize(file.width, file.height), SizeOf(out.File(file.name))) << file.name;
    EXPECT_EQ(2u, CountLines(ReadFileBytes(decodes)));
    EXPECT_EQ(6u, CountLines(ReadFileBytes(report)));

    const ProcessResult own = Run({"-o", ArgBytes(alone.Path()), "--filter", "high",
                                   "--long-edge", "400", "-f", "jpeg", "--jpeg-quality", "90"});
    ASSERT_EQ(0, own.exitCode) << own.err;
    for (const char* name : {"s_wide.jpg", "s_tall.jpg"})
        EXPECT_EQ(ReadFileBytes(alone.File(name)), ReadFileBytes(out.File(wxString("large/") + name)))
            << name;
}

// Each output names its files by the rules of a run of its own: its serial
// numbers start at its own start, and two sources that would get the same
// name of an output are a collision of that output alone.
TEST_F(VariantTest, EachOutputNamesItsFilesAsARunOfItsOwn) {
    ASSERT_TRUE(wxMkdir(src.File("sub")));
    const wxString twin = src.WriteImage("sub/wide.jpg", mivora::test::MakePatternImage(32, 24));
    std::vector<std::string> args = {"-o", ArgBytes(out.Path()), "--variant",
                                     "size=20x10,out=named", "--variant",
                                     "size=8x8,serial,start=7,digits=3,out=numbered"};
    args.push_back(ArgBytes(twin));
    const ProcessResult result = Run(args);
    ASSERT_TRUE(result.exited) << result.err;
    // The twin's name-mode output is taken by the first source's.
    EXPECT_EQ(1, result.exitCode) << result.err;
    EXPECT_NE(std::string::npos, result.out.find("5 written, 0 failed, 1 skipped")) << result.out;
    EXPECT_EQ(wxSize(20, 10), SizeOf(out.File("named/s_wide.png")));
    EXPECT_EQ(wxSize(20, 10), SizeOf(out.File("named/s_tall.png")));
    for (const char* name : {"numbered/s_007.png", "numbered/s_008.png", "numbered/s_009.png"})
        EXPECT_EQ(wxSize(8, 8), SizeOf(out.File(name))) << name;
}

// Several presets are one run whose outputs are each preset's: the files,
// their folders, names, bytes and times, the collisions and the report of
// one run per preset into the folder of its name, from one decode of each
// source.
TEST_F(VariantTest, SeveralPresetsGiveTheFilesOfARunEachFromOneDecode) {
    TempDir config, reports;
    ProcessOptions options;
    options.env.push_back({"XDG_CONFIG_HOME", ArgBytes(config.Path())});
    const std::vector<std::vector<std::string>> presets = {
        {"--save-preset", "numbered", "--serial", "--start", "5", "--digits", "3", "-f", "webp",
         "--fill", "64x64", "--keep-dates"},
        // The twin below takes the same name; rename keeps both, and the
        // file an earlier run left.
        {"--save-preset", "dated", "--name", "{name}_{date:%Y}", "--fit", "300x300", "-f", "jpeg",
         "--on-conflict", "rename"}};
    for (const std::vector<std::string>& save : presets)
        ASSERT_EQ(0, mivora::test::RunProcess(kProgram, save, options).exitCode);
    ASSERT_TRUE(wxMkdir(src.File("sub")));
    const wxString twin = src.WriteImage("sub/wide.jpg", mivora::test::MakePatternImage(32, 24));
    struct timespec old[2] = {{1262347200, 0}, {1262347200, 0}};  // 2010-01-01 12:00 UTC
    for (const wxString& source : {twin, wide})
        ASSERT_EQ(0, utimensat(AT_FDCWD, ArgBytes(source).c_str(), old, 0));
    for (const TempDir* root : {&out, &alone}) {
        root->MakeDir("dated");
        root->WriteFile("dated/wide_2010.jpg", "left by an earlier run");
    }

    const wxString decodes = reports.File("decodes.txt");
    ProcessOptions counting = options;
    counting.env.push_back({"MIVORA_WORKER_TEST_DECODES", ArgBytes(decodes)});
    const ProcessResult both =
        Run({"-o", ArgBytes(out.Path()), "--preset", "numbered", "--preset", "dated", "--report",
             ArgBytes(reports.File("both.jsonl")), ArgBytes(twin)},
            counting);
    ASSERT_TRUE(both.exited) << both.err;
    EXPECT_EQ(0, both.exitCode) << both.err;
    EXPECT_NE(std::string::npos, both.out.find("6 written, 0 failed, 0 skipped")) << both.out;
    EXPECT_EQ(3u, CountLines(ReadFileBytes(decodes)));

    std::vector<std::string> alone_reports;
    for (const char* preset : {"numbered", "dated"}) {
        const wxString report = reports.File(wxString(preset) + ".jsonl");
        const ProcessResult one =
            Run({"-o", ArgBytes(alone.File(preset)), "--mkdir", "--preset", preset, "--report",
                 ArgBytes(report), ArgBytes(twin)},
                options);
        ASSERT_EQ(0, one.exitCode) << preset << ": " << one.err;
        for (const std::string& line : ReportLines(report, alone.Path()))
            alone_reports.push_back(line);
    }
    std::sort(alone_reports.begin(), alone_reports.end());
    const auto files = Tree(out.Path());
    EXPECT_EQ(Tree(alone.Path()), files);
    for (const char* name : {"numbered/s_005.webp", "numbered/s_007.webp", "dated/wide_2010 (2).jpg",
                             "dated/wide_2010 (3).jpg"})
        EXPECT_EQ(1u, files.count(name)) << name;
    for (const char* kept : {"numbered/s_005.webp", "numbered/s_006.webp"})
        EXPECT_EQ(1262347200, ModificationTime(out.File(kept))) << kept;
    EXPECT_EQ(alone_reports, ReportLines(reports.File("both.jsonl"), out.Path()));
}

// Presets that differ in whether a damaged source is written decode it each
// by its own rule: a file cut short fails in the strict one's folder and is
// written in the other's, as their runs alone do.
TEST_F(VariantTest, PresetsThatDifferInTheDecodesRuleDecodeApart) {
    TempDir config, counts;
    ProcessOptions options;
    options.env.push_back({"XDG_CONFIG_HOME", ArgBytes(config.Path())});
    for (const std::vector<std::string>& save :
         {std::vector<std::string>{"--save-preset", "strict", "--ratio", "10"},
          {"--save-preset", "lenient", "--ratio", "20", "--allow-damaged"}})
        ASSERT_EQ(0, mivora::test::RunProcess(kProgram, save, options).exitCode);
    const std::string whole = ReadFileBytes(wide);
    src.WriteFile("cut.jpg", whole.substr(0, whole.size() / 2));
    const wxString cut = src.File("cut.jpg");

    const wxString decodes = counts.File("decodes.txt");
    ProcessOptions counting = options;
    counting.env.push_back({"MIVORA_WORKER_TEST_DECODES", ArgBytes(decodes)});
    const ProcessResult both = Run(
        {"-o", ArgBytes(out.Path()), "--preset", "strict", "--preset", "lenient", ArgBytes(cut)},
        counting);
    ASSERT_TRUE(both.exited) << both.err;
    EXPECT_EQ(1, both.exitCode) << both.err;
    EXPECT_NE(std::string::npos, both.out.find("5 written, 1 failed")) << both.out;
    EXPECT_EQ(6u, CountLines(ReadFileBytes(decodes)));
    for (const char* preset : {"strict", "lenient"})
        Run({"-o", ArgBytes(alone.File(preset)), "--mkdir", "--preset", preset, ArgBytes(cut)},
            options);
    EXPECT_EQ(Tree(alone.Path()), Tree(out.Path()));
    EXPECT_EQ(3u, ListDir(out.File("lenient")).size());
    EXPECT_EQ(2u, ListDir(out.File("strict")).size());
}

// A dry run of several outputs decodes each source once, as the run does, and
// says what a dry run that decodes each output apart says: the same lines,
// failures, report and exit status, and nothing written.
TEST_F(VariantTest, ADryRunDecodesEachSourceOnceForAllItsOutputs) {
    const std::string whole = ReadFileBytes(wide);
    src.WriteFile("cut.jpg", whole.substr(0, whole.size() / 2));
    TempDir counts;
    const auto dryRun = [&](const char* name, const ProcessOptions& options) {
        return Run({"-o", ArgBytes(out.Path()), "--filter", "high", "--dry-run", "--report",
                    ArgBytes(counts.File(wxString(name) + ".jsonl")), "--variant",
                    "long-edge=400,format=jpeg,out=large", "--variant",
                    "fill=64x64,format=webp,name={name}_{w}x{h},out=thumbs",
                    ArgBytes(src.File("cut.jpg"))},
                   options);
    };
    ProcessOptions counting;
    counting.env.push_back({"MIVORA_WORKER_TEST_DECODES", ArgBytes(counts.File("decodes.txt"))});
    const ProcessResult together = dryRun("together", counting);
    ASSERT_TRUE(together.exited) << together.err;
    EXPECT_EQ(1, together.exitCode) << together.err;
    EXPECT_EQ(3u, CountLines(ReadFileBytes(counts.File("decodes.txt"))));
    EXPECT_TRUE(ListDir(out.Path()).empty());

    // Without a worker each output decodes its source again.
    ProcessOptions inProcess;
    inProcess.env.push_back({"MIVORA_WORKER", ArgBytes(counts.File("no-worker"))});
    const ProcessResult apart = dryRun("apart", inProcess);
    ASSERT_TRUE(apart.exited) << apart.err;
    EXPECT_EQ(together.exitCode, apart.exitCode);
    // The lines of the files, not the summary's time.
    const auto files = [](const std::string& text) {
        return text.substr(0, text.rfind('\n', text.size() - 2));
    };
    EXPECT_EQ(files(apart.out), files(together.out));
    EXPECT_NE(std::string::npos, together.out.find("thumbs/wide_64x64.webp")) << together.out;
    EXPECT_EQ(ReportLines(counts.File("apart.jsonl"), out.Path()),
              ReportLines(counts.File("together.jsonl"), out.Path()));
    EXPECT_EQ(6u, ReportLines(counts.File("together.jsonl"), out.Path()).size());
}

}  // namespace

// mivora-batch over many sources: folders (-R), lists (--files-from, -0),
// runs started again (--skip-existing), shards (--shard) and the JSON-lines
// report (--report), run as a script would run them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wx/image.h>
#include <wx/log.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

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

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

wxImage Load(const wxString& path) {
    wxLogNull quiet;
    wxImage image;
    image.LoadFile(path);
    return image;
}

// The names in `folder` as the bytes the file system holds, sorted.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Every file under `folder`, relative, with its bytes.
std::map<std::string, std::string> Tree(const std::string& folder) {
    std::map<std::string, std::string> files;
    const std::function<void(const std::string&)> walk = [&](const std::string& relative) {
        const wxString here = wxString::FromUTF8(folder + (relative.empty() ? "" : "/" + relative));
        for (const wxString& name : ListDir(here)) {
            const std::string child =
                (relative.empty() ? "" : relative + "/") + std::string(name.utf8_str());
            struct stat info;
            const std::string full = folder + "/" + child;
            if (lstat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                walk(child);
            else
                files[child] = ReadFileBytes(wxString::FromUTF8(full));
        }
    };
    walk("");
    return files;
}

class BatchSourcesTest : public ::testing::Test {
protected:
    std::string Image(const std::string& relative, int width = 8, int height = 4) {
        if (relative.find('/') != std::string::npos)
            src.MakeDir(wxString::FromUTF8(relative.substr(0, relative.rfind('/'))));
        return ArgBytes(src.WriteImage(wxString::FromUTF8(relative),
                                       mivora::test::MakePatternImage(width, height)));
    }
    std::string Src(const std::string& relative = "") const {
        return ArgBytes(src.Path()) + (relative.empty() ? "" : "/" + relative);
    }
    std::string Out(const std::string& relative = "") const {
        return ArgBytes(out.Path()) + (relative.empty() ? "" : "/" + relative);
    }
    std::string List(const std::string& content) const {
        return ArgBytes(lists.WriteFile("list", content));
    }
    ProcessResult Run(std::vector<std::string> args,
                      const ProcessOptions& options = ProcessOptions()) const {
        args.insert(args.begin(), {"-o", Out(), "-j", "2"});
        return mivora::test::RunProcess(kProgram, args, options);
    }

    TempDir src, out, lists;
};

// A tree with upper-case extensions, files that are no images, a link to a
// file and two links that would loop.
TEST_F(BatchSourcesTest, RecursiveMirrorsTheTreeInNameOrderAndFollowsNoFolderLink) {
    Image("A.PNG");
    Image("b/c.jpg");
    Image("b/d/e.Png", 16, 8);
    Image("b/d/f.bmp");
    src.WriteFile("b/notes.txt", "not an image");
    Image("x/y.png");
    ASSERT_EQ(0, symlink("..", Src("b/d/up").c_str()));
    ASSERT_EQ(0, symlink(Src().c_str(), Src("x/root").c_str()));
    ASSERT_EQ(0, symlink("../A.PNG", Src("x/z.png").c_str()));

    const std::string solo = ArgBytes(lists.WriteImage("solo.png", mivora::test::MakePatternImage(8, 4)));
    const ProcessResult result = Run({"-R", Src(), solo});
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ("7 written, 0 failed, 0 skipped", Lines(result.out).at(0).substr(0, 30));
    std::vector<std::string> order;
    for (const std::string& line : Lines(result.err))
        if (Contains(line, " written ")) order.push_back(line.substr(line.rfind(" -> ") + 4));
    EXPECT_EQ(order, (std::vector<std::string>{Out("s_A.png"), Out("b/s_c.png"),
                                               Out("b/d/s_e.png"), Out("b/d/s_f.png"),
                                               Out("x/s_y.png"), Out("x/s_z.png"),
                                               Out("s_solo.png")}));
    const wxImage deep = Load(wxString::FromUTF8(Out("b/d/s_e.png")));
    EXPECT_EQ(deep.GetSize(), wxSize(8, 4));

    // Without -R a folder stays an error for that entry.
    const ProcessResult plain = Run({Src("b")});
    EXPECT_EQ(1, plain.exitCode);
    EXPECT_TRUE(Contains(plain.out, "0 written, 1 failed")) << plain.out;
}

TEST_F(BatchSourcesTest, AFolderThatCannotBeReadIsReportedAndTheRunGoesOn) {
    Image("a.png");
    Image("locked/b.png");
    Image("z.png");
    ASSERT_EQ(0, chmod(Src("locked").c_str(), 0));
    // root reads every folder: the run goes to an unprivileged user.
    std::string program = kProgram;
    std::vector<std::string> args = {"-o", Out(), "-R", Src()};
    if (geteuid() == 0) {
        ASSERT_EQ(0, chmod(Out().c_str(), 0777));
        ASSERT_EQ(0, chmod(Src().c_str(), 0755));
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", kProgram});
        program = "/usr/bin/setpriv";
    }
    const ProcessResult result = mivora::test::RunProcess(program, args);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(1, result.exitCode) << result.err;
    EXPECT_TRUE(Contains(result.err, Src("locked") + ": cannot read the folder: Permission denied"))
        << result.err;
    EXPECT_TRUE(Contains(result.out, "2 written, 0 failed, 0 skipped")) << result.out;
    EXPECT_TRUE(Contains(result.out, "1 folder could not be read")) << result.out;
    ASSERT_EQ(0, chmod(Src("locked").c_str(), 0755));
}

TEST_F(BatchSourcesTest, FilesFromTakesEveryNameAsAPath) {
    const std::string a = Image("a.png"), dash = Image("-R.png");
    const std::string odd = Image("odd.png");  // renamed below
    const std::string oddName = Src("new\nline caf\xE9.png");
    ASSERT_EQ(0, std::rename(odd.c_str(), oddName.c_str()));

    struct Case {
        const char* title;
        std::string list;
        bool null, standardInput;
        int exitCode;
        std::vector<std::string> outputs;
        std::string summary;
    };
    const Case cases[] = {
        {"lines, after the arguments, a name like an option", a + "\n" + dash + "\n", false, false,
         0, {"s_-R.png", "s_a.png", "s_b.png"}, "3 written"},
        {"a missing file fails its entry", a + "\n" + Src("gone.png") + "\n", false, false, 1,
         {"s_a.png", "s_b.png"}, "2 written, 1 failed"},
        {"NUL-separated: newlines and bytes that are not UTF-8",
         oddName + std::string(1, '\0') + a + std::string(1, '\0'), true, true, 0,
         {"s_a.png", "s_b.png", "s_new\nline caf\xE9.png"}, "3 written"},
        {"an empty list", "", false, true, 0, {"s_b.png"}, "1 written"},
    };
    const std::string b = Image("b.png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        for (const std::string& name : Names(Out())) unlink(Out(name).c_str());
        const std::string list = List(c.list);
        ProcessOptions options;
        if (c.standardInput) options.stdinFile = list;
        std::vector<std::string> args = {"--files-from", c.standardInput ? "-" : list};
        if (c.null) args.push_back("-0");
        args.push_back(b);
        const ProcessResult result = Run(args, options);
        EXPECT_EQ(c.exitCode, result.exitCode) << result.err;
        EXPECT_TRUE(Contains(result.out, c.summary)) << result.out;
        EXPECT_EQ(c.outputs, Names(Out()));
    }
}

TEST_F(BatchSourcesTest, ASecondRunWithSkipExistingConvertsOnlyWhatIsMissing) {
    Image("a.png");
    Image("b.png");
    Image("c.png");
    ASSERT_EQ(0, Run({Src("a.png"), Src("b.png"), Src("c.png")}).exitCode);
    const auto before = Tree(Out());
    struct stat kept;
    ASSERT_EQ(0, stat(Out("s_a.png").c_str(), &kept));
    ASSERT_EQ(0, unlink(Out("s_b.png").c_str()));

    const ProcessResult again = Run({"--skip-existing", Src("a.png"), Src("b.png"), Src("c.png")});
    EXPECT_EQ(0, again.exitCode) << again.err;
    EXPECT_TRUE(Contains(again.out, "1 written, 0 failed, 0 skipped, 2 kept")) << again.out;
    EXPECT_EQ(before, Tree(Out()));
    struct stat now;
    ASSERT_EQ(0, stat(Out("s_a.png").c_str(), &now));
    EXPECT_EQ(kept.st_ino, now.st_ino);  // not written again

    const ProcessResult third = Run({"--skip-existing", Src("a.png"), Src("b.png"), Src("c.png")});
    EXPECT_EQ(0, third.exitCode);
    EXPECT_TRUE(Contains(third.out, "0 written, 0 failed, 0 skipped, 3 kept")) << third.out;
}

// The mend of the same output name: the first source keeps its output.
TEST_F(BatchSourcesTest, SameNamedSourcesAndASourceListedTwiceLoseNothing) {
    const std::string first = Image("a/x.png", 8, 4);
    const std::string second = Image("b/x.png", 16, 8);
    const ProcessResult result = Run({first, second, first});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_TRUE(Contains(result.out, "1 written, 0 failed, 2 skipped")) << result.out;
    EXPECT_TRUE(Contains(result.err, second + ": not written: '" + Out("s_x.png") +
                                         "' is the output of the earlier source '" + first + "'"))
        << result.err;
    EXPECT_EQ(Load(wxString::FromUTF8(Out("s_x.png"))).GetSize(), wxSize(4, 2));

    // -R keeps them apart.
    const ProcessResult recursive = Run({"-R", Src()});
    EXPECT_EQ(0, recursive.exitCode) << recursive.err;
    EXPECT_EQ(Load(wxString::FromUTF8(Out("b/s_x.png"))).GetSize(),
              wxSize(8, 4));
}

TEST_F(BatchSourcesTest, ShardsWriteExactlyTheFilesOfOneRun) {
    std::string names;
    for (int i = 0; i < 5; ++i)
        names += Image("d" + std::to_string(i % 2) + "/p" + std::to_string(i) + ".png", 6 + i, 4) +
                 "\n";
    const std::string list = List(names);
    const std::vector<std::string> options = {"--serial", "--digits", "3", "-R", Src(),
                                              "--files-from", list};
    ASSERT_EQ(0, Run(options).exitCode);
    const auto whole = Tree(Out());
    ASSERT_EQ(whole.size(), 10u);
    for (int n : {1, 3, 7}) {
        SCOPED_TRACE(n);
        TempDir shards;
        for (int k = 1; k <= n; ++k) {
            std::vector<std::string> args = options;
            args.insert(args.end(), {"--shard", std::to_string(k) + "/" + std::to_string(n), "-o",
                                     ArgBytes(shards.Path())});
            const ProcessResult part = mivora::test::RunProcess(kProgram, args);
            EXPECT_EQ(0, part.exitCode) << part.err;  // an empty shard too
        }
        EXPECT_EQ(whole, Tree(ArgBytes(shards.Path())));
    }
}

TEST_F(BatchSourcesTest, TheReportHasOneJsonLineASourceWrittenAsTheRunGoes) {
    const std::string a = Image("a.png");
    const std::string notImage = ArgBytes(src.WriteFile("notes.txt", "text"));
    const std::string odd = Src("caf\xE9\n.png");
    ASSERT_EQ(0, std::rename(Image("tmp.png").c_str(), odd.c_str()));
    ASSERT_EQ(0, Run({a}).exitCode);
    const std::string report = ArgBytes(lists.File("report.jsonl"));
    const ProcessResult result =
        Run({"--report", report, "--skip-existing", a, notImage, odd, Src("a.png")});
    EXPECT_EQ(1, result.exitCode);

    const std::string text = ReadFileBytes(wxString::FromUTF8(report));
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 4u);
    std::vector<nlohmann::json> rows;
    for (const std::string& line : lines) rows.push_back(nlohmann::json::parse(line));
    EXPECT_EQ(rows[0]["status"], "kept");
    EXPECT_EQ(rows[0]["output"], Out("s_a.png"));
    EXPECT_GT(rows[0]["output_size"].get<long>(), 0);
    EXPECT_EQ(rows[1]["status"], "failed");
    EXPECT_EQ(rows[1]["source_size"], 4);
    EXPECT_TRUE(rows[1]["output_size"].is_null());
    EXPECT_NE(rows[1]["reason"].get<std::string>(), "");
    EXPECT_EQ(rows[2]["status"], "written");
    // A name that is not UTF-8: readable text, and its exact bytes.
    EXPECT_EQ(rows[2]["source"], Src("caf\xEF\xBF\xBD\n.png"));
    std::string hex;
    for (const unsigned char c : odd) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
    EXPECT_EQ(rows[2]["source_hex"], hex);
    EXPECT_TRUE(rows[2].contains("output_hex"));
    EXPECT_FALSE(rows[0].contains("source_hex"));
    EXPECT_EQ(rows[3]["status"], "skipped");
    EXPECT_TRUE(Contains(rows[3]["reason"].get<std::string>(), "earlier source"));
    for (const nlohmann::json& row : rows)
        for (const char* key :
             {"source", "output", "status", "reason", "source_size", "output_size", "quality", "shrunk"})
            EXPECT_TRUE(row.contains(key)) << key;
}

// Under a size limit the report gives each output's quality and whether it
// was made smaller; a file that cannot fit fails with the smallest size.
TEST_F(BatchSourcesTest, TheReportGivesTheQualityAndWhetherTheOutputWasShrunk) {
    const std::string a = Image("a.png");
    const std::string report = ArgBytes(lists.File("report.jsonl"));
    ASSERT_EQ(0, Run({"--report", report, "-f", "jpeg", "--jpeg-quality", "90", a}).exitCode);
    nlohmann::json row = nlohmann::json::parse(Lines(ReadFileBytes(wxString::FromUTF8(report)))[0]);
    EXPECT_EQ(row["quality"], 90);
    EXPECT_EQ(row["shrunk"], false);
    ASSERT_EQ(0, Run({"--report", report, "-f", "png", a}).exitCode);
    row = nlohmann::json::parse(Lines(ReadFileBytes(wxString::FromUTF8(report)))[0]);
    EXPECT_TRUE(row["quality"].is_null());

    const ProcessResult tooSmall = Run({"--report", report, "-f", "jpeg", "--max-size", "60", a});
    EXPECT_EQ(1, tooSmall.exitCode);
    row = nlohmann::json::parse(Lines(ReadFileBytes(wxString::FromUTF8(report)))[0]);
    EXPECT_EQ(row["status"], "failed");
    EXPECT_TRUE(Contains(row["reason"].get<std::string>(), "the smallest reached is"));
    EXPECT_TRUE(row["output_size"].is_null());
}

// Under a size limit each file's line says the quality and the size chosen;
// the search stops at the floor and makes the picture smaller instead, and
// K is 1000 bytes.
TEST_F(BatchSourcesTest, ASizeLimitStopsAtItsFloorAndSaysWhatItChose) {
    // Noise a JPEG cannot squeeze much: about 3 bytes a pixel at quality 95.
    wxImage noise(320, 240);
    std::uint32_t state = 7;
    unsigned char* rgb = noise.GetData();
    for (long i = 0; i < 320L * 240 * 3; ++i) {
        state = state * 1664525u + 1013904223u;
        rgb[i] = static_cast<unsigned char>(128 + (state >> 28) * 4);
    }
    const std::string photo = ArgBytes(src.WriteImage("noise.png", noise));
    struct Case {
        std::vector<std::string> args;
        long long limit;
        int floor;
    };
    for (const Case& c : {Case{{"--max-size", "40K"}, 40000, 50},
                          Case{{"--max-size", "40KB", "--min-quality", "85"}, 40000, 85},
                          Case{{"--max-size", "39Ki", "--min-quality", "5"}, 39 * 1024, 5}}) {
        SCOPED_TRACE(c.args[1] + " floor " + std::to_string(c.floor));
        std::vector<std::string> args = {"-f", "jpeg", "--jpeg-quality", "95", "-j", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(photo);
        const ProcessResult r = Run(args);
        ASSERT_EQ(0, r.exitCode) << r.err;
        const std::string bytes = ReadFileBytes(wxString::FromUTF8(Out("s_noise.jpg")));
        EXPECT_LE(static_cast<long long>(bytes.size()), c.limit);
        wxImage written;
        {
            wxLogNull quiet;
            ASSERT_TRUE(written.LoadFile(wxString::FromUTF8(Out("s_noise.jpg"))));
        }
        const std::size_t at = r.err.find("(quality ");
        ASSERT_NE(at, std::string::npos) << r.err;
        int quality = 0, width = 0, height = 0;
        ASSERT_EQ(3, std::sscanf(r.err.c_str() + at, "(quality %d, %d x %d)", &quality, &width,
                                 &height))
            << r.err;
        EXPECT_GE(quality, c.floor);
        EXPECT_EQ(wxSize(width, height), written.GetSize());
        // A floor above what fits makes the picture smaller.
        if (c.floor == 85) {
            EXPECT_LT(width, 320);
        }
    }
    ProcessOptions japanese;
    japanese.env = {{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", "ja"}};
    const ProcessResult ja = Run({"-f", "jpeg", "--max-size", "40K", photo}, japanese);
    EXPECT_TRUE(Contains(ja.err, "品質 ")) << ja.err;
    EXPECT_TRUE(Contains(ja.err, "、")) << ja.err;
    EXPECT_EQ(2, Run({"--min-quality", "0", photo}).exitCode);
}

struct UsageCase {
    const char* title;
    std::vector<std::string> args;
    std::string reason;
};

TEST_F(BatchSourcesTest, BadOptionsAreUsageErrorsThatWriteNothing) {
    const std::string a = Image("a.png");
    const UsageCase cases[] = {
        {"shard zero", {"--shard", "0/4", a}, "'--shard': '0/4'"},
        {"shard beyond", {"--shard", "5/4", a}, "'--shard': '5/4'"},
        {"shard not K/N", {"--shard", "2", a}, "'--shard': '2'"},
        {"null without a list", {"-0", a}, "'--null'"},
        {"a list that is not there", {"--files-from", Src("none.txt")},
         "cannot read the list '" + Src("none.txt") + "': No such file or directory"},
        {"a report that cannot be written", {"--report", Src("no/such/dir/r.jsonl"), a},
         "cannot write the report"},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.title);
        const ProcessResult result = Run(c.args);
        EXPECT_EQ(2, result.exitCode) << result.err;
        EXPECT_TRUE(Contains(result.err, c.reason)) << result.err;
        EXPECT_TRUE(ListDir(out.Path()).empty());
    }
}

}  // namespace

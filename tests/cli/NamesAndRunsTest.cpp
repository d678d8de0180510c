// mivora-batch's naming and run options as a user meets them: name templates,
// what becomes of outputs of an earlier run, the dry run, the output folder
// made on request, a list's folders kept below --base, and the hints for a
// mistyped option or a folder given without -R.
#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/log.h>

#include <algorithm>
#include <cstdint>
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
using mivora::test::FileExists;
using mivora::test::ListDir;
using mivora::test::ProcessResult;
using mivora::test::ReadFileBytes;
using mivora::test::TempDir;

// The program under test, its path fixed at build time; every Run below hands it to RunProcess
// with a fresh argument list.
const std::string kProgram = MIVORA_BATCH_PROGRAM;

// Builds ProcessOptions whose env holds the given pairs. The tests use it to pin TZ, LANG and
// LANGUAGE, or XDG_CONFIG_HOME for one run only.
mivora::test::ProcessOptions WithEnv(std::vector<std::pair<std::string, std::string>> env) {
    mivora::test::ProcessOptions options;
    options.env = std::move(env);
    return options;
}

// A plain byte search, so UTF-8 Japanese messages are matched byte for byte like ASCII ones.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Turns UTF-8 literals into wxStrings to compare with ListDir. The expected lists are written in
// ascending order, where ' ' (0x20) comes before '.' (0x2E), so "s_a (2).png" precedes "s_a.png".
std::vector<wxString> Names(std::initializer_list<const char*> names) {
    std::vector<wxString> list;
    for (const char* name : names) list.push_back(wxString::FromUTF8(name));
    return list;
}

// Each test gets its own src and out folders, so out starts empty and every ListDir check sees
// only that test's outputs.
class NamesAndRunsTest : public ::testing::Test {
protected:
    // With no size option the outputs come out at half these sizes: a at 20x10 and b at 5x15, as
    // the template test's names show.
    void SetUp() override {
        src.WriteImage("a.png", mivora::test::MakePatternImage(40, 20));
        src.WriteImage("b.png", mivora::test::MakePatternImage(10, 30));
    }
    // A source's path in the byte form the command line takes.
    std::string Src(const char* name) const { return ArgBytes(src.File(name)); }
    // The output folder, or a path below it. An empty relative gives the folder with no trailing
    // slash; Out("b_8x3.png") gives "<out>/b_8x3.png", the form the dry run prints.
    std::string Out(const char* relative = "") const {
        return ArgBytes(out.Path()) + (*relative ? "/" : "") + relative;
    }
    // Runs the program once with the given arguments and, if passed, its environment options.
    ProcessResult Run(std::vector<std::string> args,
                      const mivora::test::ProcessOptions& options = {}) const {
        return mivora::test::RunProcess(kProgram, args, options);
    }
    // Puts "-o <out> -j 2" in front of the caller's options and both sources after them, so every
    // option is tested ahead of the sources.
    ProcessResult RunAB(std::vector<std::string> args) const {
        args.insert(args.begin(), {"-o", Out(), "-j", "2"});
        args.push_back(Src("a.png"));
        args.push_back(Src("b.png"));
        return Run(args);
    }
    TempDir src, out;
};

TEST_F(NamesAndRunsTest, TemplatesNameTheOutputsWithTheirSizeAndNumber) {
    // {n:3} pads the counter to three digits from --start 9, so a gets 009 and b 010. {ext} is the
    // source's extension, with the output's own ".png" still added after it.
    const ProcessResult r = RunAB({"--name", "{n:3}_{name}_{w}x{h}_{ext}", "--start", "9"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(Names({"009_a_20x10_png.png", "010_b_5x15_png.png"}), ListDir(out.Path()));
}

TEST_F(NamesAndRunsTest, TheDateIsTheFilesTimeWithoutExif) {
    // Sets both access and modification times. 1262304000 plus 43200 seconds (twelve hours) is
    // noon of that day.
    struct timespec times[2] = {{1262304000 + 43200, 0}, {1262304000 + 43200, 0}};  // 2010-01-01 12:00 UTC
    // A PNG carries no EXIF date, so {date} has only this file time to go by.
    ASSERT_EQ(0, utimensat(AT_FDCWD, Src("a.png").c_str(), times, 0));
    // TZ=UTC makes {date:%Y} give 2010 whatever the host's zone.
    const ProcessResult r = Run({"-o", Out(), "--name", "{date:%Y}-{name}", Src("a.png")},
                                WithEnv({{"TZ", "UTC"}}));
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(Names({"2010-a.png"}), ListDir(out.Path()));
}

TEST_F(NamesAndRunsTest, ABadTemplateIsAUsageError) {
    // An unknown field, a slash in the name, and a date format the program refuses: each must exit
    // 2 and name --name.
    for (const char* name : {"{nope}", "x/{name}", "{date:%D}"}) {
        const ProcessResult r = RunAB({"--name", name});
        EXPECT_EQ(2, r.exitCode) << name;
        EXPECT_TRUE(Contains(r.err, "--name")) << r.err;
    }
    // None of the three refused runs wrote anything.
    EXPECT_TRUE(ListDir(out.Path()).empty());
}

TEST_F(NamesAndRunsTest, ConflictPoliciesOverTwoRuns) {
    // The first run with the default policy writes s_a.png and s_b.png. Its s_a bytes are kept for
    // comparing with the renamed copy later.
    ASSERT_EQ(0, RunAB({}).exitCode);
    const std::string first = ReadFileBytes(out.File("s_a.png"));
    // Overwriting s_b.png by hand marks which later runs touch it.
    out.WriteFile("s_b.png", "left by someone");

    // replace (the default) writes over; skip keeps; rename writes beside.
    ProcessResult r = RunAB({"--on-conflict", "skip"});
    // skip keeps both existing outputs, exits 0 and reports them as kept.
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_TRUE(Contains(r.out, "2 kept")) << r.out;
    EXPECT_EQ("left by someone", ReadFileBytes(out.File("s_b.png")));

    // rename leaves both originals and writes beside them with " (2)" before the extension.
    r = RunAB({"--on-conflict", "rename"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(Names({"s_a (2).png", "s_a.png", "s_b (2).png", "s_b.png"}), ListDir(out.Path()));
    // The same source with the same options gives the same bytes, so the renamed copy equals the
    // first run's output.
    EXPECT_EQ(first, ReadFileBytes(out.File("s_a (2).png")));
    EXPECT_EQ("left by someone", ReadFileBytes(out.File("s_b.png")));

    // A third rename run finds " (2)" taken and moves on to " (3)".
    r = RunAB({"--on-conflict", "rename"});
    EXPECT_TRUE(FileExists(out.File("s_a (3).png")));

    // Default replace writes over s_b.png. That leaves six files: two originals, two " (2)" and
    // two " (3)".
    r = RunAB({});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE("left by someone", ReadFileBytes(out.File("s_b.png")));
    EXPECT_EQ(6u, ListDir(out.Path()).size());

    // An unknown policy and a policy given together with --skip-existing are both usage errors.
    EXPECT_EQ(2, RunAB({"--on-conflict", "merge"}).exitCode);
    EXPECT_EQ(2, RunAB({"--on-conflict", "replace", "--skip-existing"}).exitCode);
}

// Two sources both named a.png in different folders map to the same output name within one run.
TEST_F(NamesAndRunsTest, RenameKeepsApartSourcesOfOneRunThatShareAName) {
    src.MakeDir("x");
    src.WriteImage("x/a.png", mivora::test::MakePatternImage(4, 4));
    const std::vector<std::string> args = {"-o", Out(), Src("a.png"), Src("x/a.png")};
    ProcessResult r = Run(args);
    // Exit 1: the later source is skipped, so only one output exists.
    EXPECT_EQ(1, r.exitCode);  // the later one skipped with its reason, as always
    EXPECT_EQ(Names({"s_a.png"}), ListDir(out.Path()));

    // The policy goes after the sources, in its "=" form.
    std::vector<std::string> renaming = args;
    renaming.push_back("--on-conflict=rename");
    ASSERT_EQ(0, mivora::test::RunProcess(kProgram, renaming).exitCode);
    // This run meets the s_a.png left by the first one, so both sources take numbered names and
    // the old file stays.
    EXPECT_EQ(Names({"s_a (2).png", "s_a (3).png", "s_a.png"}), ListDir(out.Path()));
}

TEST_F(NamesAndRunsTest, ADryRunWritesNothingAndNamesAsARealRun) {
    // The expected names follow from these options: a's 40x20 ends as 4x8 and b's 10x30 as 8x3.
    const std::vector<std::string> options = {"--name", "{name}_{w}x{h}", "--fit", "8x8",
                                              "--on-conflict", "rename", "-c", "rotate"};
    // An existing a_4x8.png forces a rename, so the preview has to show the " (2)" name a real run
    // would choose.
    out.WriteFile("a_4x8.png", "there");
    std::vector<std::string> dry = options;
    dry.push_back("--dry-run");
    const ProcessResult preview = RunAB(dry);
    ASSERT_EQ(0, preview.exitCode) << preview.err;
    // The dry run leaves the folder exactly as it was.
    EXPECT_EQ(Names({"a_4x8.png"}), ListDir(out.Path()));
    // Each preview line gives the source, "->", the full output path, two spaces and the output
    // size.
    EXPECT_TRUE(Contains(preview.out, "a.png -> " + Out("a_4x8 (2).png") + "  4x8")) << preview.out;
    EXPECT_TRUE(Contains(preview.out, "b.png -> " + Out("b_8x3.png") + "  8x3")) << preview.out;

    // The real run then produces the very names the preview printed.
    ASSERT_EQ(0, RunAB(options).exitCode);
    EXPECT_EQ(Names({"a_4x8 (2).png", "a_4x8.png", "b_8x3.png"}), ListDir(out.Path()));

    // A damaged source fails in the dry run as in the real one.
    src.WriteFile("bad.png", "\x89PNG\r\n\x1a\nnot really");
    // The source starts like a PNG but the rest is not image data; the dry run must fail it with
    // exit 1 and name it.
    const ProcessResult bad = Run({"-o", Out(), "--dry-run", Src("bad.png")});
    EXPECT_EQ(1, bad.exitCode);
    EXPECT_TRUE(Contains(bad.err, "bad.png")) << bad.err;
}

// A JPEG cut off halfway has a sound header: the dry run decodes it and
// fails it as the real run does; only the header-only check, which says so,
// would write it.
TEST_F(NamesAndRunsTest, ADryRunDecodesAndFailsWhatTheRealRunFails) {
    // Writes a whole JPEG first, then replaces it with the first half of its own bytes.
    const wxString whole = src.WriteImage("cut.jpg", mivora::test::MakePatternImage(64, 48));
    std::string bytes = ReadFileBytes(whole);
    // Half the file keeps the header intact while the image data ends early.
    bytes.resize(bytes.size() / 2);
    src.WriteFile("cut.jpg", bytes);
    struct Case {
        const char* mode;  // the dry run's option; "" for the real run
        int exitCode;
        const char* summary;
    };
    // The real run fails cut.jpg and writes a.png's output. --dry-run decodes as well, so it fails
    // the same file. --dry-run=headers reads headers only, so it passes with exit 0.
    for (const Case& c : {Case{"", 1, "1 failed"}, Case{"--dry-run", 1, "dry run, nothing written"},
                          Case{"--dry-run=headers", 0, "dry run of the headers alone"}}) {
        SCOPED_TRACE(c.mode);
        // A fresh folder per case keeps the file counts from mixing.
        TempDir folder;
        std::vector<std::string> args = {"-o", ArgBytes(folder.Path()), Src("a.png"), Src("cut.jpg")};
        if (*c.mode) args.push_back(c.mode);
        const ProcessResult r = Run(args);
        EXPECT_EQ(c.exitCode, r.exitCode) << r.err;
        EXPECT_TRUE(Contains(r.out, c.summary)) << r.out;
        // Only the failing cases name cut.jpg on stderr.
        EXPECT_EQ(c.exitCode == 1, Contains(r.err, "cut.jpg: ")) << r.err;
        // Only the real run writes anything, and then only a.png's single output.
        EXPECT_EQ(ListDir(folder.Path()).size(), *c.mode ? 0u : 1u);
    }
    // Any value of --dry-run other than headers is a usage error.
    const ProcessResult wrong = Run({"-o", Out(), "--dry-run=pixels", Src("a.png")});
    EXPECT_EQ(2, wrong.exitCode);
    EXPECT_TRUE(Contains(wrong.err, "only 'headers'")) << wrong.err;
}

TEST_F(NamesAndRunsTest, MkdirCreatesTheOutputFolderAndItsParents) {
    // Two folder levels that do not exist yet.
    const std::string target = Out("new/deeper");
    // Without --mkdir a missing folder is a usage error that points to --mkdir.
    ProcessResult r = Run({"-o", target, Src("a.png")});
    EXPECT_EQ(2, r.exitCode);
    EXPECT_TRUE(Contains(r.err, "--mkdir")) << r.err;
    // A dry run with --mkdir succeeds but creates no folder; out stays empty.
    r = Run({"-o", target, "--mkdir", "--dry-run", Src("a.png")});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_TRUE(ListDir(out.Path()).empty());
    // The real run creates both levels and writes into the deeper one.
    r = Run({"-o", target, "--mkdir", Src("a.png")});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_TRUE(FileExists(out.File("new/deeper/s_a.png")));
}

TEST_F(NamesAndRunsTest, BaseKeepsTheListedSourcesFoldersUnderTheOutputFolder) {
    src.MakeDir("trip/day1");
    src.WriteImage("trip/day1/c.png", mivora::test::MakePatternImage(4, 4));
    TempDir lists;
    const std::string base = ArgBytes(src.Path());
    // Three list lines: c.png two folders down, a.png at the top, and b.png reached by climbing
    // out of base to its parent, back in through src's own name, then into trip and out again.
    const wxString list = lists.WriteFile(
        "list", Src("trip/day1/c.png") + "\n" + Src("a.png") + "\n" + base + "/../" +
                    ArgBytes(src.Path()).substr(ArgBytes(src.Path()).rfind('/') + 1) +
                    "/trip/../b.png\n");
    // --base is given with a trailing slash and still accepted.
    const ProcessResult r =
        Run({"-o", Out(), "--files-from", ArgBytes(list), "--base", base + "/"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    // c.png's folders below base are rebuilt under the output folder.
    EXPECT_TRUE(FileExists(out.File("trip/day1/s_c.png")));
    EXPECT_TRUE(FileExists(out.File("s_a.png")));
    // A name that climbs out with ".." keeps no folders.
    EXPECT_TRUE(FileExists(out.File("s_b.png")));
    // stderr mentions --base while the run still exits 0.
    EXPECT_TRUE(Contains(r.err, "--base")) << r.err;

    // --base with sources named on the command line, not through --files-from, is a usage error.
    EXPECT_EQ(2, Run({"-o", Out(), "--base", base, Src("a.png")}).exitCode);
}

TEST_F(NamesAndRunsTest, AMistypedOptionGetsTheNearestOneAndAFolderTheHintOfR) {
    struct Case {
        const char* typed;
        const char* hint;
    };
    for (const Case& c : std::vector<Case>{{"--no-enlarg", "--no-enlarg: did you mean --no-enlarge?"},
                                           {"--skip-exisitng", "did you mean --skip-existing?"},
                                           {"--ratoi=5", "did you mean --ratio?"},
                                           {"--dry", "did you mean --dry-run?"},
                                           // As close to two: both named.
                                           {"--fil", "--fil: did you mean --fill or --fit?"},
                                           // Glued to its value: the form it meant.
                                           {"--fill320x320", "did you mean --fill=320x320"}}) {
        // Each mistyped option comes before the source and must end the run with exit 2 and the
        // expected hint.
        const ProcessResult r = Run({"-o", Out(), c.typed, Src("a.png")});
        EXPECT_EQ(2, r.exitCode);
        EXPECT_TRUE(Contains(r.err, c.hint)) << r.err;
    }
    // Both LANG and LANGUAGE are set so the hint comes out in Japanese.
    const ProcessResult ja = Run({"-o", Out(), "--no-enlarg", Src("a.png")},
                                 WithEnv({{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", "ja"}}));
    EXPECT_TRUE(Contains(ja.err, "--no-enlarg: もしかして --no-enlarge?")) << ja.err;

    // A folder given as a source without -R fails the run with exit 1, not a usage error, and
    // suggests -R.
    const ProcessResult folder = Run({"-o", Out(), ArgBytes(src.Path())});
    EXPECT_EQ(1, folder.exitCode);
    EXPECT_TRUE(Contains(folder.err, "add -R")) << folder.err;
}

TEST_F(NamesAndRunsTest, HelpDescribesEveryOptionInBothLanguages) {
    const ProcessResult english = Run({"--help"});
    const ProcessResult japanese = Run({"--help"}, WithEnv({{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", "ja"}}));
    ASSERT_EQ(0, english.exitCode);
    ASSERT_EQ(0, japanese.exitCode);
    // Each option's line: the same options in both, each with a description
    // in its language (Japanese text holds bytes beyond ASCII).
    const auto options = [](const std::string& help) {
        // Collects (option, description) pairs from help lines that start "  -" and hold a tab.
        std::vector<std::pair<std::string, std::string>> found;
        std::size_t start = 0;
        while (start < help.size()) {
            std::size_t end = help.find('\n', start);
            if (end == std::string::npos) end = help.size();
            const std::string line = help.substr(start, end - start);
            start = end + 1;
            const std::size_t tab = line.find('\t');
            // Skips headings and the example lines, which start with more spaces than "  -".
            if (line.compare(0, 3, "  -") != 0 || tab == std::string::npos) continue;
            // The key runs up to the first '=', tab or space after the third character: "
            // --fill=WxH\tx" gives "  --fill", and "  -o, --out=FOLDER" gives "  -o,". The
            // description is everything after the first tab.
            found.emplace_back(line.substr(0, line.find_first_of("=\t ", 3)), line.substr(tab + 1));
        }
        return found;
    };
    const auto en = options(english.out), ja = options(japanese.out);
    // Both languages list the same options in the same order, and there are more than thirty of
    // them.
    ASSERT_EQ(en.size(), ja.size());
    ASSERT_GT(en.size(), 30u);
    for (std::size_t i = 0; i < en.size(); ++i) {
        EXPECT_EQ(en[i].first, ja[i].first);
        EXPECT_FALSE(en[i].second.empty()) << en[i].first;
        // Every non-ASCII character in UTF-8 is made of bytes of 0x80 or above, so one such byte
        // shows text beyond ASCII.
        const bool japaneseText = std::any_of(ja[i].second.begin(), ja[i].second.end(),
                                              [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        EXPECT_TRUE(japaneseText) << ja[i].first << ": " << ja[i].second;
    }
    // The exit status section appears under its Japanese heading.
    EXPECT_TRUE(Contains(japanese.out, "終了ステータス")) << japanese.out;

    // Each value is called what its description calls it; the usage line is
    // short; the help ends with the common jobs, in the user's language.
    for (const char* said : {"\n  --fill=WxH ", "\n  --preset=NAME ", "\n  -o, --out=FOLDER ",
                             "\n  --crop=WxH+X+Y ", "\nUsage: mivora-batch [OPTION]... -o FOLDER SOURCE...\n"})
        EXPECT_TRUE(Contains(english.out, said)) << said;
    // No generic value placeholder shows in either language.
    EXPECT_FALSE(Contains(english.out, "<str>"));
    EXPECT_FALSE(Contains(japanese.out, "<文字列>"));
    // The examples start at the English "Examples:" heading; only text after it is searched.
    const std::size_t examples = english.out.find("\nExamples:\n");
    ASSERT_NE(examples, std::string::npos);
    std::size_t jobs = 0;
    // Each match advances the search to the character after it, so every example command is
    // counted once.
    for (std::size_t at = english.out.find("\n      mivora-batch -o ", examples); at != std::string::npos;
         at = english.out.find("\n      mivora-batch -o ", at + 1))
        ++jobs;
    EXPECT_GE(jobs, 5u);
    // Common jobs the examples must cover.
    for (const char* job : {"--fill 1080x1080", "--max-size 500K", "--fit 10x15cm", "--variant"})
        EXPECT_TRUE(Contains(english.out.substr(examples), job)) << job;
    EXPECT_TRUE(Contains(japanese.out, "\n例:\n")) << japanese.out;
    EXPECT_TRUE(Contains(japanese.out, "印刷用、縦の写真も横の写真も")) << japanese.out;
}

// Under a Japanese locale the run speaks Japanese: the per-file lines, the
// header check's detailed reason and the summary; elsewhere it stays English.
TEST_F(NamesAndRunsTest, TheRunSpeaksTheUsersLanguage) {
    // A 2x2 PGM with a maximum sample value of 0, followed by four zero bytes. The length 13
    // (3+4+2+4) is passed because the zero bytes would end a C string early.
    src.WriteFile("zero.pgm", std::string("P5\n2 2\n0\n\0\0\0\0", 13));
    const std::vector<std::string> args = {"-o", Out(), "-j", "1", Src("a.png"), Src("zero.pgm")};
    const ProcessResult ja = Run(args, WithEnv({{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", "ja"}}));
    EXPECT_EQ(1, ja.exitCode);
    // The expected strings keep their trailing spaces, so the padding after each status word is
    // checked too. stdout and stderr are searched together.
    for (const char* said : {"書き出し  ", "失敗      ", "最大のサンプル値が 0 です", "書き出し 1 件"})
        EXPECT_TRUE(Contains(ja.err + ja.out, said)) << said << " in:\n" << ja.err << ja.out;
    // C.UTF-8 with an empty LANGUAGE gives the English messages.
    const ProcessResult en = Run(args, WithEnv({{"LANG", "C.UTF-8"}, {"LANGUAGE", ""}}));
    for (const char* said : {"written  ", "failed   ", "its maximum sample value is 0", "1 written"})
        EXPECT_TRUE(Contains(en.err + en.out, said)) << said << " in:\n" << en.err << en.out;
}

TEST_F(NamesAndRunsTest, PresetsConvertAndASavedOneGivesTheBytesOfItsOptions) {
    TempDir config;
    // Points the config folder at a fresh temporary one; saved presets land below it under
    // mivora/presets.
    const auto env = WithEnv({{"XDG_CONFIG_HOME", ArgBytes(config.Path())}});
    const ProcessResult list = Run({"--list-presets"}, env);
    ASSERT_EQ(0, list.exitCode) << list.err;
    // Every built-in preset converts; the square ones fill their box, the
    // web's JPEG is progressive (SOF2) and the printer's TIFF says 300 dpi.
    struct Case {
        const char* preset;
        const char* output;
        int side;  // of the square output; 0: not checked
        bool progressive;
        int dpi;  // 0: none written
    };
    for (const Case& c : std::vector<Case>{{"ウェブ用", "s_a.jpg", 0, true, 0},
                                           {"SNS用 正方形", "s_a.jpg", 1080, false, 0},
                                           {"サムネイル", "s_a.jpg", 320, false, 0},
                                           {"メール用", "s_a.jpg", 0, false, 0},
                                           {"印刷用", "s_a.tif", 0, false, 300}}) {
        TempDir folder;
        const ProcessResult r =
            Run({"-o", ArgBytes(folder.Path()), "--preset", c.preset, Src("a.png")}, env);
        EXPECT_EQ(0, r.exitCode) << c.preset << ": " << r.err;
        EXPECT_TRUE(Contains(list.out, c.preset)) << list.out;
        ASSERT_EQ(Names({c.output}), ListDir(folder.Path())) << c.preset;
        const wxString path = folder.File(wxString::FromUTF8(c.output));
        // Silences wx log messages while the output is loaded.
        wxLogNull quiet;
        const wxImage written(path);
        if (c.side > 0) {
            EXPECT_EQ(wxSize(c.side, c.side), written.GetSize()) << c.preset;
        }
        if (Contains(c.output, ".jpg")) {
            EXPECT_EQ(c.progressive, Contains(ReadFileBytes(path), "\xFF\xC2")) << c.preset;
        } else {
            EXPECT_EQ(c.dpi, written.GetOptionInt(wxIMAGE_OPTION_RESOLUTIONX)) << c.preset;
            // Compressed without loss (Adobe Deflate, libtiff's 8).
            EXPECT_EQ(8, written.GetOptionInt(wxIMAGE_OPTION_COMPRESSION)) << c.preset;
        }
    }
    // メール用 keeps a picture that JPEG cannot squeeze (noise) under 1 MB.
    {
        // Random bytes from a fixed seed give the same noise every run. The top byte of each step
        // is used, as the low bits of this generator repeat quickly.
        wxImage noise(1800, 1800);
        std::uint32_t state = 12345;
        unsigned char* rgb = noise.GetData();
        for (long i = 0; i < 1800L * 1800 * 3; ++i) {
            state = state * 1664525u + 1013904223u;
            rgb[i] = static_cast<unsigned char>(state >> 24);
        }
        src.WriteImage("noise.png", noise);
        TempDir mail;
        const ProcessResult r =
            Run({"-o", ArgBytes(mail.Path()), "--preset", "メール用", Src("noise.png")}, env);
        ASSERT_EQ(0, r.exitCode) << r.err;
        const std::string bytes = ReadFileBytes(mail.File("s_noise.jpg"));
        EXPECT_GT(bytes.size(), 0u);
        // The output must stay at or below 1,000,000 bytes.
        EXPECT_LE(bytes.size(), 1000000u);
    }
    // The options given change what the preset says.
    ASSERT_EQ(0, Run({"-o", Out(), "--preset", "ウェブ用", "-f", "png", Src("a.png")}, env).exitCode);
    EXPECT_EQ(Names({"s_a.png"}), ListDir(out.Path()));

    const std::vector<std::string> options = {"--fit", "8x8", "-c", "grey", "--name", "{name}_p",
                                              "--filter", "high"};
    // Saving needs neither -o nor sources.
    std::vector<std::string> save = {"--save-preset", "mine"};
    save.insert(save.end(), options.begin(), options.end());
    const ProcessResult saved = Run(save, env);
    ASSERT_EQ(0, saved.exitCode) << saved.err;
    TempDir byPreset, byOptions;
    ASSERT_EQ(0, Run({"-o", ArgBytes(byPreset.Path()), "--preset", "mine", Src("a.png")}, env).exitCode);
    std::vector<std::string> direct = {"-o", ArgBytes(byOptions.Path())};
    direct.insert(direct.end(), options.begin(), options.end());
    direct.push_back(Src("a.png"));
    ASSERT_EQ(0, Run(direct, env).exitCode);
    EXPECT_EQ(Names({"a_p.png"}), ListDir(byPreset.Path()));
    // A saved preset must give output identical to the options it was saved from.
    EXPECT_EQ(ReadFileBytes(byOptions.File("a_p.png")), ReadFileBytes(byPreset.File("a_p.png")));

    // Several presets: one output each, in the folder of its name, the
    // options given changing every one of them.
    TempDir several;
    // Two presets in one run; -c grey applies to both, and each writes into a folder named after
    // its preset.
    const ProcessResult both = Run({"-o", ArgBytes(several.Path()), "--preset", "ウェブ用",
                                    "--preset=mine", "-c", "grey", Src("a.png")},
                                   env);
    ASSERT_EQ(0, both.exitCode) << both.err;
    EXPECT_EQ(Names({"mine", "ウェブ用"}), ListDir(several.Path()));
    EXPECT_EQ(Names({"s_a.jpg"}), ListDir(several.File("ウェブ用")));
    EXPECT_EQ(Names({"a_p.png"}), ListDir(several.File("mine")));
    // mine already holds -c grey, so adding it again leaves its bytes unchanged.
    EXPECT_EQ(ReadFileBytes(byPreset.File("a_p.png")), ReadFileBytes(several.File("mine/a_p.png")));
    EXPECT_TRUE(Contains(both.out, "2 written")) << both.out;

    // A damaged or unknown preset, one given twice, or several to save from:
    // a usage error, nothing written.
    config.WriteFile("mivora/presets/bad.conf", "Version=1\n[Panel]\nRatio=lots\n");
    TempDir untouched;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--preset", "bad"}, {"--preset", "nope"},
          {"--preset", "mine", "--preset", "ウェブ用", "--preset", "bad"},
          {"--preset", "mine", "--preset", "mine"},
          {"--preset", "mine", "--preset", "ウェブ用", "--save-preset", "x"}}) {
        std::vector<std::string> run = {"-o", ArgBytes(untouched.Path())};
        run.insert(run.end(), args.begin(), args.end());
        run.push_back(Src("a.png"));
        const ProcessResult r = Run(run, env);
        // args[1] is the first preset name, shown when a case fails.
        EXPECT_EQ(2, r.exitCode) << args[1];
        EXPECT_TRUE(Contains(r.err, "preset")) << r.err;
    }
    // Not one of the refused runs wrote an output.
    EXPECT_TRUE(ListDir(untouched.Path()).empty());
    const ProcessResult bad = Run({"-o", Out(), "--preset", "bad", Src("a.png")}, env);
    // The error for a damaged preset names its file.
    EXPECT_TRUE(Contains(bad.err, "bad.conf")) << bad.err;
}

// The presets' own commands: --list-presets says what each is for;
// --save-preset refuses a built-in's name and --delete-preset deletes only
// the user's own, the others usage errors that write and delete nothing.
TEST_F(NamesAndRunsTest, ABuiltInPresetCanBeNeitherSavedOverNorDeleted) {
    TempDir config;
    const auto env = WithEnv({{"XDG_CONFIG_HOME", ArgBytes(config.Path())}});
    // Saves a user preset to list beside the built-in ones.
    ASSERT_EQ(0, Run({"--save-preset", "mine", "-f", "png"}, env).exitCode);
    const ProcessResult list = Run({"--list-presets"}, env);
    ASSERT_EQ(0, list.exitCode) << list.err;
    // Each list line is tab-separated: the name, "(built in)" or nothing, then a description.
    EXPECT_TRUE(Contains(list.out, "ウェブ用\t(built in)\tFor a web page: JPEG 85")) << list.out;
    EXPECT_TRUE(Contains(list.out, "mine\t\tyour own preset (")) << list.out;
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"--save-preset", "ウェブ用", "-f", "png"},
         "option '--save-preset': 'ウェブ用' is the name of a built-in preset"},
        {{"--save-preset=印刷用"}, "is the name of a built-in preset"},
        {{"--delete-preset", "ウェブ用"}, "'ウェブ用' is built in and cannot be deleted"},
        {{"--delete-preset", "nope"}, "there is no preset 'nope' of yours"},
        {{"--delete-preset", "a/b"}, "cannot hold '/'"},
        {{"--delete-preset", "mine", "--save-preset", "x"}, "exclude each other"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = Run(c.args, env);
        EXPECT_EQ(2, r.exitCode) << c.args[1] << ": " << r.err;
        EXPECT_TRUE(Contains(r.err, c.said)) << r.err;
        // Every refused command prints nothing on stdout.
        EXPECT_EQ("", r.out);
    }
    // Only mine.conf remains: no x.conf was saved and nothing was deleted.
    EXPECT_EQ(Names({"mine.conf"}), ListDir(config.File("mivora/presets")));
    // The refused commands left the preset list exactly as it was.
    EXPECT_EQ(list.out, Run({"--list-presets"}, env).out);

    // Deleting the user's own preset succeeds and empties the presets folder.
    const ProcessResult deleted = Run({"--delete-preset", "mine"}, env);
    EXPECT_EQ(0, deleted.exitCode) << deleted.err;
    EXPECT_TRUE(Contains(deleted.out, "deleted the preset 'mine'")) << deleted.out;
    EXPECT_TRUE(ListDir(config.File("mivora/presets")).empty());
}

}  // namespace

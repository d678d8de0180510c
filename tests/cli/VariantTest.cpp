// --variant: several outputs of each source in one run of mivora-batch, each
// source decoded once for all of them.
#include <gtest/gtest.h>
#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/log.h>

#include <string>
#include <vector>

#include "ImageCompare.h"
#include "Subprocess.h"
#include "TempDir.h"

namespace {

using mivora::test::ArgBytes;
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

}  // namespace

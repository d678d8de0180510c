// Where outputs go and how sources are named: symbolic links at the output
// path, source names that are not valid UTF-8.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/log.h>

#include "batch/Batch.h"
#include "batch/FileCommit.h"
#include "pipeline/Converter.h"
#include "support/FileNames.h"
#include "ImageCompare.h"
#include "pixels/ImageFilters.h"
#include "TempDir.h"
#include "TestHelpers.h"

namespace mivora {
namespace {

using test::MakePatternImage;
using test::ReadFileBytes;
using test::TempDir;

using test::Joined;

std::string Bytes(const wxString& path) { return std::string(path.fn_str()); }

bool IsSymlink(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The raw names in a folder, "." and ".." left out.
std::vector<std::string> RawNames(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* entry = readdir(d))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        closedir(d);
    }
    return names;
}

class OutputPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.outFolder = dir.MakeDir("out");
        settings.ratio = 100;
    }
    TempDir dir;
    ImageFilters filters;
    RunSettings settings;
};

// rename(2) replaces a link, never what it points to; a link to a source of
// the batch counts as that source and is left alone.
TEST_F(OutputPathsTest, ALinkAtTheOutputIsReplacedAndItsTargetKept) {
    const wxString source = dir.WriteImage("a.png", MakePatternImage(20, 10));
    const wxString elsewhere = dir.WriteFile("elsewhere.png", "someone else's file");
    const std::string link = Bytes(settings.outFolder + "/s_a.png");
    ASSERT_EQ(symlink(Bytes(elsewhere).c_str(), link.c_str()), 0);
    const std::string dangling = Bytes(settings.outFolder + "/s_b.png");
    ASSERT_EQ(symlink("nowhere.png", dangling.c_str()), 0);
    const wxString second = dir.WriteImage("b.png", MakePatternImage(8, 8));

    const BatchSummary summary = RunBatch(wxArrayString(std::vector<wxString>{source, second}.size(),
                                                        std::vector<wxString>{source, second}.data()),
                                          settings);
    ASSERT_EQ(summary.written, 2u) << Joined(summary.results[0]) << Joined(summary.results[1]);
    EXPECT_FALSE(IsSymlink(link));
    EXPECT_FALSE(IsSymlink(dangling));
    EXPECT_EQ(ReadFileBytes(elsewhere), "someone else's file");
    wxImage written;
    ASSERT_TRUE(written.LoadFile(settings.outFolder + "/s_a.png"));
    EXPECT_EQ(written.GetSize(), wxSize(20, 10));

    // A link that points to a source of the batch: skipped, source intact.
    const std::string original = ReadFileBytes(source);
    const std::string toSource = Bytes(settings.outFolder + "/s_c.png");
    ASSERT_EQ(symlink(Bytes(source).c_str(), toSource.c_str()), 0);
    const FileResult result = ConvertFile(dir.WriteImage("c.png", MakePatternImage(5, 5)),
                                          "s_c.png", settings, SizeRule::Ratio, filters,
                                          ProtectedPaths(wxArrayString(1, &source)));
    EXPECT_EQ(result.status, FileResult::Status::Skipped) << Joined(result);
    EXPECT_TRUE(IsSymlink(toSource));
    EXPECT_EQ(ReadFileBytes(source), original);
}

// A Latin-1 name ("café.png" with the byte 0xE9) as a front end gets it from
// the file system: through FileNameFromBytes it is converted like any other,
// and its output carries the same bytes; through the console's default
// conversion (read as Latin-1, written as UTF-8) it names a file that does
// not exist, and the failure names it.
TEST_F(OutputPathsTest, ANameThatIsNotUtf8IsConvertedOrReportedByName) {
    const std::string folder = Bytes(dir.Path());
    const std::string raw = folder + "/caf\xE9.png";
    dir.WriteImage("tmp.png", MakePatternImage(12, 6));
    ASSERT_EQ(rename(Bytes(dir.File("tmp.png")).c_str(), raw.c_str()), 0);

    const wxString lossless = FileNameFromBytes(raw);
    ASSERT_FALSE(lossless.empty());
    BatchSummary summary = RunBatch(wxArrayString(1, &lossless), settings);
    ASSERT_EQ(summary.written, 1u) << Joined(summary.results[0]);
    EXPECT_EQ(RawNames(Bytes(settings.outFolder)), std::vector<std::string>{"s_caf\xE9.png"});
    EXPECT_EQ(DisplayFileName(summary.results[0].outName), "s_caf\\xE9.png");

    const wxString console(raw.c_str(), *wxConvFileName);
    ASSERT_FALSE(console.empty());
    summary = RunBatch(wxArrayString(1, &console), settings);
    ASSERT_EQ(summary.results.size(), 1u);
    EXPECT_EQ(summary.results[0].status, FileResult::Status::Failed);
    EXPECT_TRUE(summary.results[0].messages[0].Contains(console)) << Joined(summary.results[0]);

    // A bad file under such a name is reported with the byte escaped.
    const std::string rawText = folder + "/notes-\xFF.png";
    {
        FILE* f = fopen(rawText.c_str(), "w");
        ASSERT_TRUE(f);
        fputs("not an image", f);
        fclose(f);
    }
    const wxString textName = FileNameFromBytes(rawText);
    summary = RunBatch(wxArrayString(1, &textName), settings);
    EXPECT_EQ(summary.results[0].status, FileResult::Status::Failed);
    EXPECT_EQ(DisplayFileName(textName), dir.Path() + "/notes-\\xFF.png");
}

TEST(FileNamesTest, BytesRoundTripAndOnlyStrayBytesAreEscaped) {
    for (const std::string& bytes : {std::string("plain.png"), std::string("\xE5\x86\x99\xE7\x9C\x9F.png"),
                                    std::string("a\xE9\x80\xFF" "b"), std::string("\\351")}) {
        const wxString name = FileNameFromBytes(bytes);
        std::string back;
        ASSERT_TRUE(FileNameBytes(name, back));
        EXPECT_EQ(back, bytes);
    }
    EXPECT_EQ(DisplayFileName(FileNameFromBytes("\xE5\x86\x99.png")), wxString::FromUTF8("写.png"));
    EXPECT_EQ(DisplayFileName(FileNameFromBytes("a\xE9" "b")), "a\\xE9b");
    std::string out;
    EXPECT_FALSE(FileNameBytes(wxString(), out));
}

}  // namespace
}  // namespace mivora

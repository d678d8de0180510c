// Saves that tell the truth, on a real full disk and on a folder that goes
// away in the middle of a batch: the file is reported, no partial file is
// left, and an older file of the same name survives.
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/image.h>

#include "batch/Batch.h"
#include "ImageCompare.h"
#include "formats/FormatTable.h"
#include "TempDir.h"
#include "TestHelpers.h"

namespace mivora {
namespace {

using test::ListDir;
using test::ReadFileBytes;
using test::TempDir;

using test::Joined;

// Pixels that no encoder can squeeze: every format's file is far beyond the
// 256 KiB file system below.
wxImage Noise(int width, int height) {
    wxImage image(width, height);
    unsigned state = 12345;
    unsigned char* p = image.GetData();
    for (int i = 0; i < width * height * 3; ++i) {
        state = state * 1103515245u + 12345u;
        p[i] = static_cast<unsigned char>(state >> 16);
    }
    return image;
}

// A 256 KiB tmpfs mounted on a fresh folder for the test's duration.
class DiskFullTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "mounting a small tmpfs needs root; run the suite as root to prove "
                            "saves on a full disk";
        m_mount = m_dir.MakeDir("small-disk");
        const std::string command =
            "mount -t tmpfs -o size=256k tmpfs '" + std::string(m_mount.fn_str()) + "' 2>&1";
        if (std::system(command.c_str()) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (" << command
                         << " failed; a container without CAP_SYS_ADMIN?)";
        m_mounted = true;
    }
    void TearDown() override {
        if (m_mounted) {
            const std::string command = "umount '" + std::string(m_mount.fn_str()) + "'";
            EXPECT_EQ(std::system(command.c_str()), 0);
        }
    }
    TempDir m_dir;
    wxString m_mount;
    bool m_mounted = false;
};

TEST_F(DiskFullTest, EveryFormatFailsCleanlyAndKeepsTheOlderFile) {
    const wxString source = m_dir.WriteImage("noise.png", Noise(700, 700));
    const wxString small = m_dir.WriteImage("small.png", Noise(8, 8));
    RunSettings settings;
    settings.outFolder = m_mount;
    settings.ratio = 100;
    for (std::size_t format = 0; format < OutputFormats().size(); ++format) {
        const char* ext = OutputFormats()[format]->extensions.front();
        SCOPED_TRACE(ext);
        settings.formatIndex = static_cast<int>(format);
        const wxString older = m_mount + "/s_noise." + ext;
        ASSERT_EQ(m_dir.WriteFile(older.Mid(m_dir.Path().length() + 1), "the older result"), older);

        const BatchSummary summary =
            RunBatch(wxArrayString(2, std::vector<wxString>{source, small}.data()), settings);
        ASSERT_EQ(summary.results.size(), 2u);
        const FileResult& full = summary.results[0];
        EXPECT_EQ(full.status, FileResult::Status::Failed);
        EXPECT_TRUE(Joined(full).Contains("No space left on device")) << Joined(full);
        EXPECT_TRUE(ReadFileBytes(older) == "the older result") << "the older file was damaged";
        // The space the failed file took is free again: a small file fits.
        EXPECT_EQ(summary.results[1].status, FileResult::Status::Written)
            << Joined(summary.results[1]);
        const wxString smallOut = m_mount + "/s_small." + ext;
        wxImage reloaded;
        EXPECT_TRUE(reloaded.LoadFile(smallOut));
        EXPECT_EQ(ListDir(m_mount), (std::vector<wxString>{"s_noise." + wxString(ext),
                                                            "s_small." + wxString(ext)}));
        ASSERT_EQ(std::remove(std::string(older.fn_str()).c_str()), 0);
        ASSERT_EQ(std::remove(std::string(smallOut.fn_str()).c_str()), 0);
    }
}

// The output folder is removed after the first file: the others fail with
// the reason, the run goes on to its end, and nothing recreates the folder.
TEST(VanishingFolderTest, FilesAfterTheFolderWentFailAndTheRunEnds) {
    TempDir dir;
    wxArrayString sources;
    for (const char* name : {"a.png", "b.png", "c.png"})
        sources.Add(dir.WriteImage(name, test::MakePatternImage(16, 12)));
    RunSettings settings;
    settings.outFolder = dir.MakeDir("out");
    BatchHooks hooks;
    hooks.fileDone = [&](std::size_t index, std::size_t, const FileResult&) {
        if (index == 0) {
            const std::string command = "rm -rf '" + std::string(settings.outFolder.fn_str()) + "'";
            EXPECT_EQ(std::system(command.c_str()), 0);
        }
        return true;
    };
    const BatchSummary summary = RunBatch(sources, settings, hooks);
    ASSERT_EQ(summary.results.size(), 3u);
    EXPECT_FALSE(summary.aborted);
    EXPECT_EQ(summary.results[0].status, FileResult::Status::Written);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(summary.results[i].status, FileResult::Status::Failed);
        EXPECT_TRUE(Joined(summary.results[i]).Contains("No such file or directory"))
            << Joined(summary.results[i]);
    }
    EXPECT_FALSE(test::FileExists(settings.outFolder));
    EXPECT_EQ(ListDir(dir.Path()), (std::vector<wxString>{"a.png", "b.png", "c.png"}));
}

}  // namespace
}  // namespace mivora

/*
 * Checks the atomic file writer, which writes bytes into a temporary file and renames it over the
 * target. WriteFileAtomically does it in one call; TempFile splits it into Create, Write and
 * Finish, then Commit, or Release to hand the finished path to CommitFinishedFile. The tests check
 * contents and permission bits, and that failed or uncommitted writes leave no temporary file
 * behind.
 */
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "batch/AtomicWrite.h"
#include "TempDir.h"

namespace mivora {
namespace {

using test::ListDir;
using test::ReadFileBytes;
using test::TempDir;

// Keeps only the permission bits. The result of stat is not checked, so a failed stat gives 0.
mode_t Mode(const wxString& path) {
    struct stat info {};
    stat(std::string(path.fn_str()).c_str(), &info);
    return info.st_mode & 07777;
}

TEST(AtomicWriteTest, WritesTheBytesAndReplacesAnExistingFileKeepingItsMode) {
    TempDir dir;
    // With umask 027, a new file's mode is 0666 & ~027 = 0640. It is restored at the end of the
    // test.
    const mode_t oldMask = umask(027);
    // The explicit length 12 keeps the embedded NUL and the 0xff byte, which a plain C string
    // would cut off.
    const std::string bytes("binary\0data\xff", 12);
    wxString error;
    const wxString fresh = dir.File("fresh.bin");
    EXPECT_TRUE(WriteFileAtomically(fresh, bytes.data(), bytes.size(), error)) << error;
    EXPECT_EQ(ReadFileBytes(fresh), bytes);
    EXPECT_EQ(Mode(fresh), 0640u) << "a new file is 0666 less the umask, not mkstemp's 0600";

    const wxString existing = dir.WriteFile("existing.bin", "old contents");
    // 0604 differs from the 0640 a new file would get, so the check below shows the old mode was
    // kept.
    chmod(std::string(existing.fn_str()).c_str(), 0604);
    EXPECT_TRUE(WriteFileAtomically(existing, bytes.data(), bytes.size(), error)) << error;
    EXPECT_EQ(ReadFileBytes(existing), bytes);
    EXPECT_EQ(Mode(existing), 0604u);
    umask(oldMask);

    EXPECT_EQ(ListDir(dir.Path()), (std::vector<wxString>{"existing.bin", "fresh.bin"}));
}

TEST(AtomicWriteTest, FailuresLeaveNoTemporaryFileAndNothingReplaced) {
    TempDir dir;
    wxString error;
    // The folder is missing: nothing can be created.
    EXPECT_FALSE(WriteFileAtomically(dir.File("missing/out.png"), "x", 1, error));
    EXPECT_TRUE(error.Contains("No such file or directory")) << error;

    // The data is written in full and only the rename fails: the temporary
    // file goes, the folder in the way stays.
    dir.MakeDir("taken.png");
    dir.WriteFile("taken.png/inside", "kept");
    error.clear();
    // The target is a non-empty folder, so only the final rename can fail.
    EXPECT_FALSE(WriteFileAtomically(dir.File("taken.png"), "data", 4, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadFileBytes(dir.File("taken.png/inside")), "kept");
    EXPECT_EQ(ListDir(dir.Path()), std::vector<wxString>{"taken.png"});
}

TEST(AtomicWriteTest, TempFileIsRecognisableAndRemovedUnlessCommitted) {
    TempDir dir;
    wxString error;
    {
        TempFile file;
        ASSERT_TRUE(file.Create(dir.Path(), error)) << error;
        ASSERT_TRUE(file.Write("abc", 3, error)) << error;
        const std::vector<wxString> names = ListDir(dir.Path());
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(names[0].StartsWith(".mivora-") && names[0].EndsWith(".tmp")) << names[0];
        // Commit is refused until Finish has run.
        EXPECT_FALSE(file.Commit(dir.File("early"), error)) << "committed before Finish";
    }
    // Destroying the uncommitted TempFile removed its file.
    EXPECT_TRUE(ListDir(dir.Path()).empty());

    TempFile file;
    ASSERT_TRUE(file.Create(dir.Path(), error) && file.Write("abc", 3, error) &&
                file.Finish(error) && file.Commit(dir.File("done"), error))
        << error;
    EXPECT_EQ(ListDir(dir.Path()), std::vector<wxString>{"done"});

    // Released: it outlives the object, for someone else to commit.
    std::string released;
    {
        TempFile handed;
        ASSERT_TRUE(handed.Create(dir.Path(), error) && handed.Write("xyz", 3, error)) << error;
        EXPECT_TRUE(handed.Release().empty()) << "released before Finish";
        ASSERT_TRUE(handed.Finish(error)) << error;
        released = handed.Release();
    }
    ASSERT_FALSE(released.empty());
    // This commits after the TempFile is destroyed, and replaces the earlier "done".
    ASSERT_TRUE(CommitFinishedFile(released, dir.File("done"), error)) << error;
    EXPECT_EQ(ListDir(dir.Path()), std::vector<wxString>{"done"});
    EXPECT_EQ(ReadFileBytes(dir.File("done")), "xyz");
}

}  // namespace
}  // namespace mivora

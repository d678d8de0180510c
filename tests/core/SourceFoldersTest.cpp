// A folder given as a source: its image files, in name order, depth first.
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

#include "SourceFolders.h"
#include "TempDir.h"

namespace mivora {
namespace {

using test::TempDir;

TEST(SourceFolders, ImageFilesInNameOrderDepthFirst) {
    TempDir dir;
    const wxString root = dir.MakeDir("photos");
    dir.MakeDir("photos/sub/deeper");
    dir.MakeDir("photos/empty");
    for (const char* name : {"b.png", "A.JPG", "notes.txt", ".hidden.png", "noext", "sub/c.gif",
                             "sub/deeper/d.tiff", "sub/e.jpeg", "z.bmp", "empty/.keep"})
        dir.WriteFile(wxString("photos/") + name, "x");
    // A link to a folder is not followed (here it would loop); a link to a
    // file is listed like the file.
    ASSERT_EQ(0, symlink(root.utf8_str(), (root + "/loop").utf8_str()));
    ASSERT_EQ(0, symlink((root + "/b.png").utf8_str(), (root + "/link.png").utf8_str()));

    const wxArrayString files = ImageFilesInFolder(root);
    std::vector<wxString> got(files.begin(), files.end());
    const std::vector<wxString> want = {root + "/A.JPG",          root + "/b.png",
                                        root + "/link.png",       root + "/sub/c.gif",
                                        root + "/sub/deeper/d.tiff", root + "/sub/e.jpeg",
                                        root + "/z.bmp"};
    EXPECT_EQ(want, got);

    EXPECT_TRUE(ImageFilesInFolder(dir.File("missing")).empty());
}

}  // namespace
}  // namespace mivora

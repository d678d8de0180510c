// Folders and long lists in the window: a dropped folder gives the image
// files under it, a long drop is listed at once, and two sources with the
// same output name do not write over each other.
#include <vector>

#include <unistd.h>

#include <wx/filename.h>
#include <wx/log.h>

#include "DnDFiles.h"
#include "GuiTest.h"
#include "ImageCompare.h"
#include "TempDir.h"
#include "TestFrame.h"

namespace {

using mivora::test::TempDir;

class FolderDropTest : public FrameTest {
protected:
    void Drop(const wxArrayString& paths) {
        auto* target = dynamic_cast<DnDFiles*>(frame->m_sourceList->GetDropTarget());
        ASSERT_NE(nullptr, target);
        EXPECT_TRUE(target->OnDropFiles(0, 0, paths));
    }
    wxString Image(const wxString& relative, int width = 8) {
        if (relative.Contains("/")) dir.MakeDir(relative.BeforeLast('/'));
        return dir.WriteImage(relative, mivora::test::MakePatternImage(width, 4));
    }
    std::vector<wxString> Labels() const {
        std::vector<wxString> labels;
        for (unsigned i = 0; i < frame->m_sourceList->GetCount(); ++i)
            labels.push_back(frame->m_sourceList->GetString(i));
        return labels;
    }

    TempDir dir;
};

// Between two files, a folder: its images in the order of mivora-batch -R
// (names in byte order, sub-folders in place), no other files, no loop.
TEST_F(FolderDropTest, AFolderAddsItsImagesRecursivelyAndFilesStayAsTheyAre) {
    const wxString before = dir.WriteFile("notes.txt", "listed as it is");
    Image("tree/b.png");
    Image("tree/A.JPG");
    Image("tree/sub/c.bmp");
    dir.WriteFile("tree/sub/readme", "not an image");
    ASSERT_EQ(0, symlink("..", std::string(dir.File("tree/sub/up").utf8_str()).c_str()));
    const wxString after = Image("z.png");

    wxArrayString dropped;
    dropped.Add(before);
    dropped.Add(dir.File("tree"));
    dropped.Add(after);
    Drop(dropped);

    EXPECT_EQ(Labels(), (std::vector<wxString>{"notes.txt", "A.JPG", "b.png", "c.bmp", "z.png"}));
    ASSERT_EQ(frame->m_sourcePaths.size(), 5u);
    EXPECT_EQ(frame->m_sourcePaths[1], dir.File("tree/A.JPG"));
    EXPECT_EQ(frame->m_sourcePaths[3], dir.File("tree/sub/c.bmp"));
}

TEST_F(FolderDropTest, TwentyThousandDroppedFilesAreAllListed) {
    wxArrayString dropped;
    for (int i = 0; i < 20000; ++i)
        dropped.Add(wxString::Format(i == 3 ? wxString::FromUTF8("/pics/%05d 長い名前の写真ファイル.png")
                                            : wxString("/pics/%05d.png"),
                                     i));
    Drop(dropped);
    EXPECT_EQ(frame->m_sourceList->GetCount(), 20000u);
    EXPECT_EQ(frame->m_sourceList->GetString(19999), "19999.png");
    EXPECT_EQ(frame->m_sourcePaths, dropped);
    guitest::Pump(200);  // and the window draws them without complaint
    wxFileName::Mkdir(MIVORA_SCREENSHOT_DIR, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    EXPECT_TRUE(guitest::SaveScreenshot(frame, MIVORA_SCREENSHOT_DIR "/long-list.png"));
}

// a/x.png and b/x.png both become s_x.png: the first one's output stays,
// the second is skipped and its reason names the first.
TEST_F(FolderDropTest, ASecondSourceWithTheSameOutputNameIsSkippedNotWrittenOver) {
    wxArrayString dropped;
    dropped.Add(Image("a/x.png", 8));
    dropped.Add(Image("b/x.png", 16));
    Drop(dropped);
    const TempDir out;
    frame->m_outFolderText->SetValue(out.Path());

    std::vector<wxString> errors;
    class Recorder : public wxLog {
    public:
        explicit Recorder(std::vector<wxString>& lines) : m_lines(lines) {}

    protected:
        void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
            if (level <= wxLOG_Warning) m_lines.push_back(msg);
        }

    private:
        std::vector<wxString>& m_lines;
    };
    wxLog* previous = wxLog::SetActiveTarget(new Recorder(errors));
    guitest::PressButton(frame->m_buildButton);
    delete wxLog::SetActiveTarget(previous);

    EXPECT_EQ(mivora::test::ListDir(out.Path()), std::vector<wxString>{"s_x.png"});
    wxImage written;
    {
        wxLogNull quiet;
        ASSERT_TRUE(written.LoadFile(out.File("s_x.png")));
    }
    EXPECT_EQ(written.GetSize(), wxSize(4, 2));
    // The skipped file's line, then the failure log's summary.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[0].StartsWith(dropped[1])) << errors[0];
    EXPECT_TRUE(errors[0].Contains("earlier source '" + dropped[0] + "'")) << errors[0];
    EXPECT_EQ("1 of 2 files could not be converted", errors[1]);
}

}  // namespace

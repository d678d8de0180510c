// The preview of a double-clicked entry is decoded in a worker process and
// collected by a timer. Whatever the file does to the decoder, the window
// goes on (a timer of the test's own keeps firing while the preview is under
// way), the preview area stays empty, no dialog comes up, and the next good
// file previews exactly as before (200 x 100, nearest sampling). A second
// double click or Clear gives a preview up for good, and closing the window
// never waits for one. Slow and hanging previews are made so by the test
// worker's gates (MIVORA_WORKER_TEST_GATE, which the test opens) and
// MIVORA_WORKER_TEST_HANG_ON; a worker reads its environment when it starts,
// so they are set before the first double click of a window.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/timer.h>

#include "../core/HostileFiles.h"
#include "DnDFiles.h"
#include "ImageCompare.h"
#include "TempDir.h"
#include "TestFrame.h"
#include "TestHelpers.h"
#include "WorkerGate.h"

namespace {

using namespace mivora::hostile;
using mivora::test::MakePatternImage;
using mivora::test::SameRgb;
using mivora::test::ScopedEnv;
using mivora::test::TempDir;
using mivora::test::WorkerGate;

using mivora::test::ReadCrasher;

wxImage Uniform(const wxColour& colour, int width = 60, int height = 40) {
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), colour.Red(), colour.Green(), colour.Blue());
    return image;
}

// The colour in the middle of the picture on show; 0 when none is.
unsigned long ShownColour(const TestFrame* frame) {
    const wxBitmap shown = frame->m_preview->GetBitmap();
    if (!shown.IsOk()) return 0;
    const wxImage image = shown.ConvertToImage();
    return wxColour(image.GetRed(100, 50), image.GetGreen(100, 50), image.GetBlue(100, 50)).GetRGB();
}

// The preview area shows exactly `expected`.
::testing::AssertionResult Shows(const TestFrame* frame, const wxImage& expected) {
    const wxBitmap shown = frame->m_preview->GetBitmap();
    if (!shown.IsOk()) return ::testing::AssertionFailure() << "the preview area is empty";
    return SameRgb(shown.ConvertToImage(), expected);
}

// Processes live as children of this process (zombies not counted): the
// preview worker, once one has started.
int LiveChildren() {
    int count = 0;
    wxDir proc("/proc");
    wxString name;
    for (bool more = proc.GetFirst(&name, wxEmptyString, wxDIR_DIRS); more; more = proc.GetNext(&name)) {
        if (!name.IsNumber()) continue;
        std::ifstream in("/proc/" + std::string(name.utf8_str()) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t paren = stat.rfind(')');
        if (paren == std::string::npos) continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(stat.c_str() + paren + 1, " %c %ld", &state, &parent) != 2) continue;
        if (parent == static_cast<long>(getpid()) && state != 'Z') ++count;
    }
    return count;
}

// A timer of the test's own, every 10 ms: how often it fired, how often a
// preview was under way then, and every picture (by its middle colour) the
// preview area showed at a tick.
class Watch : public wxTimer {
public:
    Watch() { Start(10); }
    ~Watch() override { Stop(); }
    void Notify() override {
        const TestFrame* frame = TestFrame::s_live;
        if (!frame) return;
        ++ticks;
        if (frame->PreviewPending()) ++pendingTicks;
        if (const unsigned long colour = ShownColour(frame)) seen.insert(colour);
    }
    void Reset() {
        ticks = pendingTicks = 0;
        seen.clear();
    }

    int ticks = 0, pendingTicks = 0;
    std::set<unsigned long> seen;
};

// Errors and warnings, each of which the window would show in a dialog.
class CountingLog : public wxLog {
public:
    CountingLog() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~CountingLog() override { wxLog::SetActiveTarget(m_previous); }
    std::vector<wxString> shown;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
        if (level <= wxLOG_Warning) shown.push_back(msg);
    }

private:
    wxLog* m_previous;
};

const wxColour kRed(200, 40, 40), kBlue(40, 40, 200), kGreen(40, 160, 60);

class PreviewTest : public FrameTest {
protected:
    void TearDown() override {
        FrameTest::TearDown();
        EXPECT_TRUE(log.shown.empty()) << "a message was shown: " << log.shown.front().utf8_str();
        // The window's last worker goes with it, and no other is left.
        mivora::test::ExpectNoChildLeft();
    }

    // A fresh window, with a preview worker that has not started.
    void ReopenFrame() {
        DestroyFrame();
        FrameTest::SetUp();
    }

    // The list holds `paths`, in order, and nothing else.
    void SetList(const std::vector<wxString>& paths) {
        guitest::PressButton(frame->m_clearButton);
        wxArrayString dropped;
        for (const wxString& path : paths) dropped.Add(path);
        static_cast<DnDFiles*>(frame->m_sourceList->GetDropTarget())->OnDropFiles(0, 0, dropped);
        guitest::Pump(30);
    }

    // A real double click on entry `n` of the list.
    void DoubleClickEntry(int n) {
        wxListBox* list = frame->m_sourceList;
        int first = -1, last = -1;
        for (int y = 0; y < list->GetClientSize().y; ++y)
            if (list->HitTest(wxPoint(20, y)) == n) {
                if (first < 0) first = y;
                last = y;
            }
        ASSERT_GE(first, 0) << "entry " << n << " is not visible";
        guitest::DoubleClick(list, wxPoint(20, (first + last) / 2));
        wxArrayInt selected;
        list->GetSelections(selected);
        EXPECT_EQ(std::vector<int>{n}, std::vector<int>(selected.begin(), selected.end()))
            << "the double click missed entry " << n;
    }

    bool WaitSettled(int timeoutMs = 20000) {
        return guitest::WaitFor([this] { return !frame->PreviewPending(); }, timeoutMs);
    }

    // The window went on while the preview was under way: its own timer
    // fired at least once meanwhile. A window that decoded the file itself
    // would see no tick at all, however long the decode took; asking for one
    // tick only holds on any build and machine.
    ::testing::AssertionResult LiveWhilePending() const {
        if (watch.pendingTicks >= 1) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the window's timers stopped during the preview";
    }

    // The preview of a file that came to `gate` is held there until the
    // window's own timer has fired with the preview under way; then the gate
    // opens. A window that decoded the file itself would never be held (the
    // gate is the worker's) nor see a tick meanwhile.
    ::testing::AssertionResult LiveWhileHeldAt(WorkerGate& gate, std::size_t reachedBefore) {
        const bool held =
            guitest::WaitFor([&] { return gate.Reached() > reachedBefore; }, 30000);
        const int ticksThen = watch.pendingTicks;
        const bool ticked =
            held && guitest::WaitFor([&] { return watch.pendingTicks > ticksThen; }, 30000);
        gate.Open();
        if (!held) return ::testing::AssertionFailure() << "the file never came to the worker's gate";
        if (!ticked) return ::testing::AssertionFailure() << "the window's timers stopped during the preview";
        return ::testing::AssertionSuccess();
    }

    // `bad` is previewed while the window goes on and leaves the area empty;
    // then the good file after it shows its picture. A `held` file (named
    // with "bad-", which the test worker holds at `badGate`) keeps the
    // preview under way until the window's timers have been seen firing.
    void ExpectRefusedThenGoodShows(const wxString& bad, bool held = true) {
        const wxImage source = MakePatternImage(73, 41);
        const wxString good = dir.WriteImage("good.png", source);
        SetList({bad, good});
        watch.Reset();
        badGate.Close();
        const std::size_t reached = badGate.Reached();
        DoubleClickEntry(0);
        if (held) {
            EXPECT_TRUE(LiveWhileHeldAt(badGate, reached));
        }
        ASSERT_TRUE(WaitSettled()) << "the preview never settled";
        EXPECT_FALSE(frame->m_preview->GetBitmap().IsOk()) << "a picture for a refused file";
        EXPECT_TRUE(watch.seen.empty()) << "a picture was shown during the preview";
        EXPECT_NE(frame->m_preview->GetToolTipText(), "") << "the empty area says why";

        DoubleClickEntry(1);
        ASSERT_TRUE(WaitSettled());
        EXPECT_TRUE(Shows(frame, source.Scale(200, 100, wxIMAGE_QUALITY_NEAREST)));
        EXPECT_EQ(frame->m_preview->GetToolTipText(), "") << "a reason left on a picture";
    }

    CountingLog log;
    TempDir dir;
    Watch watch;
    WorkerGate badGate;  // holds the files named "bad-" of the tests that name it
};

TEST_F(PreviewTest, CrashersLeaveTheWindowLiveAndTheAreaEmpty) {
    // Each bad file is held in the worker until the window's timers have
    // fired meanwhile, which they would not if the file were decoded here.
    ScopedEnv held("MIVORA_WORKER_TEST_GATE", badGate.For("/bad-"));
    ScopedEnv crash("MIVORA_WORKER_TEST_CRASH_ON", "bad-segv");

    struct Row {
        std::string what;
        std::string name;
        std::string bytes;
        bool held = true;  // false: the worker dies before it comes to the gate
    };
    // Every hostile class, the crashers of tests/data/crashers, and a worker
    // that crashes.
    std::vector<Row> rows;
    // A preview shows what can be decoded of a damaged file: the classes
    // that are written, or that fail only as damaged, are not refused here.
    for (HostileClass& bad : HostileClasses()) {
        const std::string reason = bad.reason ? bad.reason : "";
        if (reason.empty() || reason == "the file is cut short; the picture is incomplete" ||
            reason == "the picture data is corrupt; parts of the picture are missing")
            continue;
        rows.push_back({bad.what, bad.name, std::move(bad.bytes)});
    }
    rows.push_back({"XPM overlapping strncpy", "overlap.xpm", ReadCrasher("xpm-strncpy-overlap.xpm")});
    rows.push_back({"GIF leaking its frame on an error path", "leak.gif",
                    ReadCrasher("gif-error-path-leak.gif")});
    rows.push_back({"a worker that dies of SIGSEGV on a good file", "segv.png",
                    Encode(SmallImage(4, 4), wxBITMAP_TYPE_PNG), false});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_FALSE(row.bytes.empty());
        ExpectRefusedThenGoodShows(dir.WriteFile(wxString("bad-") + row.name, row.bytes), row.held);
    }
}

// A GIF of 35 bytes whose frame claims 16384 x 16384 pixels: within the
// limits, so the worker decodes it (about 1 GiB and several seconds) and the
// preview is that picture, while the window goes on all the time.
TEST_F(PreviewTest, AGigabyteGifPreviewsWhileTheWindowGoesOn) {
    const wxString big = dir.WriteFile("frame-16384.gif", ReadCrasher("gif-frame-16384-square.gif"));
    SetList({big});
    watch.Reset();
    DoubleClickEntry(0);
    // A few seconds on an idle machine; more than 100 s at a load of 25,
    // while other work takes the memory bandwidth. The limit only ends a
    // wait for a picture that never comes.
    ASSERT_TRUE(WaitSettled(240000));
    EXPECT_TRUE(LiveWhilePending());
    const wxBitmap shown = frame->m_preview->GetBitmap();
    ASSERT_TRUE(shown.IsOk());
    EXPECT_EQ(wxSize(200, 100), shown.GetSize());
}

TEST_F(PreviewTest, FilesThatAreNoRegularFileAreRefusedWithoutWaiting) {
    ScopedEnv held("MIVORA_WORKER_TEST_GATE", badGate.For("/bad-"));
    struct Row {
        const char* what;
        const char* name;
        enum Kind { Fifo, Device } kind;
    };
    // (A dropped folder no longer becomes an entry: it gives the images under
    // it, FolderDropTest.)
    const Row rows[] = {
        {"FIFO, which blocks whoever opens it", "bad-pipe.png", Row::Fifo},
        {"device that never ends", "bad-zero.png", Row::Device},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const wxString path = dir.File(row.name);
        const std::string bytes(path.fn_str());
        switch (row.kind) {
            case Row::Fifo: ASSERT_EQ(0, mkfifo(bytes.c_str(), 0644)); break;
            case Row::Device: ASSERT_EQ(0, symlink("/dev/zero", bytes.c_str())); break;
        }
        ExpectRefusedThenGoodShows(path);
    }
}

// The first preview is held in the worker; a double click on another entry
// gives it up: the second picture comes and the first is never shown. The
// held file is let through only once the second picture is shown, so the
// second cannot have waited behind the first, on any machine.
TEST_F(PreviewTest, ASecondDoubleClickSupersedesASlowPreview) {
    struct Case {
        const char* what;
        bool workerReady;  // a preview has already been shown in this window
    } const cases[] = {
        {"while the worker decodes the first", true},
        {"while the worker is still starting", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReopenFrame();
        WorkerGate slow;
        ScopedEnv held("MIVORA_WORKER_TEST_GATE", slow.For("/slow.png"));
        SetList({dir.WriteImage("warm.png", Uniform(kGreen)), dir.WriteImage("slow.png", Uniform(kRed)),
                 dir.WriteImage("fast.png", Uniform(kBlue))});
        if (c.workerReady) {
            DoubleClickEntry(0);
            ASSERT_TRUE(WaitSettled());
            ASSERT_EQ(kGreen.GetRGB(), ShownColour(frame));
        }
        const int before = LiveChildren();

        DoubleClickEntry(1);
        EXPECT_TRUE(frame->PreviewPending());
        EXPECT_FALSE(frame->m_preview->GetBitmap().IsOk()) << "the last picture is still shown";
        watch.Reset();
        DoubleClickEntry(2);
        ASSERT_TRUE(guitest::WaitFor([this] { return ShownColour(frame) == kBlue.GetRGB(); }, 30000))
            << "the second picture waited behind the first";
        if (c.workerReady) {
            EXPECT_EQ(before, LiveChildren()) << "the worker busy with the slow file was kept";
        }

        // Nothing of the slow file comes afterwards either, once it is let
        // through: the window previews the first entry again and shows that.
        slow.Open();
        DoubleClickEntry(0);
        ASSERT_TRUE(WaitSettled());
        EXPECT_EQ(0u, watch.seen.count(kRed.GetRGB())) << "the slow picture was shown";
        EXPECT_EQ(kGreen.GetRGB(), ShownColour(frame));
    }
}

TEST_F(PreviewTest, ClearDuringAPreviewGivesItUp) {
    struct Case {
        const char* what;
        bool workerReady;
    } const cases[] = {
        {"while the worker decodes it", true},
        {"while the worker is still starting", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReopenFrame();
        WorkerGate slow;
        ScopedEnv held("MIVORA_WORKER_TEST_GATE", slow.For("/slow.png"));
        const wxString warm = dir.WriteImage("warm.png", Uniform(kGreen));
        SetList({warm, dir.WriteImage("slow.png", Uniform(kRed))});
        if (c.workerReady) {
            DoubleClickEntry(0);
            ASSERT_TRUE(WaitSettled());
        }
        const int before = LiveChildren();
        DoubleClickEntry(1);
        ASSERT_TRUE(frame->PreviewPending());

        watch.Reset();
        guitest::PressButton(frame->m_clearButton);
        EXPECT_EQ(0u, frame->m_sourceList->GetCount());
        EXPECT_TRUE(frame->m_sourcePaths.empty());
        EXPECT_FALSE(frame->PreviewPending());
        EXPECT_FALSE(frame->m_preview->GetBitmap().IsOk());
        if (c.workerReady) {
            EXPECT_TRUE(guitest::WaitFor([&] { return LiveChildren() == before - 1; }, 20000))
                << "the busy worker was kept";
        }

        // The file given up is let through; the window previews again
        // afterwards and shows only the new picture.
        slow.Open();
        SetList({warm});
        DoubleClickEntry(0);
        ASSERT_TRUE(WaitSettled());
        EXPECT_EQ(kGreen.GetRGB(), ShownColour(frame));
        EXPECT_EQ(0u, watch.seen.count(kRed.GetRGB())) << "the picture given up was shown";
    }
}

TEST_F(PreviewTest, ClosingTheWindowDuringAHangingPreviewDoesNotWait) {
    ScopedEnv hang("MIVORA_WORKER_TEST_HANG_ON", "hang");
    struct Case {
        const char* what;
        void (*close)(TestFrame*);
    } const cases[] = {
        {"closed", [](TestFrame* f) { f->Close(); }},
        {"destroyed", [](TestFrame* f) { f->Destroy(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReopenFrame();
        SetList({dir.WriteImage("warm.png", Uniform(kGreen)), dir.WriteImage("hang.png", Uniform(kRed))});
        DoubleClickEntry(0);
        ASSERT_TRUE(WaitSettled());
        DoubleClickEntry(1);
        watch.Reset();
        ASSERT_TRUE(guitest::WaitFor([this] { return watch.pendingTicks >= 3; }, 20000))
            << "the window's timers stopped during the preview";
        ASSERT_TRUE(frame->PreviewPending());
        ASSERT_EQ(1, LiveChildren());

        // The worker hangs for good and the preview's own limit is minutes
        // away: a window that waited for either would not close here.
        c.close(frame);
        ASSERT_TRUE(guitest::WaitFor([] { return TestFrame::s_live == nullptr; }, 20000))
            << "closing waited for the preview";
        EXPECT_TRUE(guitest::WaitFor([] { return LiveChildren() == 0; }, 2000))
            << "the hung worker outlived the window";
        frame = nullptr;
    }
}

}  // namespace

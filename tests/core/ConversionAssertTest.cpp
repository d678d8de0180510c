// A toolkit assertion inside a conversion becomes that file's error: no
// dialog, no trap, and the batch goes on.
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/log.h>

#include "support/AssertHandler.h"
#include "batch/Batch.h"
#include "ImageCompare.h"
#include "TempDir.h"
#include "TestHelpers.h"

namespace mivora {
namespace {

using test::TempDir;

using test::Joined;

// A test-only image format, "ASSERT" followed by one byte: its loader asks
// the toolkit for the width of an empty image (a failed internal check in
// the toolkit itself), then fails the load when the byte is '0' and delivers
// a 4 x 4 image when it is '1'.
class AssertingHandler : public wxImageHandler {
public:
    AssertingHandler() {
        SetName("asserting test format");
        SetExtension("assert");
        SetType(wxBITMAP_TYPE_PICT);  // a type no handler has on this platform
    }
    bool LoadFile(wxImage* image, wxInputStream& stream, bool, int) override {
        char head[7] = {};
        stream.Read(head, 7);
        (void)wxImage().GetWidth();  // the toolkit's check fails here
        if (head[6] != '1') return false;
        return image->Create(4, 4);
    }

protected:
    bool DoCanRead(wxInputStream& stream) override {
        char head[6] = {};
        return stream.Read(head, 6).LastRead() == 6 && std::memcmp(head, "ASSERT", 6) == 0;
    }
};

class ConversionAssertTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = InstallConversionAssertHandler();
        wxImage::InsertHandler(new AssertingHandler);
    }
    void TearDown() override {
        wxImage::RemoveHandler("asserting test format");
        wxSetAssertHandler(m_previous);
    }
    wxAssertHandler_t m_previous = nullptr;
};

TEST_F(ConversionAssertTest, AnAssertionIsTheFilesErrorAndTheBatchGoesOn) {
    TempDir dir;
    wxArrayString sources;
    sources.Add(dir.WriteFile("fails.png", "ASSERT0"));
    sources.Add(dir.WriteFile("loads.png", "ASSERT1"));
    sources.Add(dir.WriteImage("good.png", test::MakePatternImage(8, 8)));
    RunSettings settings;
    settings.outFolder = dir.MakeDir("out");

    const unsigned long before = AssertionFailureCount();
    const BatchSummary summary = RunBatch(sources, settings);
    EXPECT_EQ(AssertionFailureCount(), before + 2);
    ASSERT_EQ(summary.results.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(sources[i]);
        const FileResult& result = summary.results[i];
        EXPECT_EQ(result.status, FileResult::Status::Failed);
        EXPECT_TRUE(Joined(result).Contains("internal check failed in the image toolkit: invalid image"))
            << Joined(result);
    }
    // Even a load that then succeeded is not trusted.
    EXPECT_TRUE(summary.results[1].messages[0].StartsWith("the image toolkit failed an internal check"))
        << Joined(summary.results[1]);
    EXPECT_EQ(summary.results[2].status, FileResult::Status::Written) << Joined(summary.results[2]);
    EXPECT_EQ(test::ListDir(settings.outFolder), std::vector<wxString>{"s_good.png"});
}

// The event loop's wake-up pipe check fails when two wake-ups race (a
// child's exit and another event); the loop recovers, so it is no error.
TEST_F(ConversionAssertTest, TheWakeUpPipeRaceIsNoError) {
    wxLogNull quiet;
    const unsigned long before = AssertionFailureCount();
    wxTheAssertHandler("./src/unix/wakeuppipe.cpp", 99, "OnReadWaiting", "size == 1",
                       "Too many writes to wake-up pipe?");
    EXPECT_EQ(AssertionFailureCount(), before);
    wxTheAssertHandler("./src/unix/evtloopunix.cpp", 99, "OnReadWaiting", "size == 1",
                       "another check");
    EXPECT_EQ(AssertionFailureCount(), before + 1);
}

}  // namespace
}  // namespace mivora

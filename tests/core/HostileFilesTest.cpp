// Whatever lies in a user's folder goes through a real batch, in this process
// and in worker processes: every bad source is reported once with a clear
// reason, nothing is written for it, the process survives (the crafted
// classes would crash the toolkit's decoders if they reached them), and the
// good file after them is converted.
#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include "batch/Batch.h"
#include "HostileFiles.h"
#include "formats/ImageHeader.h"
#include "ImageCompare.h"
#include "batch/ParallelBatch.h"
#include "TempDir.h"
#include "TestHelpers.h"

namespace mivora {
namespace {

using namespace hostile;
using test::ExpectNoChildLeft;
using test::ListDir;
using test::MakePatternImage;
using test::ReadFileBytes;
using test::TempDir;

using test::Joined;

std::string Png(const wxImage& image) { return Encode(image, wxBITMAP_TYPE_PNG); }

struct Row {
    const char* what;
    wxString name;         // the source's file name
    std::string bytes;     // its content (unused for the special kinds below)
    enum Kind { File, Folder, Fifo, Device } kind = File;
    const char* reason;    // the first message contains this; nullptr: it is written
    const char* warning = nullptr;  // written: its first warning contains this
};

// Every hostile class, the sources that are no image file at all, a name too
// long for the output, and a good file after all of them.
std::vector<Row> Rows() {
    const std::string goodPng = Png(MakePatternImage(40, 30));
    std::vector<Row> rows = {
        {"zero bytes", "empty.png", "", Row::File, "cannot load the image"},
        {"folder", "folder.png", "", Row::Folder, "is a folder, not an image file"},
        {"FIFO", "pipe.png", "", Row::Fifo, "is a named pipe (FIFO), not an image file"},
        {"device", "zero.png", "", Row::Device, "is a device, not an image file"},
    };
    for (HostileClass& bad : HostileClasses()) {
        EXPECT_FALSE(bad.bytes.empty()) << bad.what;
        rows.push_back(
            {bad.what, bad.name, std::move(bad.bytes), Row::File, bad.reason, bad.warning});
    }
    const std::string longStem(250, 'n');
    rows.push_back({"output name longer than 255 bytes", wxString(longStem) + ".png", goodPng,
                    Row::File, "bytes long; the file system allows at most 255"});
    rows.push_back({"a good file after all of them", "good.png", goodPng, Row::File, nullptr});
    return rows;
}

// Converts every row in one batch, in this process (RunBatch) or in two
// worker processes (RunParallelBatch), and checks each result.
void ExpectEveryBadSourceReportedOnce(bool inWorkers) {
    TempDir dir;
    const std::vector<Row> rows = Rows();
    wxArrayString sources;
    for (const Row& row : rows) {
        const wxString path = dir.File(row.name);
        ASSERT_FALSE(wxFileName::Exists(path, wxFILE_EXISTS_ANY)) << "two rows named " << row.name;
        const std::string bytes = std::string(path.fn_str());
        switch (row.kind) {
            case Row::File: dir.WriteFile(row.name, row.bytes); break;
            case Row::Folder: dir.MakeDir(row.name); break;
            case Row::Fifo: ASSERT_EQ(mkfifo(bytes.c_str(), 0644), 0); break;
            case Row::Device: ASSERT_EQ(symlink("/dev/zero", bytes.c_str()), 0); break;
        }
        sources.Add(path);
    }
    RunSettings settings;
    settings.outFolder = dir.MakeDir("out");
    settings.ratio = 100;

    // Opening the FIFO would block this test for ever; a watchdog turns that
    // into a failure.
    alarm(120);
    const BatchSummary summary = test::RunHereOrInWorkers(inWorkers, sources, settings);
    alarm(0);

    ASSERT_FALSE(summary.aborted) << summary.abortReason;
    ASSERT_EQ(summary.results.size(), rows.size());
    std::vector<wxString> written;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const FileResult& result = summary.results[i];
        SCOPED_TRACE(row.what);
        EXPECT_EQ(result.sourcePath, sources[i]);
        if (!row.reason) {
            EXPECT_EQ(result.status, FileResult::Status::Written) << Joined(result);
            written.push_back(result.outName);
            if (row.warning) {
                ASSERT_FALSE(result.messages.empty());
                EXPECT_TRUE(result.messages[0].Contains(row.warning)) << Joined(result);
            } else {
                EXPECT_TRUE(result.messages.empty()) << Joined(result);
            }
            continue;
        }
        EXPECT_EQ(result.status, FileResult::Status::Failed) << Joined(result);
        ASSERT_FALSE(result.messages.empty());
        EXPECT_TRUE(result.messages[0].Contains(row.reason)) << Joined(result);
    }
    EXPECT_EQ(summary.written, written.size());
    EXPECT_EQ(summary.failed, rows.size() - written.size());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(ListDir(settings.outFolder), written);
}

TEST(HostileFilesTest, EveryBadSourceIsReportedOnceAndTheBatchGoesOn) {
    ExpectEveryBadSourceReportedOnce(false);
}

// The same in worker processes, with the same results. When the test script
// runs this against workers built under AddressSanitizer, a class that got
// past its check ends its worker there instead of converting unnoticed.
TEST(HostileFilesTest, InWorkersEveryBadSourceIsReportedOnceAndTheBatchGoesOn) {
    ASSERT_FALSE(FindWorkerExecutable().empty()) << "mivora-worker is not built";
    ExpectEveryBadSourceReportedOnce(true);
    ExpectNoChildLeft();
}

// Bitmaps and animated cursors beside those classes, which the decoders read
// correctly, load (see the builders for what each holds); the cursor's first
// step shows its last icon, a PNG.
TEST(HostileFilesTest, BitmapsBesideTheHostileClassesLoad) {
    const struct {
        const char* what;
        std::string bytes;
        wxSize size;
    } rows[] = {
        {"12-byte header", CoreBmpBytes(4, 3), {4, 3}},
        {"short palette", DibBmp(ShortPaletteDib()), {3, 2}},
        {"icon with a short palette", DibIco({ShortPaletteDib()}), {3, 2}},
        {"RLE8", DibBmp(Rle8Dib()), {4, 4}},
        {"RLE4", DibBmp(Rle4Dib()), {5, 2}},
        {"animated cursor with a sequence",
         AniSequence({SmallIco(), PngIco(Png(MakePatternImage(5, 3)), 5, 3)}), {5, 3}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        wxMemoryInputStream stream(row.bytes.data(), row.bytes.size());
        wxImage image;
        wxArrayString reasons;
        EXPECT_TRUE(LoadImageChecked(stream, "", image, reasons)) << wxJoin(reasons, '|');
        EXPECT_EQ(image.GetSize(), row.size);
    }
}

}  // namespace
}  // namespace mivora

// The messages between a batch and its workers: any path bytes survive, a
// stream cut anywhere reassembles, and nothing malformed is accepted.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "WorkerProtocol.h"

namespace mivora::protocol {
namespace {

// Every byte a file name can hold (all but NUL and "/"), then a space, a
// newline and Japanese in UTF-8.
std::string AwkwardPathBytes() {
    std::string bytes = "/tmp/";
    for (int b = 1; b < 256; ++b)
        if (b != '/') bytes.push_back(static_cast<char>(b));
    bytes += " \n\xE5\x86\x99\xE7\x9C\x9F.png";  // 写真
    return bytes;
}

TEST(WorkerProtocolTest, MessagesSurviveTheRoundTripByteForByte) {
    JobMessage job;
    job.id = 0x0123456789abcdefull;
    job.sourcePath = AwkwardPathBytes();
    job.outName = wxString::FromUTF8("s_写真 1\n.png");
    job.tempFolder = "/out/\xff\xfe dir";
    job.mode = ScaleMode::Size;
    JobMessage jobBack;
    ASSERT_TRUE(Decode(Encode(job), jobBack));
    EXPECT_EQ(jobBack.id, job.id);
    EXPECT_EQ(jobBack.sourcePath, job.sourcePath);
    EXPECT_EQ(jobBack.outName, job.outName);
    EXPECT_EQ(jobBack.tempFolder, job.tempFolder);
    EXPECT_EQ(jobBack.mode, ScaleMode::Size);

    ResultMessage result;
    result.id = 7;
    result.result.status = FileResult::Status::Skipped;
    result.result.srcWidth = 16384;
    result.result.srcHeight = 1;
    result.result.dstWidth = 1000000LL * 10000;
    result.result.dstHeight = -1;
    result.result.messages.Add(wxString::FromUTF8("読めません: 'a\nb'"));
    result.result.messages.Add(wxString());
    result.tempPath = "/out/.mivora-AbC123.tmp";
    result.logs.push_back({2, wxString::FromUTF8("警告")});
    result.retiring = true;
    ResultMessage resultBack;
    ASSERT_TRUE(Decode(Encode(result), resultBack));
    EXPECT_EQ(resultBack.id, 7u);
    EXPECT_EQ(resultBack.result.status, FileResult::Status::Skipped);
    EXPECT_EQ(resultBack.result.srcWidth, 16384);
    EXPECT_EQ(resultBack.result.srcHeight, 1);
    EXPECT_EQ(resultBack.result.dstWidth, result.result.dstWidth);
    EXPECT_EQ(resultBack.result.dstHeight, -1);
    EXPECT_EQ(resultBack.result.messages, result.result.messages);
    EXPECT_EQ(resultBack.tempPath, result.tempPath);
    ASSERT_EQ(resultBack.logs.size(), 1u);
    EXPECT_EQ(resultBack.logs[0].level, 2u);
    EXPECT_EQ(resultBack.logs[0].text, result.logs[0].text);
    EXPECT_TRUE(resultBack.retiring);

    RunSettings settings;
    settings.outFolder = wxString::FromUTF8("/出力 先/");
    settings.affix = "-x";
    settings.affixPosition = AffixAfter;
    settings.formatIndex = 3;
    settings.colorIndex = 6;
    settings.serial = true;
    settings.startNumber = 10000;
    settings.digits = 10000;
    settings.ratio = 29;
    settings.width = 1000000;
    settings.height = 1;
    settings.scaleMode = ScaleMode::Size;
    RunSettings settingsBack;
    ASSERT_TRUE(Decode(Encode(settings), settingsBack));
    EXPECT_EQ(settingsBack.outFolder, settings.outFolder);
    EXPECT_EQ(settingsBack.affix, settings.affix);
    EXPECT_EQ((std::vector<int>{settingsBack.affixPosition, settingsBack.formatIndex,
                                settingsBack.colorIndex, settingsBack.startNumber,
                                settingsBack.digits, settingsBack.ratio, settingsBack.width,
                                settingsBack.height}),
              (std::vector<int>{AffixAfter, 3, 6, 10000, 10000, 29, 1000000, 1}));
    EXPECT_TRUE(settingsBack.serial);
    EXPECT_EQ(settingsBack.scaleMode, ScaleMode::Size);
}

TEST(WorkerProtocolTest, DecodingRefusesEveryCutTheWrongTypeAndTrailingBytes) {
    JobMessage job;
    job.sourcePath = AwkwardPathBytes();
    job.outName = "s_a.png";
    job.tempFolder = "/out";
    const std::string payload = Encode(job);
    JobMessage back;
    for (std::size_t length = 0; length < payload.size(); ++length)
        EXPECT_FALSE(Decode(payload.substr(0, length), back)) << "cut at " << length;
    EXPECT_FALSE(Decode(payload + '\0', back));
    ResultMessage asResult;
    EXPECT_FALSE(Decode(payload, asResult));

    std::string badMode = payload;
    badMode.back() = 2;  // the scale mode is the last byte
    EXPECT_FALSE(Decode(badMode, back));
}

TEST(WorkerProtocolTest, FramesReassembleFromPiecesOfAnySize) {
    const std::vector<std::string> payloads = {std::string(1, '\x04'), std::string(),
                                               AwkwardPathBytes(), std::string(100000, 'x')};
    std::string stream;
    for (const std::string& payload : payloads) stream += Frame(payload);

    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, stream.size()}) {
        FrameReader reader;
        std::vector<std::string> got;
        std::string payload;
        wxString error;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            reader.Append(stream.data() + at, std::min(piece, stream.size() - at));
            while (reader.Next(payload, error)) got.push_back(payload);
            ASSERT_TRUE(error.empty()) << error;
        }
        EXPECT_EQ(got, payloads) << "pieces of " << piece;
        EXPECT_EQ(reader.Pending(), 0u);
    }

    // A length beyond the limit means the stream is out of step.
    FrameReader reader;
    const char huge[] = {'\xff', '\xff', '\xff', '\x7f'};
    reader.Append(huge, sizeof huge);
    std::string payload;
    wxString error;
    EXPECT_FALSE(reader.Next(payload, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace mivora::protocol

// The messages between a batch and its workers: any path bytes survive, a
// stream cut anywhere reassembles, and nothing malformed is accepted.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/FilePlan.h"
#include "support/FileNames.h"
#include "ImageCompare.h"
#include "SettingValues.h"
#include "TestHelpers.h"
#include "ipc/WorkerProtocol.h"

namespace mivora::protocol {
namespace {

// Every byte a file name can hold (all but NUL and "/"), then a space, a
// newline and Japanese in UTF-8.
std::string AwkwardPathBytes() {
    // The path starts under an absolute folder, then takes bytes 1 to 255 except '/', 254 bytes in
    // all, so it holds no NUL and no further folder.
    std::string bytes = "/tmp/";
    for (int b = 1; b < 256; ++b)
        if (b != '/') bytes.push_back(static_cast<char>(b));
    bytes += " \n\xE5\x86\x99\xE7\x9C\x9F.png";  // 写真
    return bytes;
}

// Reads a path back as raw bytes, so the round trip is compared byte for byte rather than as
// wxString characters.
std::string BytesOf(const wxString& path) {
    std::string bytes;
    FileNameBytes(path, bytes);
    return bytes;
}

// A job whose fields hold edge values: a path with every allowed byte, non-UTF-8 bytes in the temp
// folder, a newline in the output name, a width of a million beside a height of 1.
JobMessage AwkwardJob() {
    JobMessage job;
    // Sixteen different hex digits, so any swapped, dropped or shortened byte changes the id read
    // back.
    job.id = 0x0123456789abcdefull;
    ConversionPlan& plan = job.plan;
    plan.sourcePath = FileNameFromBytes(AwkwardPathBytes());
    plan.colorIndex = 6;
    plan.resize.rule = SizeRule::Fit;
    plan.resize.noEnlarge = true;
    plan.resize.filter = ResizeFilter::High;
    plan.encode.encoders.Set("jpegQuality", 100);
    plan.encode.encoders.Set("pngLevel", 0);
    plan.encode.encoders.Set("webpQuality", 33);
    // A boolean setting among the numbers, read back below with its own check.
    plan.encode.encoders.Set("webpLossless", true);
    plan.encode.encoders.Set("avifQuality", 44);
    plan.resize.ratio = 29;
    plan.resize.width = 1000000;
    plan.resize.height = 1;
    plan.output = ConversionPlan::Output::Pixels;
    plan.outName = wxString::FromUTF8("s_写真 1\n.png");
    plan.tempFolder = FileNameFromBytes("/out/\xff\xfe dir");
    plan.thumbnailWidth = 1024;
    plan.thumbnailHeight = 7;
    return job;
}

TEST(WorkerProtocolTest, MessagesSurviveTheRoundTripByteForByte) {
    const JobMessage job = AwkwardJob();
    JobMessage jobBack;
    // ASSERT stops the test here, so the field checks never read a half-filled message.
    ASSERT_TRUE(Decode(Encode(job), jobBack));
    EXPECT_EQ(jobBack.id, job.id);
    EXPECT_EQ(BytesOf(jobBack.plan.sourcePath), AwkwardPathBytes());
    EXPECT_EQ(jobBack.plan.colorIndex, 6);
    EXPECT_EQ(jobBack.plan.resize.rule, SizeRule::Fit);
    EXPECT_TRUE(jobBack.plan.resize.noEnlarge);
    EXPECT_EQ(jobBack.plan.resize.filter, ResizeFilter::High);
    const EncoderValues& encoders = jobBack.plan.encode.encoders;
    // Seven numbers compared as one vector, so a failure prints all of them side by side.
    EXPECT_EQ((std::vector<long>{jobBack.plan.resize.ratio, jobBack.plan.resize.width,
                                 jobBack.plan.resize.height, encoders.Get("jpegQuality"),
                                 encoders.Get("pngLevel"), encoders.Get("webpQuality"),
                                 encoders.Get("avifQuality")}),
              (std::vector<long>{29, 1000000, 1, 100, 0, 33, 44}));
    EXPECT_TRUE(jobBack.plan.encode.encoders.Get("webpLossless"));
    // Unset encoder settings stay unset.
    JobMessage defaults;
    // A default job round trip; as the checks state, unset encoder values read back as -1 for
    // pngLevel, 0 for the qualities and false for webpLossless.
    ASSERT_TRUE(Decode(Encode(JobMessage()), defaults));
    EXPECT_EQ(defaults.plan.encode.encoders.Get("pngLevel"), -1);
    EXPECT_EQ(defaults.plan.encode.encoders.Get("jpegQuality"), 0);
    EXPECT_EQ(defaults.plan.encode.encoders.Get("webpQuality"), 0);
    EXPECT_FALSE(defaults.plan.encode.encoders.Get("webpLossless"));
    // From here on the checks are again of the awkward job decoded above.
    EXPECT_EQ(jobBack.plan.output, ConversionPlan::Output::Pixels);
    EXPECT_EQ(jobBack.plan.outName, job.plan.outName);
    EXPECT_EQ(BytesOf(jobBack.plan.tempFolder), "/out/\xff\xfe dir");
    EXPECT_EQ(wxSize(jobBack.plan.thumbnailWidth, jobBack.plan.thumbnailHeight), wxSize(1024, 7));

    ResultMessage result;
    result.id = 7;
    result.result.status = FileResult::Status::Skipped;
    result.result.srcWidth = 16384;
    result.result.srcHeight = 1;
    // 10 000 000 000 needs more than 32 bits, and the -1 beside it checks that a sign survives.
    result.result.dstWidth = 1000000LL * 10000;
    result.result.dstHeight = -1;
    // One message holds a newline and quotes and the next is empty, so embedded separators and
    // empty entries must both survive in the list.
    result.result.messages.Add(wxString::FromUTF8("読めません: 'a\nb'"));
    result.result.messages.Add(wxString());
    result.tempPath = "/out/.mivora-AbC123.tmp";
    result.logs.push_back({2, wxString::FromUTF8("警告")});
    result.retiring = true;
    result.result.quality = 67;
    result.result.shrunk = true;
    // 5 << 32 is 21 474 836 480, whose low 32 bits are all zero, so a field cut to 32 bits would
    // read back 0.
    result.result.encodedBytes = 5LL << 32;
    result.result.encodedWidth = 40000;
    result.result.encodedHeight = 3;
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
    EXPECT_EQ(resultBack.result.quality, 67);
    EXPECT_TRUE(resultBack.result.shrunk);
    EXPECT_EQ(resultBack.result.encodedBytes, 5LL << 32);
    EXPECT_EQ(wxSize(resultBack.result.encodedWidth, resultBack.result.encodedHeight),
              wxSize(40000, 3));
    // No picture was set, and none may come back.
    EXPECT_FALSE(resultBack.pixels.IsOk());

    // Every status a file can end with comes through, and nothing past them.
    for (FileResult::Status status : {FileResult::Status::Written, FileResult::Status::Failed,
                                      FileResult::Status::Skipped, FileResult::Status::Kept}) {
        result.result.status = status;
        ASSERT_TRUE(Decode(Encode(result), resultBack)) << static_cast<int>(status);
        EXPECT_EQ(resultBack.result.status, status);
    }
    // A status value outside those in the loop above must make Decode fail rather than be carried
    // into the result.
    result.result.status = static_cast<FileResult::Status>(4);
    EXPECT_FALSE(Decode(Encode(result), resultBack));
}

// A preview's picture comes back with its alpha plane or its mask colour.
// Every setting that reaches a conversion gets from the run's settings into
// the plan and through the plan record unchanged, each into its own field.
TEST(WorkerProtocolTest, EverySettingOfThePlanSurvivesItsRecord) {
    // Every row is at a non-default value salted by its position, so a setting that landed in
    // another setting's field would show.
    const RunSettings far = test::FarSettings();
    JobMessage job;
    // PlanForFile takes the values from the run's settings; the loop checks both the plan itself
    // and the decoded copy against them.
    job.plan = PlanForFile(far, far.sizeRule, "/in/a.png", "a.png");
    JobMessage back;
    ASSERT_TRUE(Decode(Encode(job), back));
    int carried = 0;
    for (const SettingRow& row : AllSettings()) {
        // Rows without planGet never reach a plan and are skipped.
        if (!row.planGet) continue;
        ++carried;
        EXPECT_EQ(row.planGet(job.plan), row.get(far)) << row.member << " in the plan";
        EXPECT_EQ(row.planGet(back.plan), row.get(far)) << row.member << " in the record";
    }
    // Keeps the loop from passing without having checked anything.
    EXPECT_GT(carried, 0);
    // A choice outside its range is refused, not read.
    for (const SettingRow& row : AllSettings()) {
        if (!row.planSet || row.type != SettingType::Choice) continue;
        JobMessage bad = job;
        // high + 1 is the first value past the choice's range, and the record holding it must be
        // refused.
        row.planSet(bad.plan, row.high + 1);
        EXPECT_FALSE(Decode(Encode(bad), back)) << row.member;
    }
}

TEST(WorkerProtocolTest, PicturesSurviveWithAlphaOrMask) {
    wxImage plain = test::MakePatternImage(5, 3);
    wxImage alpha = plain.Copy();
    alpha.SetAlpha();
    // Alpha values 0, 17, ... 238 over all 15 pixels of the 5 x 3 picture, each different.
    for (int i = 0; i < 15; ++i) alpha.GetAlpha()[i] = static_cast<unsigned char>(i * 17);
    wxImage masked = plain.Copy();
    masked.SetMaskColour(1, 2, 3);
    // A picture with neither plane nor mask, one with alpha only and one with a mask only.
    for (const wxImage& picture : {plain, alpha, masked}) {
        ResultMessage result;
        result.pixels = picture;
        ResultMessage back;
        ASSERT_TRUE(Decode(Encode(result), back));
        ASSERT_TRUE(back.pixels.IsOk());
        // SameImage compares colours and alpha only, so the mask and its colour are checked
        // separately below.
        EXPECT_TRUE(test::SameImage(back.pixels, picture));
        EXPECT_EQ(back.pixels.HasAlpha(), picture.HasAlpha());
        EXPECT_EQ(back.pixels.HasMask(), picture.HasMask());
        if (picture.HasMask()) {
            EXPECT_EQ((std::vector<int>{back.pixels.GetMaskRed(), back.pixels.GetMaskGreen(),
                                        back.pixels.GetMaskBlue()}),
                      (std::vector<int>{1, 2, 3}));
        }
    }
}

// Further outputs of the source travel with their own ids and plans, and
// only as files, or checks of a dry run, of the same source.
TEST(WorkerProtocolTest, AJobWithSeveralOutputsOfItsSourceSurvivesItsRecord) {
    JobMessage job;
    job.id = 7;
    job.plan = PlanForFile(RunSettings(), SizeRule::Ratio, "/in/a.jpg", "a.png");
    JobMessage fill;
    fill.id = 9;
    // Same source, id 9, another rule, width and output name, to show each extra output keeps its
    // own plan.
    fill.plan = PlanForFile(RunSettings(), SizeRule::Fill, "/in/a.jpg", "large/a.webp");
    fill.plan.resize.width = 320;
    job.more.push_back(fill);
    JobMessage back;
    ASSERT_TRUE(Decode(Encode(job), back));
    ASSERT_EQ(1u, back.more.size());
    EXPECT_EQ(9u, back.more[0].id);
    EXPECT_EQ(SizeRule::Fill, back.more[0].plan.resize.rule);
    EXPECT_EQ(320, back.more[0].plan.resize.width);
    EXPECT_EQ("large/a.webp", back.more[0].plan.outName);

    JobMessage other = job;
    // An extra output from another source makes the whole record refused.
    other.more[0].plan.sourcePath = "/in/b.jpg";
    EXPECT_FALSE(Decode(Encode(other), back));
    // Every output the same: all files or all checks, never a preview.
    const struct {
        ConversionPlan::Output first, more;
        bool taken;
    } outputs[] = {
        {ConversionPlan::Output::Check, ConversionPlan::Output::Check, true},
        {ConversionPlan::Output::File, ConversionPlan::Output::Pixels, false},
        {ConversionPlan::Output::Pixels, ConversionPlan::Output::Pixels, false},
        {ConversionPlan::Output::File, ConversionPlan::Output::Check, false},
        {ConversionPlan::Output::Probe, ConversionPlan::Output::Probe, false},
    };
    // Of these pairs, only a check followed by a check is accepted; every pair with a preview, a
    // file mixed with a check, and two probes are refused.
    for (const auto& c : outputs) {
        JobMessage mixed = job;
        mixed.plan.output = c.first;
        mixed.more[0].plan.output = c.more;
        EXPECT_EQ(c.taken, Decode(Encode(mixed), back))
            << static_cast<int>(c.first) << ", " << static_cast<int>(c.more);
    }
}

TEST(WorkerProtocolTest, DecodingRefusesEveryCutTheWrongTypeAndTrailingBytes) {
    const std::string payload = Encode(AwkwardJob());
    JobMessage back;
    // Every prefix shorter than the whole payload, the empty one included, must be refused.
    for (std::size_t length = 0; length < payload.size(); ++length)
        EXPECT_FALSE(Decode(payload.substr(0, length), back)) << "cut at " << length;
    // One trailing byte is also enough to refuse the payload.
    EXPECT_FALSE(Decode(payload + '\0', back));
    ResultMessage asResult;
    // A job's payload must not decode as a result.
    EXPECT_FALSE(Decode(payload, asResult));

    ResultMessage result;
    // Pixels make the result payload long, so its cuts also fall inside the picture data.
    result.pixels = test::MakePatternImage(4, 4);
    const std::string resultPayload = Encode(result);
    for (std::size_t length = 0; length < resultPayload.size(); ++length)
        EXPECT_FALSE(Decode(resultPayload.substr(0, length), asResult)) << "cut at " << length;
}

// A plan of another version is refused with the version it has, never read
// as this version's fields; a worker of another protocol version is named.
TEST(WorkerProtocolTest, AnotherPlanOrProtocolVersionIsRefusedAndNamed) {
    std::string payload = Encode(AwkwardJob());
    payload[1 + 8] = static_cast<char>(kPlanVersion + 1);  // after the type byte and the id
    JobMessage back;
    std::uint32_t version = 0;
    // Even when refusing, Decode reports the version it found through the pointer.
    EXPECT_FALSE(Decode(payload, back, &version));
    EXPECT_EQ(version, kPlanVersion + 1);
    EXPECT_EQ(back.id, AwkwardJob().id) << "the id is read, so the refusal can answer it";

    HelloMessage hello;
    // A default hello yields no problem text, meaning the worker is accepted.
    EXPECT_TRUE(HelloProblem(hello, "/usr/libexec/mivora/mivora-worker").empty());
    hello.version = 2;
    const wxString problem = HelloProblem(hello, "/usr/libexec/mivora/mivora-worker");
    // The problem text has to name both the version the worker gave and the worker's path.
    EXPECT_NE(problem.find("version 2"), wxString::npos) << problem;
    EXPECT_NE(problem.find("/usr/libexec/mivora/mivora-worker"), wxString::npos) << problem;
}

TEST(WorkerProtocolTest, FramesReassembleFromPiecesOfAnySize) {
    // A one-byte payload, an empty one, the awkward path bytes and a payload far larger than 4096
    // bytes.
    const std::vector<std::string> payloads = {std::string(1, '\x04'), std::string(),
                                               AwkwardPathBytes(), std::string(100000, 'x')};
    std::string stream;
    for (const std::string& payload : payloads) stream += Frame(payload);

    // Pieces of 1 and 3 bytes cut inside the frame headers and payloads, 4096 splits the large
    // payload, and the whole stream arrives at once in the last round.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, stream.size()}) {
        FrameReader reader;
        std::vector<std::string> got;
        std::string payload;
        wxString error;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            // The min keeps the last piece from running past the end of the stream.
            reader.Append(stream.data() + at, std::min(piece, stream.size() - at));
            while (reader.Next(payload, error)) got.push_back(payload);
            ASSERT_TRUE(error.empty()) << error;
        }
        EXPECT_EQ(got, payloads) << "pieces of " << piece;
        // Nothing may be left buffered once the last frame has been read.
        EXPECT_EQ(reader.Pending(), 0u);
    }

    // A length beyond the limit means the stream is out of step.
    FrameReader reader;
    // A length header far beyond any payload the reader accepts.
    const char huge[] = {'\xff', '\xff', '\xff', '\x7f'};
    reader.Append(huge, sizeof huge);
    std::string payload;
    wxString error;
    // Here Next fails with an error, unlike an incomplete frame above, where it returns false with
    // the error left empty.
    EXPECT_FALSE(reader.Next(payload, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace mivora::protocol

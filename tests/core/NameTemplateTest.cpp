// Output names from templates: every token, the date's formats and sources,
// the counter's widths, and the templates and values that are refused.
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/string.h>

#include "batch/Batch.h"
#include "batch/NameTemplate.h"

namespace {

using mivora::NameFields;
using mivora::NameTemplate;

// Every test expands against these fields. The source's stem is "photo" and its folder "2024
// trip". Serial 7 with digits 2 gives "07" for a bare {n}. haveDate is true only when
// ParseExifDate accepts the string, so a refused date string would make the {date} cases fail.
NameFields Fields() {
    NameFields fields;
    fields.sourcePath = "/pics/2024 trip/photo.jpeg";
    fields.serial = 7;
    fields.digits = 2;
    fields.width = 320;
    fields.height = 240;
    fields.haveDate = mivora::ParseExifDate("2023:05:06 07:08:09", fields.date);
    fields.format = "png";
    fields.preset = "web";
    return fields;
}

TEST(NameTemplate, EveryTokenExpands) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Each text is parsed, then expanded with Fields(). A doubled brace is a literal brace, so
    // "{{name}}" yields "{name}" and no token. The number after "n:" is the counter's width,
    // replacing the field's 2 digits: "{n:04}" and "{n:3}" pad 7 to "0007" and "007", and "{n:1}"
    // leaves "7".
    const std::vector<Case> cases = {
        {"{name}", "photo"},
        {"{name}_{ext}", "photo_jpeg"},
        {"{n}", "07"},
        {"{n:1}", "7"},
        {"{n:04}", "0007"},
        {"img{n:3}", "img007"},
        {"{w}x{h}", "320x240"},
        {"{date}", "2023-05-06"},
        {"{date:%Y%m%d}", "20230506"},
        {"{date:%Y-%m-%d_%H%M%S}", "2023-05-06_070809"},
        {"{folder}", "2024 trip"},
        {"{format}-{preset}", "png-web"},
        {"{{name}}", "{name}"},
        {"a}}b{{c", "a}b{c"},
        {"{date:%Y}_{name}_{w}", "2023_photo_320"},
    };
    for (const Case& c : cases) {
        NameTemplate parsed;
        wxString error;
        ASSERT_TRUE(NameTemplate::Parse(c.text, parsed, error)) << c.text << ": " << error;
        EXPECT_EQ(wxString::FromUTF8(c.expected), parsed.Expand(Fields())) << c.text;
    }
}

TEST(NameTemplate, RefusesWhatCannotMakeAFileName) {
    // Each text must be refused at parse time with a non-empty error. The cases are: an empty
    // template; a slash, whether literal or produced by a date format (strftime's %D contains
    // slashes); an unbalanced brace; an unknown token; a width on {w}; counter widths of 0, 10001
    // or not a number; and an empty date format.
    for (const char* text : {"", "a/b", "{name", "name}", "{nope}", "{w:3}", "{n:0}", "{n:10001}",
                             "{n:x}", "{date:%D}", "{date:%Y/%m}", "{date:}"}) {
        NameTemplate parsed;
        wxString error;
        EXPECT_FALSE(NameTemplate::Parse(text, parsed, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(NameTemplate, SaysWhichTokensNeedTheConversion) {
    struct Case {
        const char* text;
        bool size, date;
    };
    // NeedsOutputSize is expected only for {w} and {h}, and NeedsDate only for a date token. The
    // escaped "{{w}}" is plain text, so it needs neither.
    for (const Case& c : std::vector<Case>{{"{name}_{n}", false, false},
                                          {"{w}", true, false},
                                          {"{h}", true, false},
                                          {"{date:%Y}", false, true},
                                          {"{{w}}", false, false}}) {
        NameTemplate parsed;
        wxString error;
        ASSERT_TRUE(NameTemplate::Parse(c.text, parsed, error)) << c.text;
        EXPECT_EQ(c.size, parsed.NeedsOutputSize()) << c.text;
        EXPECT_EQ(c.date, parsed.NeedsDate()) << c.text;
    }
}

TEST(NameTemplate, AValueWithASeparatorOrAnEmptyNameIsRefusedForItsFile) {
    NameTemplate parsed;
    wxString error, problem;
    // A template that parses can still fail for one file. A value containing "/", or an expansion
    // that comes out empty, makes Expand return "" and fill `problem`; for the separator, the
    // problem names the "/".
    ASSERT_TRUE(NameTemplate::Parse("{preset}", parsed, error));
    NameFields fields = Fields();
    fields.preset = "a/b";
    EXPECT_EQ("", parsed.Expand(fields, &problem));
    EXPECT_TRUE(problem.Contains("/")) << problem;
    fields.preset = "";
    problem.clear();
    EXPECT_EQ("", parsed.Expand(fields, &problem));
    EXPECT_FALSE(problem.empty());
}

TEST(NameTemplate, ExifDatesAreCheckedAndAMissingOneFallsBackToTheFileTime) {
    std::tm date{};
    // ParseExifDate must refuse an empty string, dashes in place of colons, all zeros, month 13,
    // and fields of blanks. A trailing space after a valid date is accepted.
    for (const char* bad : {"", "2023-05-06 07:08:09", "0000:00:00 00:00:00", "2023:13:01 00:00:00",
                            "    :  :     :  :  "})
        EXPECT_FALSE(mivora::ParseExifDate(bad, date)) << bad;
    ASSERT_TRUE(mivora::ParseExifDate("2023:05:06 07:08:09 ", date));

    // A source without a date taken: its modification time, as local time.
    char path[] = "/tmp/mivora-name-XXXXXX";
    // mkstemp creates a real file, and utimensat then sets both its access and modification times
    // to `when`.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::time_t when = 1700000000;  // 2023-11-14 22:13:20 UTC
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path, times, 0));
    mivora::RunSettings settings;
    settings.nameTemplate = "{date:%Y%m%d%H%M%S}";
    // An empty date string in the facts makes BatchOutputName fall back to the file's modification
    // time. The expected name is built with localtime_r and strftime, so the check holds in any
    // time zone. With default settings the name ends in ".png".
    const mivora::ConvertedFacts noDate{10, 10, ""};
    std::tm local{};
    localtime_r(&when, &local);
    char expected[32];
    std::strftime(expected, sizeof expected, "%Y%m%d%H%M%S.png", &local);
    EXPECT_EQ(expected, mivora::BatchOutputName(settings, wxString(path), 0, &noDate));
    // A date taken in the facts wins over the file's time.
    const mivora::ConvertedFacts withDate{10, 10, "2001:02:03 04:05:06"};
    EXPECT_EQ("20010203040506.png", mivora::BatchOutputName(settings, wxString(path), 0, &withDate));
    unlink(path);
}

TEST(NameTemplate, BatchNamesCountFromTheStartAndKeepTheFormatsExtension) {
    mivora::RunSettings settings;
    // The third argument of BatchOutputName is the file's index in the batch, and the counter is
    // startNumber plus that index. Index 0 gives 98, printed "098"; index 2 gives 100. formatIndex
    // 1 gives "jpeg" for {format} and ".jpg" as the extension.
    settings.nameTemplate = "{name}_{n:3}_{format}";
    settings.startNumber = 98;
    settings.formatIndex = 1;
    EXPECT_EQ("a_098_jpeg.jpg", mivora::BatchOutputName(settings, wxString("x/a.png"), 0));
    EXPECT_EQ("b_100_jpeg.jpg", mivora::BatchOutputName(settings, wxString("x/b.png"), 2));
}

TEST(NameTemplate, NumberedNamesGoBeforeTheLastExtension) {
    // " (n)" goes before the last dot only, so "a.tar.gz" becomes "a.tar (3).gz". A name with no
    // dot, or only a leading dot, gets it at the end.
    EXPECT_EQ("s_a (2).png", mivora::NumberedFileName("s_a.png", 2));
    EXPECT_EQ("a.tar (3).gz", mivora::NumberedFileName("a.tar.gz", 3));
    EXPECT_EQ("README (2)", mivora::NumberedFileName("README", 2));
    EXPECT_EQ(".hidden (2)", mivora::NumberedFileName(".hidden", 2));
}

}  // namespace

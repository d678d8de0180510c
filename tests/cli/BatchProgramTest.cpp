// mivora-batch run as a script would run it: a child process with no display
// in its environment, on small images made for each test.
#include <gtest/gtest.h>
#include <wx/file.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/tokenzr.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "formats/FormatTable.h"
#include "pixels/ColorOptions.h"
#include "ImageCompare.h"
#include "pixels/ImageFilters.h"
#include "Subprocess.h"
#include "../core/AnimationFixtures.h"
#include "TempDir.h"
#include "formats/Animation.h"
#include "WorkerGate.h"

namespace {

using mivora::test::ArgBytes;
using mivora::test::ListDir;
using mivora::test::ProcessOptions;
using mivora::test::ProcessResult;
using mivora::test::TempDir;

// Path of the batch program under test, from the MIVORA_BATCH_PROGRAM macro. Every Run and every
// Subprocess in these tests starts this program.
const std::string kProgram = MIVORA_BATCH_PROGRAM;

// Turns raw bytes, such as a captured stream or a file read back, into a wxString by reading them
// as UTF-8 with their exact length.
wxString FromBytes(const std::string& bytes) {
    return wxString::FromUTF8(bytes.data(), bytes.size());
}

// Splits text at each '\n' without keeping the newline, and drops the empty piece after a final
// newline. For example, "a\nb\n" gives {"a", "b"}, "a\n\nb" gives {"a", "", "b"}, and empty text
// gives no lines. A '\r' stays inside its line, which the terminal test relies on.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // With npos as the length, substr takes everything from start to the end, so a last line
        // without a newline is kept whole.
        lines.push_back(
            text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        // The break stops the loop before start = npos + 1, which would wrap around to 0.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// compare stops at the end of text, so a text shorter than the prefix never matches, and an empty
// prefix always matches.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The wxLogNull lives for the whole function, so a file that cannot be loaded gives an image that
// is not IsOk() and shows no toolkit log message. The format is found from the file itself.
wxImage Load(const wxString& path) {
    wxLogNull quiet;
    wxImage image;
    image.LoadFile(path);
    return image;
}

// Every test gets its own source and output folders. Arguments are written
// with placeholders: "@out" anywhere in an argument is the output folder, and
// an argument "@name" is the source image name.png.
class BatchProgramTest : public ::testing::Test {
protected:
    // Each test starts with three pattern images in its own source folder: photo 40 x 20, tall 100
    // x 200, and "-dash" 10 x 6. The last name begins with a dash, so it reads as an option unless
    // "--" comes before it.
    void SetUp() override {
        AddSource("photo.png", 40, 20);
        AddSource("tall.png", 100, 200);
        AddSource("-dash.png", 10, 6);
    }

    // Returns the path that WriteImage gives back, which callers pass on with ArgBytes as an
    // argument.
    wxString AddSource(const wxString& name, int width, int height) {
        return src.WriteImage(name, mivora::test::MakePatternImage(width, height));
    }

    // Each argument is a copy, so the caller's list stays as it is. "@out" is checked first and
    // only its first occurrence is replaced, so "-o@out" and "@out/" keep their other characters
    // around the folder path. Any other argument that begins with "@" becomes the whole path of a
    // .png source, so "@-dash" names -dash.png. Arguments without "@", including "", pass
    // unchanged.
    std::vector<std::string> Expand(const std::vector<std::string>& args) const {
        std::vector<std::string> expanded;
        for (std::string arg : args) {
            const std::size_t at = arg.find("@out");
            if (at != std::string::npos)
                arg.replace(at, 4, ArgBytes(out.Path()));
            else if (StartsWith(arg, "@"))
                arg = ArgBytes(src.File(wxString::FromUTF8(arg.substr(1)) + ".png"));
            expanded.push_back(arg);
        }
        return expanded;
    }

    // Expands the placeholders and runs the program through RunProcess with the given options. By
    // default those are an empty ProcessOptions.
    ProcessResult Run(const std::vector<std::string>& args,
                      const ProcessOptions& options = ProcessOptions()) const {
        return mivora::test::RunProcess(kProgram, Expand(args), options);
    }

    // The source and output folders are separate, so ListDir(out.Path()) sees only what the
    // program wrote.
    TempDir src, out;
};

// ---------------------------------------------------------------------------
// Options against the files they produce

struct Output {
    // The file name expected in the output folder, compared by ListDir and then loaded.
    const char* name;
    // Used to load the source again when the expected pixels are rebuilt.
    const char* source;  // without ".png"
    // The size the written file must have after loading, checked for every output, lossy or not.
    int width, height;
};

// One row of the option table. title also becomes the test's name, so it may hold only letters,
// digits and underscores.
struct OptionCase {
    const char* title;
    std::vector<std::string> args;
    std::vector<Output> outputs;
    // An index as ApplyColorOption takes it. The rows use 0 for none, then 1 to 6 for grey, pale,
    // negative, mirror, flip and rotate, as the rows with -c show.
    int colorIndex = 0;  // the colour option the arguments name
    // The quality that the expected image is scaled with. It has to match what the --filter
    // argument of the row asks for, or SameRgb fails.
    wxImageResizeQuality filter = wxIMAGE_QUALITY_NEAREST;  // the sampling they name
    // The arguments cut, extend or resample otherwise than the toolkit's
    // scaling of the whole picture (the core's tests judge those pixels).
    bool sizeOnly = false;
};

// Lets gtest print a case by its title instead of dumping its bytes in failure messages.
std::ostream& operator<<(std::ostream& os, const OptionCase& c) { return os << c.title; }

class OptionTableTest : public BatchProgramTest,
                        public ::testing::WithParamInterface<OptionCase> {};

// Runs the program once for the row. The output folder must then hold exactly the listed names,
// each of the listed size. Lossless outputs of rows that are not sizeOnly must also match the
// source after the same colour step and scaling.
TEST_P(OptionTableTest, WritesTheExpectedFiles) {
    const OptionCase& c = GetParam();
    const ProcessResult result = Run(c.args);
    // ASSERT, because with no normal exit (for example a crash) the exit code and the files mean
    // nothing.
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(0, result.exitCode) << result.err;

    // Duplicates are removed because ListDir lists each file once. The list is sorted, so the
    // comparison holds only when ListDir gives its names in that same order.
    std::vector<wxString> expectedNames;
    for (const Output& output : c.outputs) expectedNames.push_back(wxString::FromUTF8(output.name));
    std::sort(expectedNames.begin(), expectedNames.end());
    expectedNames.erase(std::unique(expectedNames.begin(), expectedNames.end()),
                        expectedNames.end());
    EXPECT_EQ(expectedNames, ListDir(out.Path()));

    // A default set of filters, handed to ApplyColorOption the way the core uses it.
    const ImageFilters filters;
    for (const Output& output : c.outputs) {
        const wxString name = wxString::FromUTF8(output.name);
        const wxImage written = Load(out.File(name));
        // ASSERT stops the case here, since a written file that does not load has no size or
        // pixels to compare.
        ASSERT_TRUE(written.IsOk()) << output.name;
        EXPECT_EQ(wxSize(output.width, output.height), written.GetSize()) << output.name;
        // Lossy: the size is what can be compared.
        if (name.EndsWith(".jpg") || name.EndsWith(".avif") || c.sizeOnly) continue;
        // The same steps as the core: the colour option, then the scaling.
        const wxImage source = Load(src.File(wxString::FromUTF8(output.source) + ".png"));
        // Colour first, then scaling, as the core does. For rotate this matters: photo turns from
        // 40 x 20 into 20 x 40 before -r 100 keeps that size.
        const wxImage expected = mivora::ApplyColorOption(source, c.colorIndex, filters)
                                     .Scale(output.width, output.height, c.filter);
        EXPECT_TRUE(mivora::test::SameRgb(written, expected)) << output.name;
    }
}

// The rows show the size arithmetic on photo 40 x 20 and tall 100 x 200. The default is half size
// (20 x 10). "-r 29" on tall gives 28 x 57, below the exact 29 x 58. "--fit 30x30" gives 30 x 15
// and 15 x 30. "--serial" numbers from 01 with two digits and grows past them (98, 99, 100). The
// last lambda names each instance by its title.
INSTANTIATE_TEST_SUITE_P(
    Options, OptionTableTest,
    ::testing::Values(
        OptionCase{"Defaults", {"-o", "@out", "@photo"}, {{"s_photo.png", "photo", 20, 10}}},
        OptionCase{"JpegAffixAfter",
                   {"-o", "@out", "-f", "jpeg", "--affix-pos", "after", "@photo"},
                   {{"photos_.jpg", "photo", 20, 10}}},
        OptionCase{"JpgAttachedValues",
                   {"-o@out", "-fjpg", "--affix=x_", "@photo"},
                   {{"x_photo.jpg", "photo", 20, 10}}},
        OptionCase{"TiffNoAffix",
                   {"--out=@out", "--format=tiff", "--affix-pos=none", "@photo"},
                   {{"photo.tif", "photo", 20, 10}}},
        OptionCase{"NamesInAnyCase",
                   {"-o", "@out", "-f", "TIF", "--affix-pos", "Before", "@photo"},
                   {{"s_photo.tif", "photo", 20, 10}}},
        OptionCase{"BmpEmptyAffix",
                   {"-o", "@out", "-f", "bmp", "--affix=", "@photo"},
                   {{"photo.bmp", "photo", 20, 10}}},
        OptionCase{"RatioTruncates",
                   {"-o", "@out", "-r", "29", "@tall"},
                   {{"s_tall.png", "tall", 28, 57}}},
        OptionCase{"RatioWithPercentSign",
                   {"-o", "@out", "-r", "50%", "@photo"},
                   {{"s_photo.png", "photo", 20, 10}}},
        OptionCase{"RatioAboveHundred",
                   {"-o", "@out", "--ratio", "250", "@photo"},
                   {{"s_photo.png", "photo", 100, 50}}},
        OptionCase{"SizeIgnoresProportions",
                   {"-o", "@out", "-s", "32x24", "@photo", "@tall"},
                   {{"s_photo.png", "photo", 32, 24}, {"s_tall.png", "tall", 32, 24}}},
        OptionCase{"SizeWithCapitalX",
                   {"-o", "@out", "--size=7X9", "@photo"},
                   {{"s_photo.png", "photo", 7, 9}}},
        OptionCase{"SerialDefaults",
                   {"-o", "@out", "--serial", "@photo", "@tall", "@photo"},
                   {{"s_01.png", "photo", 20, 10},
                    {"s_02.png", "tall", 50, 100},
                    {"s_03.png", "photo", 20, 10}}},
        OptionCase{"SerialWiderThanDigits",
                   {"-o", "@out", "--serial", "--start", "98", "--digits", "2", "--affix-pos",
                    "none", "@photo", "@photo", "@photo"},
                   {{"98.png", "photo", 20, 10},
                    {"99.png", "photo", 20, 10},
                    {"100.png", "photo", 20, 10}}},
        OptionCase{"SerialAffixAfter",
                   {"-o", "@out", "--serial", "--digits", "1", "--start", "7", "--affix-pos",
                    "after", "--affix", "_x", "-f", "jpeg", "@photo"},
                   {{"7_x.jpg", "photo", 20, 10}}},
        OptionCase{"OptionsAfterSources",
                   {"@photo", "-o", "@out", "-r", "10", "@tall"},
                   {{"s_photo.png", "photo", 4, 2}, {"s_tall.png", "tall", 10, 20}}},
        OptionCase{"DoubleDashBeforeADashName",
                   {"-o", "@out", "--", "@-dash"},
                   {{"s_-dash.png", "-dash", 5, 3}}},
        OptionCase{
            "TrailingSlashInOut", {"-o", "@out/", "@photo"}, {{"s_photo.png", "photo", 20, 10}}},
        OptionCase{"JobsAccepted",
                   {"-o", "@out", "-j", "3", "@photo"},
                   {{"s_photo.png", "photo", 20, 10}}},
        OptionCase{"ColorNone",
                   {"-o", "@out", "-c", "none", "@photo"},
                   {{"s_photo.png", "photo", 20, 10}},
                   0},
        OptionCase{"ColorGrey",
                   {"-o", "@out", "-c", "grey", "@photo"},
                   {{"s_photo.png", "photo", 20, 10}},
                   1},
        OptionCase{"ColorPale",
                   {"-o", "@out", "--color=pale", "@photo"},
                   {{"s_photo.png", "photo", 20, 10}},
                   2},
        OptionCase{"ColorNegative",
                   {"-o", "@out", "-c", "negative", "@photo"},
                   {{"s_photo.png", "photo", 20, 10}},
                   3},
        OptionCase{"ColorMirror",
                   {"-o", "@out", "-c", "mirror", "@photo"},
                   {{"s_photo.png", "photo", 20, 10}},
                   4},
        OptionCase{"ColorFlip",
                   {"-o", "@out", "-c", "flip", "@photo"},
                   {{"s_photo.png", "photo", 20, 10}},
                   5},
        // A ratio applies to the turned picture.
        OptionCase{"ColorRotate",
                   {"-o", "@out", "-c", "rotate", "-r", "100", "@photo"},
                   {{"s_photo.png", "photo", 20, 40}},
                   6},
        // Sizes that keep the aspect ratio (photo is 40 x 20, tall 100 x 200).
        OptionCase{"FitBothBounds",
                   {"-o", "@out", "--fit", "30x30", "@photo", "@tall"},
                   {{"s_photo.png", "photo", 30, 15}, {"s_tall.png", "tall", 15, 30}}},
        OptionCase{"FitWidthOnly",
                   {"-o", "@out", "--fit=30x", "@photo", "@tall"},
                   {{"s_photo.png", "photo", 30, 15}, {"s_tall.png", "tall", 30, 60}}},
        OptionCase{"FitHeightOnly",
                   {"-o", "@out", "--fit", "X7", "@photo"},
                   {{"s_photo.png", "photo", 14, 7}}},
        OptionCase{"LongEdge",
                   {"-o", "@out", "--long-edge", "64", "@photo", "@tall"},
                   {{"s_photo.png", "photo", 64, 32}, {"s_tall.png", "tall", 32, 64}}},
        OptionCase{"FitOfTheTurnedPicture",
                   {"-o", "@out", "-c", "rotate", "--fit", "10x", "@photo"},
                   {{"s_photo.png", "photo", 10, 20}},
                   6},
        OptionCase{"NoEnlargeRatio",
                   {"-o", "@out", "-r", "250", "--no-enlarge", "@photo"},
                   {{"s_photo.png", "photo", 40, 20}}},
        OptionCase{"NoEnlargeLongEdge",
                   {"-o", "@out", "--long-edge", "150", "--no-enlarge", "@photo", "@tall"},
                   {{"s_photo.png", "photo", 40, 20}, {"s_tall.png", "tall", 75, 150}}},
        OptionCase{"NoEnlargeSize",
                   {"-o", "@out", "-s", "50x50", "--no-enlarge", "@photo", "@tall"},
                   {{"s_photo.png", "photo", 40, 20}, {"s_tall.png", "tall", 50, 50}}},
        // photo is 40 x 20, tall 100 x 200.
        OptionCase{"FillCutsToTheBox",
                   {"-o", "@out", "--fill", "16x16", "--gravity", "east", "@photo", "@tall"},
                   {{"s_photo.png", "photo", 16, 16}, {"s_tall.png", "tall", 16, 16}},
                   0,
                   wxIMAGE_QUALITY_NEAREST,
                   true},
        OptionCase{"PadExtendsToTheBox",
                   {"-o", "@out", "--pad", "30x30", "--background", "#102030", "@photo"},
                   {{"s_photo.png", "photo", 30, 30}},
                   0,
                   wxIMAGE_QUALITY_NEAREST,
                   true},
        OptionCase{"CropThenRatio",
                   {"-o", "@out", "--crop", "20x10+5+5", "-r", "100", "@photo"},
                   {{"s_photo.png", "photo", 20, 10}},
                   0,
                   wxIMAGE_QUALITY_NEAREST,
                   true},
        OptionCase{"AspectThenLongEdge",
                   {"-o", "@out", "--aspect", "1:1", "--long-edge", "12", "--trim", "--sharpen",
                    "@photo"},
                   {{"s_photo.png", "photo", 12, 12}},
                   0,
                   wxIMAGE_QUALITY_NEAREST,
                   true},
        OptionCase{"FilterLanczos",
                   {"-o", "@out", "-r", "30", "--filter", "lanczos", "@tall"},
                   {{"s_tall.png", "tall", 30, 60}},
                   0,
                   wxIMAGE_QUALITY_NEAREST,
                   true},
        OptionCase{"FilterHigh",
                   {"-o", "@out", "-r", "30", "--filter", "high", "@tall"},
                   {{"s_tall.png", "tall", 30, 60}},
                   0,
                   wxIMAGE_QUALITY_HIGH},
        OptionCase{"FilterBicubicEnlarges",
                   {"-o", "@out", "-r", "150", "--filter=Bicubic", "@photo"},
                   {{"s_photo.png", "photo", 60, 30}},
                   0,
                   wxIMAGE_QUALITY_BICUBIC},
        OptionCase{"FilterBilinear",
                   {"-o", "@out", "--fit", "33x", "--filter", "bilinear", "@photo"},
                   {{"s_photo.png", "photo", 33, 17}},
                   0,
                   wxIMAGE_QUALITY_BILINEAR},
        OptionCase{"FilterBox",
                   {"-o", "@out", "-s", "9x9", "--filter", "box", "@tall"},
                   {{"s_tall.png", "tall", 9, 9}},
                   0,
                   wxIMAGE_QUALITY_BOX_AVERAGE},
        OptionCase{"EncoderSettings",
                   {"-o", "@out", "--png-level", "0", "--jpeg-quality", "95", "@photo"},
                   {{"s_photo.png", "photo", 20, 10}}},
        OptionCase{"WebpLossless",
                   {"-o", "@out", "-f", "webp", "--lossless", "--webp-quality", "100", "@photo"},
                   {{"s_photo.webp", "photo", 20, 10}}},
        OptionCase{"AvifQuality",
                   {"-o", "@out", "-f", "AVIF", "--avif-quality", "80", "-r", "100", "@photo"},
                   {{"s_photo.avif", "photo", 40, 20}}},
        OptionCase{"JpegWriterSettings",
                   {"-o", "@out", "-f", "jpeg", "--progressive", "--jpeg-subsampling", "444",
                    "--jpeg-optimize", "--jpeg-photo-tables", "@photo"},
                   {{"s_photo.jpg", "photo", 20, 10}}},
        OptionCase{"JpegWithinASizeLimit",
                   {"-o", "@out", "-f", "jpeg", "--max-size", "2K", "--dpi", "300", "@photo"},
                   {{"s_photo.jpg", "photo", 20, 10}}},
        // 200 pixels have at most 200 colours, which a palette keeps exactly.
        OptionCase{"PalettePng",
                   {"-o", "@out", "--png-colors", "256", "--dither", "0.5", "@photo"},
                   {{"s_photo.png", "photo", 20, 10}}},
        OptionCase{"Gif", {"-o", "@out", "-f", "gif", "@photo"}, {{"s_photo.gif", "photo", 20, 10}}},
        OptionCase{"JxlLossless",
                   {"-o", "@out", "-f", "jxl", "--lossless", "--keep-dates", "@photo"},
                   {{"s_photo.jxl", "photo", 20, 10}}},
        // 1 cm at 50 dpi is 20 pixels (19.7 rounded).
        OptionCase{"FitInPrintUnits",
                   {"-o", "@out", "--fit", "1x1cm", "--dpi", "50", "--keep-dates=taken",
                    "@photo"},
                   {{"s_photo.png", "photo", 20, 10}}}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.title); });

// ---------------------------------------------------------------------------
// Usage errors: status 2, a one-line reason, the usage text, nothing written

struct UsageCase {
    // Becomes the test's name, so it follows the same character rules as OptionCase titles.
    const char* title;
    std::vector<std::string> args;
    // Matched as a substring anywhere in the first line of stderr, so a short reason such as
    // "'--size'" only checks which option is blamed.
    const char* reason;  // a part of the first line
};

// Prints the title in gtest messages in place of the raw struct.
std::ostream& operator<<(std::ostream& os, const UsageCase& c) { return os << c.title; }

// Parameterised over UsageCase and built on BatchProgramTest, so each error case gets fresh source
// and output folders.
class UsageErrorTest : public BatchProgramTest, public ::testing::WithParamInterface<UsageCase> {};

// A usage error must be found before any work. The program exits with status 2 and writes exactly
// two stderr lines, the reason and a pointer to --help. Nothing goes to stdout and no file goes to
// the output folder.
TEST_P(UsageErrorTest, ExitsWithStatus2AndWritesNothing) {
    const UsageCase& c = GetParam();
    const ProcessResult result = Run(c.args);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(2, result.exitCode);
    const std::vector<std::string> lines = Lines(result.err);
    // ASSERT first so that lines[0] below is never read from an empty vector.
    ASSERT_FALSE(lines.empty());
    // The reason is prefixed with the program's name.
    EXPECT_TRUE(StartsWith(lines[0], "mivora-batch: ")) << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find(c.reason)) << lines[0];
    // The reason and where to read more, not the whole help.
    ASSERT_EQ(2u, lines.size()) << result.err;
    EXPECT_EQ("Try 'mivora-batch --help' for more information.", lines[1]);
    // stdout stays empty, so a script that reads stdout sees no summary for a run that never
    // started.
    EXPECT_EQ("", result.out);
    // The output folder exists and stays empty; no partial file is left by a run refused at the
    // start.
    EXPECT_TRUE(ListDir(out.Path()).empty());
}

// Each case changes one thing in an otherwise working command. "MissingOut" leaves -o out
// entirely. "EmptyOut" passes "", which Expand leaves alone because it does not begin with "@".
// "OptionWithoutValue" ends on "-o". The range rows show the limits the parser keeps: ratio 1 to
// 10000, sizes up to 1000000, qualities 1 to 100, png-level 0 to 9, png-colors 2 to 256, dpi 1 to
// 65535, jobs at least 1.
INSTANTIATE_TEST_SUITE_P(
    Errors, UsageErrorTest,
    ::testing::Values(
        UsageCase{"UnknownLongOption", {"-o", "@out", "--bogus", "@photo"}, "'bogus'"},
        UsageCase{"VariantWithoutValue", {"-o", "@out", "@photo", "--variant"},
                  "'--variant' needs a value"},
        UsageCase{"VariantOfTheRunsOption", {"-o", "@out", "--variant", "jobs=2", "@photo"},
                  "'jobs=2' is not NAME=VALUE"},
        UsageCase{"VariantEmptyPair", {"-o", "@out", "--variant", "fill=9x9,,", "@photo"},
                  "'' is not NAME=VALUE"},
        UsageCase{"VariantUnknownOption", {"-o", "@out", "--variant", "bogus=1", "@photo"},
                  "'--variant bogus=1'"},
        UsageCase{"VariantMalformedBox", {"-o", "@out", "--variant", "fill=9x", "@photo"},
                  "'--variant fill=9x': option '--fill': '9x' is not WxH"},
        UsageCase{"VariantTwoSizes", {"-o", "@out", "--variant", "fill=9x9,ratio=5", "@photo"},
                  "'--ratio' and '--fill' exclude each other"},
        // The pad's transparency is judged with each output's format.
        UsageCase{"VariantTransparencyForJpeg",
                  {"-o", "@out", "--pad", "9x9", "--background", "transparent", "--variant",
                   "format=png", "--variant", "format=jpeg,out=j", "@photo"},
                  "'--variant format=jpeg,out=j': option '--background': the format JPEG"},
        UsageCase{"VariantsWritingTheSameFiles",
                  {"-o", "@out", "--variant", "fill=9x9", "--variant", "size=5x5", "@photo"},
                  "the variants 1 and 2 write the same files"},
        UsageCase{"UnknownShortOption", {"-o", "@out", "-x", "@photo"}, "'x'"},
        UsageCase{"MissingOut", {"@photo"}, "'o (or out)'"},
        UsageCase{"EmptyOut", {"-o", "", "@photo"}, "output folder is empty"},
        UsageCase{"NoSources", {"-o", "@out"}, "SOURCE"},
        UsageCase{"OptionWithoutValue", {"@photo", "-o"}, "requires a value"},
        UsageCase{"SwitchWithValue", {"-o", "@out", "--serial=yes", "@photo"}, "'serial'"},
        UsageCase{"UnknownFormat", {"-o", "@out", "-f", "heic", "@photo"}, "unknown format 'heic'"},
        UsageCase{"UnknownColor",
                  {"-o", "@out", "-c", "sepia", "@photo"},
                  "unknown colour option 'sepia'"},
        UsageCase{"UnknownAffixPosition",
                  {"-o", "@out", "--affix-pos", "middle", "@photo"},
                  "unknown affix position 'middle'"},
        UsageCase{"RatioZero",
                  {"-o", "@out", "-r", "0", "@photo"},
                  "option '--ratio': '0' is not a percentage from 1 to 10000"},
        UsageCase{"RatioTooLarge",
                  {"-o", "@out", "-r", "10001%", "@photo"},
                  "option '--ratio': '10001%' is not a percentage from 1 to 10000"},
        UsageCase{"RatioNotANumber", {"-o", "@out", "-r", "abc", "@photo"}, "'--ratio': 'abc'"},
        UsageCase{"RatioTwoPercentSigns", {"-o", "@out", "-r", "50%%", "@photo"}, "'--ratio'"},
        UsageCase{"RatioPercentFirst", {"-o", "@out", "-r", "%50", "@photo"}, "'--ratio'"},
        UsageCase{"RatioBeyondLong",
                  {"-o", "@out", "-r", "99999999999999999999", "@photo"},
                  "'--ratio'"},
        UsageCase{"AffixLeavingTheFolder",
                  {"-o", "@out", "--affix", "../x_", "@photo"},
                  "option '--affix': '../x_' contains '/'; the affix is a part of the file name"},
        UsageCase{"AffixWithAFolder", {"-o", "@out", "--affix=a/b", "@photo"}, "'--affix'"},
        UsageCase{"StartZero", {"-o", "@out", "--start", "0", "@photo"}, "'--start' must be 1"},
        UsageCase{
            "StartNegative", {"-o", "@out", "--start", "-3", "@photo"}, "'--start' must be 1"},
        UsageCase{"StartTooLarge",
                  {"-o", "@out", "--start", "10001", "@photo"},
                  "'--start' must be 1 to 10000"},
        UsageCase{"DigitsZero", {"-o", "@out", "--digits", "0", "@photo"}, "'--digits' must be 1"},
        UsageCase{"DigitsTooLarge",
                  {"-o", "@out", "--digits", "10001", "@photo"},
                  "'--digits' must be 1 to 10000"},
        UsageCase{"SizeOneSide", {"-o", "@out", "-s", "320", "@photo"}, "'--size': '320'"},
        UsageCase{"SizeNoHeight", {"-o", "@out", "-s", "320x", "@photo"}, "'--size'"},
        UsageCase{"SizeNoWidth", {"-o", "@out", "-s", "x240", "@photo"}, "'--size'"},
        UsageCase{"SizeZero", {"-o", "@out", "-s", "0x10", "@photo"}, "'--size'"},
        UsageCase{"SizeTooLarge", {"-o", "@out", "-s", "10x1000001", "@photo"}, "'--size'"},
        UsageCase{"SizeNegative", {"-o", "@out", "-s", "10x-5", "@photo"}, "'--size'"},
        UsageCase{"SizeSign", {"-o", "@out", "-s", "+10x10", "@photo"}, "'--size'"},
        UsageCase{"SizeSpace", {"-o", "@out", "-s", "10x 10", "@photo"}, "'--size'"},
        UsageCase{"SizeThreeParts", {"-o", "@out", "-s", "10x10x10", "@photo"}, "'--size'"},
        UsageCase{"SizeLetters", {"-o", "@out", "-s", "axb", "@photo"}, "'--size'"},
        UsageCase{"SizeHuge", {"-o", "@out", "-s", "99999999999x1", "@photo"}, "'--size'"},
        UsageCase{"RatioAndSize",
                  {"-o", "@out", "-r", "20", "-s", "10x10", "@photo"},
                  "exclude each other"},
        UsageCase{"RatioAndFit",
                  {"-o", "@out", "--fit", "10x", "-r", "20", "@photo"},
                  "'--ratio' and '--fit' exclude each other"},
        UsageCase{"FitAndLongEdge",
                  {"-o", "@out", "--fit", "10x", "--long-edge", "20", "@photo"},
                  "'--fit' and '--long-edge' exclude each other"},
        UsageCase{"SizeAndLongEdge",
                  {"-o", "@out", "--long-edge", "20", "-s", "5x5", "@photo"},
                  "'--size' and '--long-edge' exclude each other"},
        UsageCase{"FitNoSide", {"-o", "@out", "--fit", "x", "@photo"}, "'--fit': 'x'"},
        UsageCase{"FitNoX", {"-o", "@out", "--fit", "800", "@photo"}, "'--fit': '800'"},
        UsageCase{"FitZero", {"-o", "@out", "--fit", "0x10", "@photo"}, "'--fit'"},
        UsageCase{"FitTooLarge", {"-o", "@out", "--fit", "x1000001", "@photo"}, "'--fit'"},
        UsageCase{"LongEdgeZero",
                  {"-o", "@out", "--long-edge", "0", "@photo"},
                  "'--long-edge' must be 1 to 1000000"},
        UsageCase{"UnknownFilter",
                  {"-o", "@out", "--filter", "lanczos2", "@photo"},
                  "unknown filter 'lanczos2' (one of nearest, bilinear, bicubic, box, high, "
                  "lanczos)"},
        // Cutting and extending, and what shapes them.
        UsageCase{"FillAndSize",
                  {"-o", "@out", "-s", "5x5", "--fill", "5x5", "@photo"},
                  "'--size' and '--fill' exclude each other"},
        UsageCase{"FillAndPad",
                  {"-o", "@out", "--pad", "5x5", "--fill", "5x5", "@photo"},
                  "'--fill' and '--pad' exclude each other"},
        UsageCase{"FillOneSide", {"-o", "@out", "--fill", "320x", "@photo"}, "'--fill': '320x'"},
        UsageCase{"PadZero", {"-o", "@out", "--pad", "0x5", "@photo"}, "'--pad': '0x5'"},
        UsageCase{"GravityUnknown",
                  {"-o", "@out", "--fill", "5x5", "--gravity", "up", "@photo"},
                  "unknown gravity 'up'"},
        UsageCase{"BackgroundMalformed",
                  {"-o", "@out", "--pad", "5x5", "--background", "#12345", "@photo"},
                  "'--background': '#12345' is not a colour"},
        UsageCase{"BackgroundNotHex",
                  {"-o", "@out", "--pad", "5x5", "--background", "#gg0000", "@photo"},
                  "'--background': '#gg0000'"},
        UsageCase{"BackgroundWithoutPad",
                  {"-o", "@out", "--fill", "5x5", "--background", "black", "@photo"},
                  "the colour of --pad"},
        UsageCase{"TransparentJpeg",
                  {"-o", "@out", "-f", "jpeg", "--pad", "5x5", "--background", "transparent",
                   "@photo"},
                  "the format JPEG holds no transparency"},
        UsageCase{"HalfTransparentBmp",
                  {"-o", "@out", "-f", "bmp", "--pad", "5x5", "--background", "#ffffff80",
                   "@photo"},
                  "the format BITMAP holds no transparency"},
        UsageCase{"CropNoOffset", {"-o", "@out", "--crop", "10x10", "@photo"}, "'--crop': '10x10'"},
        UsageCase{"CropNegative",
                  {"-o", "@out", "--crop", "10x10+-1+0", "@photo"},
                  "'--crop': '10x10+-1+0'"},
        UsageCase{"CropZeroSide",
                  {"-o", "@out", "--crop", "0x10+0+0", "@photo"},
                  "'--crop': '0x10+0+0' is not WxH+X+Y with each side 1 to 1000000 and each "
                  "offset 0 to 1000000"},
        UsageCase{"AspectZero",
                  {"-o", "@out", "--aspect", "16:0", "@photo"},
                  "'--aspect': '16:0' is not W:H with each side 1 to 1000000"},
        UsageCase{"AspectNoColon", {"-o", "@out", "--aspect", "16x9", "@photo"}, "'--aspect'"},
        UsageCase{"TrimTooLarge",
                  {"-o", "@out", "--trim=256", "@photo"},
                  "'--trim': '256' is not a tolerance from 0 to 255"},
        UsageCase{"SharpenZero",
                  {"-o", "@out", "--sharpen=0", "@photo"},
                  "'--sharpen': '0' is not an amount from 1 to 500"},
        UsageCase{"JpegQualityZero",
                  {"-o", "@out", "--jpeg-quality", "0", "@photo"},
                  "'--jpeg-quality' must be 1 to 100"},
        UsageCase{"JpegQualityTooLarge",
                  {"-o", "@out", "--jpeg-quality", "101", "@photo"},
                  "'--jpeg-quality' must be 1 to 100"},
        UsageCase{"WebpQualityZero",
                  {"-o", "@out", "-f", "webp", "--webp-quality", "0", "@photo"},
                  "'--webp-quality' must be 1 to 100"},
        UsageCase{"AvifQualityTooLarge",
                  {"-o", "@out", "--avif-quality", "101", "@photo"},
                  "'--avif-quality' must be 1 to 100"},
        UsageCase{"PngLevelTooLarge",
                  {"-o", "@out", "--png-level", "10", "@photo"},
                  "'--png-level' must be 0 to 9"},
        UsageCase{"PngLevelNegative",
                  {"-o", "@out", "--png-level=-1", "@photo"},
                  "'--png-level' must be 0 to 9"},
        UsageCase{"PngColorsOne",
                  {"-o", "@out", "--png-colors", "1", "@photo"},
                  "'--png-colors' must be 2 to 256"},
        UsageCase{"DitherAboveOne",
                  {"-o", "@out", "--dither", "1.5", "@photo"},
                  "'--dither': '1.5' is not a number from 0 to 1"},
        UsageCase{"SubsamplingUnknown",
                  {"-o", "@out", "--jpeg-subsampling", "411", "@photo"},
                  "unknown subsampling '411' (one of 444, 422, 420)"},
        UsageCase{"MaxSizeNotASize",
                  {"-o", "@out", "--max-size", "5X", "@photo"},
                  "'--max-size': '5X' is not a file size"},
        UsageCase{"DpiZero", {"-o", "@out", "--dpi", "0", "@photo"}, "'--dpi' must be 1 to 65535"},
        UsageCase{"PrintUnitsWithoutDpi",
                  {"-o", "@out", "--fit", "10x15cm", "@photo"},
                  "'--fit': '10x15cm' is in print units, which need --dpi"},
        UsageCase{"PrintUnitsNotANumber",
                  {"-o", "@out", "--size", "ax5mm", "--dpi", "300", "@photo"},
                  "'--size': 'ax5mm' is not a size in print units"},
        UsageCase{"KeepDatesUnknown",
                  {"-o", "@out", "--keep-dates=mtime", "@photo"},
                  "'--keep-dates': unknown value 'mtime' (only 'taken')"},
        UsageCase{"JobsZero", {"-o", "@out", "-j", "0", "@photo"}, "'--jobs' must be at least 1"},
        UsageCase{
            "JobsNegative", {"-o", "@out", "--jobs=-2", "@photo"}, "'--jobs' must be at least 1"},
        UsageCase{"JobsNotANumber",
                  {"-o", "@out", "-j", "many", "@photo"},
                  "not a correct numeric value"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.title); });

// Help wins over everything else on the line. With an output folder and a source also given, it
// exits 0, prints only to stdout and converts nothing.
TEST_F(BatchProgramTest, HelpPrintsTheWholeOptionTableAndWritesNothing) {
    for (const char* help : {"-h", "--help"}) {
        const ProcessResult result = Run({"-o", "@out", help, "@photo"});
        EXPECT_TRUE(result.exited && result.exitCode == 0) << help;
        EXPECT_EQ("", result.err) << help;
        EXPECT_NE(std::string::npos, result.out.find("Usage: mivora-batch")) << help;
        // A sample of the option rows. Each short option is shown with its long form as "-x,
        // --long".
        for (const char* option : {"-o, --out", "-f, --format", "-c, --color", "--affix=",
                                   "--affix-pos", "--serial", "--start", "--digits", "-r, --ratio",
                                   "-s, --size", "-j, --jobs", "-q, --quiet", "-h, --help"})
            EXPECT_NE(std::string::npos, result.out.find(option)) << help << ": " << option;
        // The output folder stays empty even though "@photo" was named.
        EXPECT_TRUE(ListDir(out.Path()).empty()) << help;
    }
}

// Every output format is a --format name, and every setting its row says its
// encoder reads is an option.
TEST_F(BatchProgramTest, EveryOutputFormatAndEncoderSettingIsInTheHelp) {
    // Help is asked for without -o or any source, so it must not need them.
    const ProcessResult result = Run({"--help"});
    ASSERT_TRUE(result.exited && result.exitCode == 0);
    // Names are searched only from the first "--format" on, so a name that only appears earlier in
    // the help does not count.
    const std::string formats = result.out.substr(result.out.find("--format"));
    // Each output format row in the format table is checked against the same help text. That text
    // comes from a single run.
    for (const mivora::FormatRow* format : mivora::OutputFormats()) {
        for (const char* name : format->names)
            EXPECT_NE(std::string::npos, formats.find(std::string(" ") + name)) << name;
        // The settings to find are the row's alsoReads names plus every encoder setting that has
        // an option name. Settings with a null option have no option to show.
        std::vector<const char*> settings(format->alsoReads);
        for (const mivora::EncoderSetting& setting : format->encoderSettings)
            if (setting.option) settings.push_back(setting.option);
        // Each setting is an option's line of its own: a value or a switch.
        for (const char* setting : settings) {
            // Each option sits on its own line, indented by two spaces. It is followed by "=" when
            // it takes a value, or by a space for a switch. For "png-level" this accepts "\n
            // --png-level=..." or "\n  --png-level ...".
            const std::string line = std::string("  --") + setting;
            EXPECT_TRUE(result.out.find("\n" + line + "=") != std::string::npos ||
                        result.out.find("\n" + line + " ") != std::string::npos)
                << format->label << ": " << setting;
        }
    }
}

// ---------------------------------------------------------------------------
// Exit statuses, failure lines and the summary

TEST_F(BatchProgramTest, FailedSourcesAreReportedAndTheRunGoesOn) {
    // Three kinds of failed source: a file that is no image, a folder whose name ends in .png, and
    // a path that does not exist. The good sources are placed around them to show the run goes on.
    const wxString text = src.WriteFile("notes.txt", "plain text\n");
    const wxString folder = src.MakeDir("folder.png");
    const wxString missing = src.File("missing.png");
    const ProcessResult result =
        Run({"-o", "@out", ArgBytes(text), "@photo", ArgBytes(folder), ArgBytes(missing), "@tall"});
    ASSERT_TRUE(result.exited);
    // Status 1 means some sources failed. It is kept apart from 2, which is for usage errors.
    EXPECT_EQ(1, result.exitCode);
    // Only the two real images are written; a failed source leaves no output file.
    EXPECT_EQ((std::vector<wxString>{"s_photo.png", "s_tall.png"}), ListDir(out.Path()));

    // One "path: reason" line for each, in the order given; the toolkit's
    // own message travels with ours.
    std::vector<std::string> failures;
    // The outer loop walks stderr in order, so failures[] keeps the order the lines were printed
    // in. That lets the next checks compare it with the order the arguments were given.
    for (const std::string& line : Lines(result.err))
        for (const wxString& path : {text, folder, missing})
            if (StartsWith(line, ArgBytes(path) + ": ")) failures.push_back(line);
    ASSERT_EQ(3u, failures.size()) << result.err;
    EXPECT_TRUE(StartsWith(failures[0], ArgBytes(text))) << failures[0];
    EXPECT_TRUE(StartsWith(failures[1], ArgBytes(folder))) << failures[1];
    EXPECT_TRUE(StartsWith(failures[2], ArgBytes(missing))) << failures[2];
    // The missing file's line carries the system's own reason after the program's.
    EXPECT_NE(std::string::npos, failures[2].find("No such file")) << failures[2];

    // One summary line on stdout. The counts add up to the five sources given.
    EXPECT_TRUE(StartsWith(result.out, "2 written, 3 failed, 0 skipped in ")) << result.out;
    EXPECT_EQ(1u, Lines(result.out).size()) << result.out;
}

// The messages follow the user's locale: Japanese under a Japanese locale or
// LANGUAGE=ja, English under C (also when LC_ALL=C overrides a Japanese LANG).
TEST_F(BatchProgramTest, MessagesAreJapaneseUnderAJapaneseLocaleAndEnglishUnderC) {
    // A text file gives a load failure whose reason, together with the summary, can be checked in
    // each language.
    const wxString text = src.WriteFile("notes.txt", "plain text\n");
    // The environment for one run and three expected fragments: the load failure reason, the start
    // of the summary, and a usage reason.
    struct Case {
        std::vector<std::pair<std::string, std::string>> env;
        const char *reason, *summary, *usage;
    } const cases[] = {
        {{{"LANG", "ja_JP.UTF-8"}, {"LC_ALL", ""}, {"LANGUAGE", ""}},
         "画像を読み込めません: どの画像形式のデータでもありません",
         "書き出し 1 件、失敗 1 件、スキップ 0 件 (",
         "オプション '--jobs' は 1 以上です (0 は指定できません)"},
        {{{"LANG", "C.UTF-8"}, {"LC_ALL", ""}, {"LANGUAGE", "ja"}},
         "画像を読み込めません: どの画像形式のデータでもありません",
         "書き出し 1 件、失敗 1 件、スキップ 0 件 (",
         "オプション '--jobs' は 1 以上です (0 は指定できません)"},
        {{{"LANG", "ja_JP.UTF-8"}, {"LC_ALL", "C"}, {"LANGUAGE", ""}},
         "cannot load the image: no image format recognises the data",
         "1 written, 1 failed, 0 skipped in ", "option '--jobs' must be at least 1, not 0"},
    };
    // An empty LC_ALL or LANGUAGE counts as unset, so in the first case LANG alone decides, and in
    // the second LANGUAGE=ja picks Japanese over a C LANG. In the third, LC_ALL=C wins over a
    // Japanese LANG.
    for (const Case& c : cases) {
        ProcessOptions options;
        options.env = c.env;
        // A label made of the three values, so a failure names the environment it came from.
        const std::string where = c.env[0].second + " " + c.env[1].second + " " + c.env[2].second;
        // -q keeps the progress lines out, so stderr holds the failure line and stdout holds the
        // summary.
        ProcessResult result = Run({"-q", "-o", "@out", ArgBytes(text), "@photo"}, options);
        EXPECT_NE(std::string::npos, result.err.find(ArgBytes(text) + ": " + c.reason))
            << where << "\n" << result.err;
        EXPECT_TRUE(StartsWith(result.out, c.summary)) << where << "\n" << result.out;
        // A second run in the same environment. "-j 0" is refused, and the usage message must be
        // translated too.
        result = Run({"-j", "0", "-o", "@out", "@photo"}, options);
        EXPECT_EQ(2, result.exitCode);
        EXPECT_NE(std::string::npos, result.err.find(std::string("mivora-batch: ") + c.usage))
            << where << "\n" << result.err;
    }
}

TEST_F(BatchProgramTest, AnOutputThatWouldReplaceItsSourceIsSkippedWithStatus1) {
    // The source's bytes before the run, to prove they are untouched afterwards.
    const std::string before = mivora::test::ReadFileBytes(src.File("photo.png"));
    // Writing into the source folder with no affix gives the output the same path as its source.
    const ProcessResult result = Run({"-o", ArgBytes(src.Path()), "--affix-pos", "none", "@photo"});
    ASSERT_TRUE(result.exited);
    // A skipped output counts as a failure for the exit status (1) even though nothing failed to
    // load.
    EXPECT_EQ(1, result.exitCode);
    // Comparing whole files shows the source was neither overwritten nor rewritten in place.
    EXPECT_EQ(before, mivora::test::ReadFileBytes(src.File("photo.png")));
    EXPECT_TRUE(StartsWith(result.out, "0 written, 0 failed, 1 skipped")) << result.out;
    // The skipped file is reported on stderr with its path and "not written".
    EXPECT_NE(std::string::npos, result.err.find(ArgBytes(src.File("photo.png")) + ": not written"))
        << result.err;
}

TEST_F(BatchProgramTest, AnOutputFolderThatIsNoneIsFoundBeforeAnyWork) {
    // nowhere does not exist; file is created just below as a plain file, so both are unusable as
    // output folders.
    const wxString nowhere = out.File("nowhere");
    const wxString file = out.File("file");
    // ASSERT, since the "not a folder" case means nothing unless the file really exists.
    ASSERT_TRUE(wxFile(file, wxFile::write).IsOpened());
    // Each case pairs a folder with the exact stderr it must produce. The '@' in the text marks
    // where the folder's path goes.
    const struct {
        wxString folder;
        const char* line;
    } cases[] = {
        {nowhere,
         "mivora-batch: the output folder '@' does not exist (nothing was written); add "
         "--mkdir to create it\n"},
        {file, "mivora-batch: the output folder '@' is not a folder (nothing was written)\n"},
    };
    for (const auto& c : cases) {
        // Two sources are named, yet the check comes before any of them is touched.
        const ProcessResult result = Run({"-o", ArgBytes(c.folder), "@photo", "@tall"});
        ASSERT_TRUE(result.exited);
        EXPECT_EQ(2, result.exitCode);
        std::string expected = c.line;
        // Only the first '@' is replaced. Each expected line has exactly one.
        expected.replace(expected.find('@'), 1, ArgBytes(c.folder));
        // The whole of stderr must equal the single expected line, so no progress or failure line
        // may come before it.
        EXPECT_EQ(expected, result.err);
        EXPECT_EQ("", result.out);
    }
    // Without --mkdir the missing folder is not created.
    EXPECT_FALSE(mivora::test::FileExists(nowhere));
    // The plain file is still the only entry in the output folder, so the run did not remove or
    // replace it.
    EXPECT_EQ(std::vector<wxString>{"file"}, ListDir(out.Path()));
}

// ---------------------------------------------------------------------------
// Progress

TEST_F(BatchProgramTest, WithoutATerminalEachFinishedFileGetsOneLine) {
    // With no terminal options, stderr is not a terminal, so progress comes as one plain line per
    // finished source.
    const wxString text = src.WriteFile("notes.txt", "plain text\n");
    const ProcessResult result = Run({"-o", "@out", "@photo", ArgBytes(text), "@tall"});
    const std::vector<std::string> lines = Lines(result.err);
    const std::string photo = ArgBytes(src.File("photo.png")),
                      tall = ArgBytes(src.File("tall.png"));
    // Four lines: three progress lines and the failure reason, which follows the progress line of
    // its source.
    ASSERT_EQ(4u, lines.size()) << result.err;
    // The fields are count/total, percent right-aligned in three columns, status, then source and
    // output. For example, 1 of 3 shows "  33%".
    EXPECT_EQ("1/3  33% written  " + photo + " -> " + ArgBytes(out.File("s_photo.png")), lines[0]);
    // 2 of 3 shows 66%, so the percent is cut down, not rounded to 67. "failed" is padded so the
    // path starts in the same column as after "written".
    EXPECT_EQ("2/3  66% failed   " + ArgBytes(text), lines[1]);
    EXPECT_TRUE(StartsWith(lines[2], ArgBytes(text) + ": cannot load the image")) << lines[2];
    EXPECT_EQ("3/3 100% written  " + tall + " -> " + ArgBytes(out.File("s_tall.png")), lines[3]);
}

// Quiet with success: stderr is empty and only the summary reaches stdout.
TEST_F(BatchProgramTest, QuietShowsOnlyFailuresAndTheSummary) {
    ProcessResult result = Run({"-q", "-o", "@out", "@photo"});
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ("", result.err);
    EXPECT_TRUE(StartsWith(result.out, "1 written, 0 failed, 0 skipped in ")) << result.out;

    const wxString missing = src.File("missing.png");
    // Quiet with a failure: stderr holds exactly that failure's line and no progress line.
    result = Run({"--quiet", "-o", "@out", ArgBytes(missing)});
    EXPECT_EQ(1, result.exitCode);
    ASSERT_EQ(1u, Lines(result.err).size()) << result.err;
    EXPECT_TRUE(StartsWith(result.err, ArgBytes(missing) + ": ")) << result.err;
}

// A JPEG cut short fails with the reason, libjpeg's own message on the same
// line and never on a line of its own; allowed, it is written with a warning
// line for each of its warnings, counted in the summary and listed in the
// report, and -q leaves the warnings out.
TEST_F(BatchProgramTest, ADamagedSourceFailsUnlessAllowedAndItsWarningsAreShown) {
    // A real JPEG made in memory. Its bytes can then be cut short at a known point.
    wxMemoryOutputStream encoded;
    ASSERT_TRUE(mivora::test::MakePatternImage(64, 48).SaveFile(encoded, wxBITMAP_TYPE_JPEG));
    // The string is sized to the stream's length first, so CopyTo fills it exactly.
    std::string jpeg(static_cast<std::size_t>(encoded.GetLength()), '\0');
    encoded.CopyTo(&jpeg[0], jpeg.size());
    // Only the first 60% of the bytes are kept (integer arithmetic: 10000 bytes would give 6000).
    // The decoder meets the end of data partway through the picture.
    const std::string cut = ArgBytes(src.WriteFile("cut.jpg", jpeg.substr(0, jpeg.size() * 6 / 10)));
    // The report is kept in the source folder so that it does not show up in ListDir of the output
    // folder.
    const std::string report = ArgBytes(src.File("report.jsonl"));
    const std::string reason = "the file is cut short; the picture is incomplete";
    // Every line that shows libjpeg's message names the file first.
    auto attributed = [&cut](const std::string& err) {
        for (const std::string& line : Lines(err))
            if (line.find("JPEG") != std::string::npos && !StartsWith(line, cut + ": ")) return false;
        return true;
    };

    // Without --allow-damaged the cut file fails, status 1. The other source is still written.
    ProcessResult result = Run({"-o", "@out", cut, "@photo"});
    EXPECT_EQ(1, result.exitCode);
    // The program's reason and libjpeg's message share one line, joined by ": ".
    EXPECT_NE(std::string::npos, result.err.find(cut + ": " + reason + ": Corrupt JPEG data"))
        << result.err;
    EXPECT_TRUE(attributed(result.err)) << result.err;
    EXPECT_TRUE(StartsWith(result.out, "1 written, 1 failed, 0 skipped in ")) << result.out;
    EXPECT_EQ((std::vector<wxString>{"s_photo.png"}), ListDir(out.Path()));

    // Allowed, the same file is written with status 0. --report writes one JSON row per source to
    // the report path.
    result = Run({"-o", "@out", "--allow-damaged", "--report", report, cut, "@photo"});
    EXPECT_EQ(0, result.exitCode);
    // The program's reason appears as a warning line of its own that ends right after it.
    // libjpeg's message gets a separate warning line.
    EXPECT_NE(std::string::npos, result.err.find(cut + ": warning: " + reason + "\n")) << result.err;
    EXPECT_NE(std::string::npos, result.err.find(cut + ": warning: Corrupt JPEG data")) << result.err;
    EXPECT_TRUE(attributed(result.err)) << result.err;
    // Files written with warnings are counted apart in the summary, without changing the written
    // total.
    EXPECT_TRUE(StartsWith(result.out, "2 written, 0 failed, 0 skipped, 1 with warnings in "))
        << result.out;
    // The cut JPEG is written as a PNG (s_cut.png), since the default output format applies.
    EXPECT_EQ((std::vector<wxString>{"s_cut.png", "s_photo.png"}), ListDir(out.Path()));
    // The report holds one row per source, in the order given: the cut file first, then photo.
    const std::vector<std::string> rows = Lines(mivora::test::ReadFileBytes(FromBytes(report)));
    ASSERT_EQ(2u, rows.size());
    EXPECT_NE(std::string::npos, rows[0].find("\"status\": \"written\"")) << rows[0];
    // The warnings array lists the program's reason before libjpeg's message.
    EXPECT_NE(std::string::npos, rows[0].find("\"warnings\": [\"" + reason + "\", \"Corrupt JPEG"))
        << rows[0];
    // A clean source still has a warnings field, empty.
    EXPECT_NE(std::string::npos, rows[1].find("\"warnings\": []")) << rows[1];

    // Quiet with an allowed damaged file: no warning lines at all, yet the summary still counts
    // one with warnings.
    result = Run({"-q", "-o", "@out", "--allow-damaged", cut});
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ("", result.err);
    EXPECT_TRUE(StartsWith(result.out, "1 written, 0 failed, 0 skipped, 1 with warnings in "))
        << result.out;
}

// The display width of a UTF-8 text on a terminal.
int Columns(const std::string& utf8) {
    // Adds the wcwidth of each code point, which depends on the current C locale. A code point
    // wcwidth cannot measure (result -1) counts as one column, so the total never drops for
    // unknown characters.
    int width = 0;
    for (const wxUniChar c : FromBytes(utf8)) {
        const int w = ::wcwidth(static_cast<wchar_t>(c.GetValue()));
        width += w < 0 ? 1 : w;
    }
    return width;
}

TEST_F(BatchProgramTest, OnATerminalOneLineIsRedrawnInPlace) {
    // A name wider than the narrow terminal below. Its characters are double width where wcwidth
    // knows them.
    const wxString longName = AddSource(
        wxString::FromUTF8("とても長い名前の写真ファイル_2024年夏の旅行_0001.png"), 30, 30);
    const wxString text = src.WriteFile("notes.txt", "plain text\n");
    // At 140 columns the long name fits whole; at 50 it has to be shortened.
    for (const int columns : {140, 50}) {
        SCOPED_TRACE(columns);
        ProcessOptions options;
        // Sets the child up with a terminal of this width, which switches progress to a bar drawn
        // in place.
        options.terminalColumns = columns;
        const ProcessResult result =
            Run({"-o", "@out", "@photo", ArgBytes(longName), ArgBytes(text), "@tall"}, options);
        // Status 1 comes from the text file, the only source that fails.
        EXPECT_EQ(1, result.exitCode);

        // Lines end only for the failure and once at the end; everything else
        // is redrawn after a carriage return, and no drawing is wider than the
        // terminal (which would wrap and break the redrawing).
        ASSERT_FALSE(result.err.empty());
        // stderr ends with a newline, so the last drawing is finished and the shell prompt starts
        // on a fresh line.
        EXPECT_EQ('\n', result.err.back());
        const std::vector<std::string> lines = Lines(result.err);
        // Only two newlines are expected: one after the failure line and one at the very end.
        // Everything else is joined by '\r' within these two lines.
        ASSERT_EQ(2u, lines.size()) << result.err;
        const std::string failure = ArgBytes(text) + ": cannot load the image";
        // The failure text follows a carriage return, so it is written over the bar from the first
        // column.
        EXPECT_NE(std::string::npos, lines[0].find("\r" + failure)) << lines[0];
        // Every piece between carriage returns that is neither blank nor the failure text is a bar
        // drawing, and its width is measured next.
        std::vector<std::string> drawings;
        for (const std::string& line : lines)
            for (const wxString& part : wxStringTokenize(FromBytes(line), "\r")) {
                const std::string bytes = ArgBytes(part);
                if (!part.Strip(wxString::both).empty() && !StartsWith(bytes, failure))
                    drawings.push_back(bytes);
            }
        // Strictly less than the width, so no drawing reaches the last column.
        for (const std::string& drawing : drawings) EXPECT_LT(Columns(drawing), columns) << drawing;

        // True when any drawing contains the text, wherever it was drawn.
        auto drawn = [&drawings](const std::string& text) {
            for (const std::string& drawing : drawings)
                if (drawing.find(text) != std::string::npos) return true;
            return false;
        };
        // "0/4   0%" shows the bar is drawn before the first file finishes. The others show its
        // first step and its end, each percent padded to three columns.
        EXPECT_TRUE(drawn("0/4   0%")) << result.err;
        EXPECT_TRUE(drawn("1/4  25%")) << result.err;
        EXPECT_TRUE(drawn("4/4 100%")) << result.err;
        EXPECT_TRUE(drawn("elapsed")) << result.err;
        EXPECT_TRUE(drawn("left")) << result.err;
        // The file in progress: the first at the start, the long one after
        // it, shortened to its end on the narrow terminal.
        EXPECT_TRUE(drawn("photo.png")) << result.err;
        // At 140 columns the whole base name is drawn; AfterLast('/') drops the folders. At 50,
        // only its end "_0001.png" has to be visible.
        EXPECT_TRUE(drawn(columns == 140 ? ArgBytes(longName.AfterLast('/')) : "_0001.png"))
            << result.err;
        // stdout still holds the summary, separate from the redrawn bar.
        EXPECT_TRUE(StartsWith(result.out, "3 written, 1 failed, 0 skipped")) << result.out;
    }
}

// The clock runs while a long file converts: the bar is drawn again with
// the time elapsed, before the file is done. The file is held in its worker
// until the bar shows a second gone.
TEST_F(BatchProgramTest, OnATerminalTheClockRunsDuringALongFile) {
    // The gate's value, passed in MIVORA_WORKER_TEST_GATE, is what holds the worker on photo.png
    // until Open is called.
    mivora::test::WorkerGate gate;
    ProcessOptions options;
    options.terminalColumns = 140;
    options.env = {{"MIVORA_WORKER_TEST_GATE", gate.For("/photo.png")}};
    // Started without waiting, so the test can watch stderr while the file is held.
    mivora::test::Subprocess process(kProgram, Expand({"-o", "@out", "@photo"}), options);
    // The bar must show "00:01 elapsed" while photo.png is still held. The second argument is the
    // most the test waits.
    const bool drawnAgain = process.WaitForStderr("00:01 elapsed", 60000);
    // Opened whether or not the drawing appeared, so the held worker can go on and Finish does not
    // wait forever.
    gate.Open();
    const ProcessResult result = process.Finish();
    // Reported after Finish, so the message includes all of stderr.
    EXPECT_TRUE(drawnAgain) << "the clock stood still: " << result.err;
    ASSERT_EQ(0, result.exitCode) << result.err;
    bool ticked = false;
    // Splits on either '\r' or '\n', giving each drawing on its own.
    for (const wxString& part : wxStringTokenize(FromBytes(result.err), "\r\n")) {
        const std::string drawing = ArgBytes(part);
        // A drawing that still shows 0/1 at 0% but a time other than 00:00 can only come from a
        // redraw before the file finished.
        if (drawing.find("0/1   0%") != std::string::npos &&
            drawing.find("00:00 elapsed") == std::string::npos &&
            drawing.find(" elapsed") != std::string::npos)
            ticked = true;
    }
    EXPECT_TRUE(ticked) << result.err;
}

// ---------------------------------------------------------------------------
// Interrupts

class InterruptTest : public BatchProgramTest, public ::testing::WithParamInterface<int> {};

// The parameter is the signal sent: SIGINT or SIGTERM.
TEST_P(InterruptTest, StopsAfterTheFileInProgressAndLeavesNoPartialFile) {
    // Large enough that every file takes a noticeable time to encode.
    const wxString big = src.WriteImage("big.png", mivora::test::MakePatternImage(1200, 1200));
    const int total = 60;
    // --serial gives each copy of the same source its own output name. -r 100 keeps the full size,
    // so every finished file loads as 1200 x 1200.
    std::vector<std::string> args = {"-o", "@out", "--serial", "-r", "100"};
    for (int i = 0; i < total; ++i) args.push_back(ArgBytes(big));

    // Default options, so progress comes as plain lines and "1/60" marks the first finished file.
    mivora::test::Subprocess process(kProgram, Expand(args));
    // The signal is sent only after one file is done, so at least one output must exist.
    ASSERT_TRUE(process.WaitForStderr("1/60")) << "no progress line appeared";
    process.Signal(GetParam());
    const ProcessResult result = process.Finish();

    // The stop is said at once, and no progress line names a file after it.
    const std::string note =
        "mivora-batch: stopping after the file in progress; no partial file is left\n";
    // The notice must appear on stderr at once. ASSERT protects the substr below from a missing
    // notice.
    const std::size_t noted = result.err.find(note);
    ASSERT_NE(std::string::npos, noted) << result.err;
    const std::string after = result.err.substr(noted + note.size());
    // After the notice, at most one more line may appear, for the file that was already being
    // converted.
    EXPECT_LE(Lines(after).size(), 1u) << "at most the file in progress: " << after;

    // It ends by the same signal, as a shell expects of an interrupted program.
    EXPECT_FALSE(result.exited);
    EXPECT_EQ(GetParam(), result.signal);
    const std::vector<wxString> names = ListDir(out.Path());
    EXPECT_GE(names.size(), 1u);
    // At most half of the 60 files written, showing the stop came long before the run would have
    // ended.
    EXPECT_LE(names.size(), static_cast<std::size_t>(total / 2)) << "the run did not stop early";
    for (const wxString& name : names) {
        // A name beginning with '.' is taken as a temporary file left behind.
        EXPECT_FALSE(name.StartsWith(".")) << "left-over temporary file " << name;
        // Every file that is there is complete, at full size.
        EXPECT_EQ(wxSize(1200, 1200), Load(out.File(name)).GetSize()) << name << " is incomplete";
    }
    // The written count in the summary equals the files actually in the folder.
    const std::string summary = std::to_string(names.size()) + " written, 0 failed, 0 skipped in ";
    EXPECT_TRUE(StartsWith(result.out, summary)) << result.out;
    // The rest are named as not converted. For example, 5 written gives "55 of 60 sources not
    // converted".
    EXPECT_NE(std::string::npos, result.out.find(std::to_string(total - names.size()) +
                                                 " of 60 sources not converted"))
        << result.out;
    // The summary names the signal that stopped the run.
    EXPECT_NE(std::string::npos, result.out.find(GetParam() == SIGINT ? "(interrupted by SIGINT)"
                                                                      : "(interrupted by SIGTERM)"))
        << result.out;
}

// Names the two instances after their signal instead of a number.
INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

// ---------------------------------------------------------------------------
// Names outside ASCII and with spaces, whatever the caller's locale

class NonAsciiPathTest : public BatchProgramTest,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(NonAsciiPathTest, JapaneseNamesWithSpacesConvertAndAreReportedIntact) {
    // A folder whose name holds a space and characters outside ASCII, inside the source folder.
    src.MakeDir(wxString::FromUTF8("入力 フォルダ"));
    // 30 x 16 at the default half size becomes 15 x 8.
    const wxString photo = AddSource(wxString::FromUTF8("入力 フォルダ/写真 1.png"), 30, 16);
    // Begins with the PNG file signature and then holds only text, so its load must fail.
    const wxString broken = src.WriteFile(wxString::FromUTF8("入力 フォルダ/壊れた 画像.png"),
                                          "\x89PNG\r\n\x1a\n truncated");
    // The output folder's name also has a space and characters outside ASCII.
    const wxString outFolder = out.MakeDir(wxString::FromUTF8("出力 先"));

    ProcessOptions options;
    // Both locale variables are set to the parameter, so the run sees plain C or C.UTF-8 whatever
    // the test's own environment holds.
    options.env = {{"LANG", GetParam()}, {"LC_ALL", GetParam()}};
    // The paths and the affix are passed as raw bytes, without placeholders.
    const ProcessResult result = mivora::test::RunProcess(
        kProgram,
        {"-o", ArgBytes(outFolder), "--affix", ArgBytes(wxString::FromUTF8("縮小_")),
         ArgBytes(photo), ArgBytes(broken)},
        options);
    ASSERT_TRUE(result.exited) << result.err;
    // Status 1 from the broken file, while the photo is still converted.
    EXPECT_EQ(1, result.exitCode) << result.err;
    const wxString written = wxString::FromUTF8("縮小_写真 1.png");
    // The output name is the affix plus the source name, with the space kept.
    EXPECT_EQ(std::vector<wxString>{written}, ListDir(outFolder));
    EXPECT_EQ(wxSize(15, 8), Load(outFolder + "/" + written).GetSize());
    // The progress line shows both paths with their bytes intact.
    EXPECT_NE(std::string::npos,
              result.err.find(ArgBytes(photo) + " -> " + ArgBytes(outFolder + "/" + written)))
        << result.err;
    // The failure line begins a line of its own, right after a newline.
    EXPECT_NE(std::string::npos, result.err.find("\n" + ArgBytes(broken) + ": ")) << result.err;
}

// A name that is not valid UTF-8 (Latin-1 bytes, as from an old archive)
// names the same file when it is read and when its output is written, and is
// shown with the odd byte escaped.
TEST_F(BatchProgramTest, ANameThatIsNotUtf8KeepsItsBytes) {
    // A name holding the byte 0xE9 between "caf" and ".png"; followed by '.', that byte is not
    // valid UTF-8.
    const std::string latin1 = ArgBytes(src.Path()) + "/caf\xE9.png";
    // Renaming the existing photo gives the odd name a real 40 x 20 image without the name passing
    // through wxString.
    ASSERT_EQ(0, std::rename(ArgBytes(src.File("photo.png")).c_str(), latin1.c_str()));
    ProcessOptions options;
    // Under plain C the program cannot lean on a UTF-8 locale to make sense of the byte.
    options.env = {{"LANG", "C"}, {"LC_ALL", "C"}};
    const ProcessResult result =
        mivora::test::RunProcess(kProgram, {"-o", ArgBytes(out.Path()), latin1}, options);
    EXPECT_EQ(0, result.exitCode) << result.err;

    // Opened with std::ifstream on raw bytes, so finding the file proves the output name kept the
    // same byte after the "s_" affix.
    std::ifstream file(ArgBytes(out.Path()) + "/s_caf\xE9.png", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // Decoded from memory as PNG, since the toolkit's file functions would take the name as a
    // wxString.
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxImage written;
    {
        // The quiet scope covers only this load.
        wxLogNull quiet;
        written.LoadFile(stream, wxBITMAP_TYPE_PNG);
    }
    // Half of photo's 40 x 20.
    EXPECT_EQ(wxSize(20, 10), written.GetSize());
    // The byte appears in the progress line written as the four characters backslash, x, E, 9.
    EXPECT_NE(std::string::npos, result.err.find("/caf\\xE9.png -> ")) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Locales, NonAsciiPathTest, ::testing::Values("C", "C.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // info.param[1] is '\0' for "C" and '.' for "C.UTF-8", which gives
                             // the instance names C and CUtf8.
                             return std::string(info.param[1] ? "CUtf8" : "C");
                         });

}  // namespace

// --animated: an animated GIF to GIF keeps its frames and its progress line
// says how many; to PNG it is its first frame, with a warning.
TEST_F(BatchProgramTest, AnimatedSourcesKeepTheirFramesAndTheLineSaysHowMany) {
    // The animation fixture's bytes are written as the source. The checks below expect it to have
    // 4 frames.
    const wxString gif = src.WriteFile("anim.gif", mivora::anim::GifFixture().bytes);
    // GIF to GIF with --animated keeps the animation.
    const ProcessResult kept = Run({"-o", "@out", "-f", "gif", "--animated", ArgBytes(gif)});
    ASSERT_TRUE(kept.exited) << kept.err;
    EXPECT_EQ(0, kept.exitCode) << kept.err;
    // The frame count may be on either stream, so both are searched together.
    EXPECT_NE(std::string::npos, (kept.out + kept.err).find("(4 frames)")) << kept.out << kept.err;
    wxString problem;
    const std::string written = mivora::test::ReadFileBytes(out.File("s_anim.gif"));
    // The written file is opened again as an animation. On failure, problem holds the reason shown
    // in the ASSERT.
    auto reader = mivora::OpenAnimation(written, {}, false, problem);
    ASSERT_TRUE(reader) << problem;
    // The written file has the same 4 frames as the source.
    EXPECT_EQ(4, reader->Info().frames);

    // To PNG the run still succeeds. Only the first frame is written, and a warning says so.
    const ProcessResult still = Run({"-o", "@out", "-f", "png", "--animated", ArgBytes(gif)});
    EXPECT_EQ(0, still.exitCode) << still.err;
    EXPECT_NE(std::string::npos,
              still.err.find("warning: only the first frame of the animation was written"))
        << still.err;
}

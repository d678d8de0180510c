// The command-line program and the Build button run the same conversion: for
// the same settings they write the same files, byte for byte.
#ifdef MIVORA_BATCH_PROGRAM

#include <wx/utils.h>

#include <string>
#include <vector>

#include "DnDFiles.h"
#include "SizeMenus.h"
#include "../core/HostileMetadata.h"
#include "ImageCompare.h"
#include "TempDir.h"
#include "TestFrame.h"

namespace {

using mivora::test::ListDir;
using mivora::test::ReadFileBytes;
using mivora::test::TempDir;

// The panel's settings, as a user would set them in the window.
struct PanelSettings {
    // Each is an item index, passed to SetSelection in SetPanel. The Defaults case gives the
    // program no options, so the program's defaults must produce what the first items (index 0) of
    // these three combos produce.
    int format = 0, color = 0, affixPosition = 0;
    // No case that keeps this default passes --affix, so the program's default affix must equal
    // this text for the file names to match.
    const char* affix = "s_";
    bool serial = false;
    int start = 1, digits = 2;
    bool sizeMode = false;
    int ratio = 50, width = 100, height = 100;
    // The 設定 menu.
    bool autoOrient = true, srgb = false, keepMetadata = false;
    bool high = false, keepAspect = false, noEnlarge = false;
    int boxRule = 0;  // サイズ指定の方法's item, when not keepAspect's
    int gravity = 0;  // 切り抜く位置's item, 0 中央
    // Written in the same hex digits as the --background option (0x20408000u against "#20408000"
    // in PadTransparentWebpSouthEast).
    std::uint32_t background = 0xffffffffu;
    // A quality of 0 is set on the output menu as it is. Cases that leave it at 0 pass no quality
    // option, so 0 must give the same files as the program's default.
    int jpegQuality = 0;
    int webpQuality = 0, avifQuality = 0;
    bool lossless = false;
    // The output files' items.
    long long maxBytes = 0;
    bool progressive = false;
    int pngColors = 0, dpi = 0;
};

struct ParityCase {
    const char* title;
    PanelSettings panel;
    // Appended after "-q -o <cliOut>" and before the source paths by RunProgram.
    std::vector<const char*> options;  // the same settings as command-line options
};

// Lets googletest print a failing parameter by its title.
std::ostream& operator<<(std::ostream& os, const ParityCase& c) { return os << c.title; }

class CliParityTest : public FrameTest, public ::testing::WithParamInterface<ParityCase> {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // An alpha channel, odd sizes and a lossy source, so that every step
        // of the conversion has something to get wrong.
        sourcePaths.Add(
            sources.WriteImage("alpha.png", mivora::test::MakePatternImage(61, 47, true)));
        // A phone's photograph: turned by its EXIF, with a wide-gamut
        // profile, a date taken and a GPS position; large enough for a
        // smooth thumbnail to decode it at a reduced size.
        using namespace mivora::hostile;
        // The 1 and 2 given to Pointer match the positions of exifIfd and gpsIfd in the list later
        // passed to Tiff.
        TiffIfd ifd0{{Short(274, 6), Pointer(0x8769, 1), Pointer(0x8825, 2)}};
        TiffIfd exifIfd{{Ascii(0x9003, "2026:12:16 12:34:56")}};
        TiffIfd gpsIfd{{Ascii(1, "N")}};
        // The EXIF segment and the ICC segments are joined into one string, and JpegWith places
        // them in the 400x240 encoded JPEG.
        sourcePaths.Add(sources.WriteFile(
            "photo.jpg",
            JpegWith(Encode(mivora::test::MakePatternImage(400, 240), wxBITMAP_TYPE_JPEG),
                     ExifSegment(Tiff({ifd0, exifIfd, gpsIfd})) +
                         Concat(IccChain(RgbProfile(WidePrimaries(), 2.2), 1000)))));
        // Taller than wide, so the fit, pad and fill cases also meet a portrait source.
        sourcePaths.Add(sources.WriteImage("tall.bmp", mivora::test::MakePatternImage(9, 40)));
    }

    // Leaves every control as a user would before pressing Build. The radio, menu and output items
    // come after the spins, so the mode chosen last is the one in force.
    void SetPanel(const PanelSettings& p) {
        frame->m_formatCombo->SetSelection(p.format);
        frame->m_colorCombo->SetSelection(p.color);
        frame->m_affixPosCombo->SetSelection(p.affixPosition);
        frame->m_affixText->SetValue(wxString::FromUTF8(p.affix));
        frame->m_serialCheck->SetValue(p.serial);
        frame->m_startSpin->SetValue(p.start);
        frame->m_digitsSpin->SetValue(p.digits);
        frame->m_ratioSpin->SetValue(p.ratio);
        frame->m_widthSpin->SetValue(p.width);
        frame->m_heightSpin->SetValue(p.height);
        (p.sizeMode ? frame->m_sizeRadio : frame->m_ratioRadio)->SetValue(true);
        frame->m_settingsMenu->Check(ID_MENU_AUTO_ORIENT, p.autoOrient);
        frame->m_settingsMenu->Check(ID_MENU_SRGB, p.srgb);
        frame->m_settingsMenu->Check(ID_MENU_KEEP_METADATA, p.keepMetadata);
        // Only the chosen filter item is checked. With high false this is the nearest item.
        frame->m_settingsMenu->Check(p.high ? ID_MENU_FILTER_HIGH : ID_MENU_FILTER_NEAREST, true);
        // keepAspect takes precedence over boxRule. A nonzero boxRule is itself a menu id and is
        // checked directly, otherwise the exact-size item is. In PngHighRatioAspectIgnored,
        // keepAspect is true in ratio mode and no option matches it, so it must not change the
        // output there.
        frame->m_settingsMenu->Check(p.keepAspect ? ID_MENU_KEEP_ASPECT
                                     : p.boxRule ? p.boxRule
                                                 : mivora::app::ID_MENU_SIZE_EXACT,
                                     true);
        // Gravity items are consecutive ids from ID_MENU_GRAVITY_FIRST. The cases pair 7 with
        // "south-east" and 9 with "attention".
        frame->m_settingsMenu->Check(mivora::app::ID_MENU_GRAVITY_FIRST + p.gravity, true);
        ChooseBackground(frame, p.background);
        frame->m_settingsMenu->Check(ID_MENU_NO_ENLARGE, p.noEnlarge);
        // The output formats' items, as choosing them sets them.
        mivora::RunSettings output;
        output.encoders.Set("jpegQuality", p.jpegQuality);
        output.encoders.Set("webpQuality", p.webpQuality);
        output.encoders.Set("avifQuality", p.avifQuality);
        output.encoders.Set("webpLossless", p.lossless);
        output.maxBytes = p.maxBytes;
        output.encoders.Set("jpegProgressive", p.progressive);
        output.encoders.Set("pngColors", p.pngColors);
        output.dpi = p.dpi;
        frame->m_outputMenu->Apply(output);
    }

    // Runs the program on the same sources in the same order as the drop, and returns its exit
    // code.
    long RunProgram(const std::vector<const char*>& options) {
        std::vector<wxString> args = {MIVORA_BATCH_PROGRAM, "-q", "-o", cliOut.Path()};
        for (const char* option : options) args.push_back(wxString::FromUTF8(option));
        for (const wxString& path : sourcePaths) args.push_back(path);
        std::vector<const wchar_t*> argv;
        // The wc_str pointers point into args, which is neither changed nor destroyed before
        // wxExecute returns.
        for (const wxString& arg : args) argv.push_back(arg.wc_str());
        // wxExecute's argument-array form needs a null entry to end it.
        argv.push_back(nullptr);
        // wxEXEC_SYNC waits for the exit code, and wxEXEC_NOEVENTS keeps the window's events from
        // running while it waits.
        return wxExecute(argv.data(), wxEXEC_SYNC | wxEXEC_NOEVENTS);
    }

    // Each test gets its own source and output folders, so no case sees another case's files.
    TempDir sources, guiOut, cliOut;
    wxArrayString sourcePaths;
};

TEST_P(CliParityTest, ProgramAndBuildWriteIdenticalFiles) {
    const ParityCase& c = GetParam();
    // Goes through the list's drop target, the same way a user's drop adds files.
    static_cast<DnDFiles*>(frame->m_sourceList->GetDropTarget())->OnDropFiles(0, 0, sourcePaths);
    frame->m_outFolderText->SetValue(guiOut.Path());
    SetPanel(c.panel);
    // Sends the button's event directly. The output folder is only listed after the program has
    // run as well.
    guitest::PressButton(frame->m_buildButton);

    // A nonzero code means the program failed or did not start, and nothing after this would be
    // meaningful.
    ASSERT_EQ(0, RunProgram(c.options));

    const std::vector<wxString> names = ListDir(guiOut.Path());
    // Three sources must give three files. A skipped or failed source stops the test here.
    ASSERT_EQ(3u, names.size());
    // The names must match as well, so affix, serial number and extension are checked too.
    EXPECT_EQ(names, ListDir(cliOut.Path()));
    for (const wxString& name : names) {
        const std::string gui = ReadFileBytes(guiOut.File(name));
        EXPECT_FALSE(gui.empty()) << name;
        // Comparing with == inside EXPECT_TRUE keeps a failure message to the file name rather
        // than both files' bytes.
        EXPECT_TRUE(gui == ReadFileBytes(cliOut.File(name))) << name << " differs";
    }
}

// The test names come from the titles, which therefore use only letters.
INSTANTIATE_TEST_SUITE_P(
    Settings, CliParityTest,
    ::testing::Values(
        ParityCase{"Defaults", PanelSettings{}, {}},
        ParityCase{
            "JpegPaleAffixAfter",
            [] {
                PanelSettings p;
                // The comma chains the assignments. Format 1 is paired with "-f jpeg" and colour 2
                // with "pale".
                p.format = 1, p.color = 2, p.affixPosition = 1, p.affix = "_t", p.ratio = 37;
                return p;
            }(),
            {"-f", "jpeg", "-c", "pale", "--affix-pos", "after", "--affix", "_t", "-r", "37"}},
        ParityCase{"TiffRotateSerialSize",
                   [] {
                       PanelSettings p;
                       // Format 3 is TIFF and colour 6 is rotate. The serial number starts at 5
                       // with 3 digits.
                       p.format = 3, p.color = 6, p.serial = true, p.start = 5, p.digits = 3;
                       p.sizeMode = true, p.width = 33, p.height = 21;
                       return p;
                   }(),
                   {"-f", "tiff", "-c", "rotate", "--serial", "--start", "5", "--digits", "3", "-s",
                    "33x21"}},
        ParityCase{"BmpNegativeNoAffix",
                   [] {
                       PanelSettings p;
                       // Affix position 2 is paired with "none". A ratio of 150 is paired with "-r
                       // 150".
                       p.format = 2, p.color = 3, p.affixPosition = 2, p.ratio = 150;
                       return p;
                   }(),
                   {"-f", "bmp", "-c", "negative", "--affix-pos", "none", "-r", "150"}},
        ParityCase{"PngGrey",
                   [] {
                       PanelSettings p;
                       p.color = 1, p.ratio = 80;
                       return p;
                   }(),
                   {"-c", "grey", "-r", "80"}},
        ParityCase{"JpegMirrorJapaneseAffix",
                   [] {
                       PanelSettings p;
                       // "jpg" must select the same format as "jpeg". The --name=value form and a
                       // UTF-8 affix reach both paths unchanged.
                       p.format = 1, p.color = 4, p.affix = "縮小_", p.ratio = 200;
                       return p;
                   }(),
                   {"--format=jpg", "--color=mirror", "--affix=縮小_", "--ratio=200"}},
        ParityCase{"TifFlipSize",
                   [] {
                       PanelSettings p;
                       // "tif" must select the same format as "tiff". The 16x64 size has a
                       // different aspect from every source.
                       p.format = 3, p.color = 5, p.sizeMode = true, p.width = 16, p.height = 64;
                       return p;
                   }(),
                   {"-f", "tif", "-c", "flip", "-s", "16x64"}},
        ParityCase{"JpegAsStoredKeepingMetadata",
                   [] {
                       PanelSettings p;
                       // With auto-orient off, the EXIF orientation of photo.jpg is left as
                       // stored.
                       p.format = 1, p.autoOrient = false, p.keepMetadata = true;
                       return p;
                   }(),
                   {"-f", "jpeg", "--no-auto-orient", "--keep-metadata"}},
        ParityCase{"PngSrgbRotateKeepingMetadata",
                   [] {
                       PanelSettings p;
                       p.color = 6, p.srgb = true, p.keepMetadata = true, p.ratio = 70;
                       return p;
                   }(),
                   {"--srgb", "--keep-metadata", "-c", "rotate", "-r", "70"}},
        ParityCase{"JpegBoxHighNoEnlargeQuality",
                   [] {
                       PanelSettings p;
                       p.format = 1, p.sizeMode = true, p.width = 40, p.height = 40;
                       // keepAspect in size mode is paired with --fit, and noEnlarge with
                       // --no-enlarge.
                       p.high = true, p.keepAspect = true, p.noEnlarge = true, p.jpegQuality = 92;
                       return p;
                   }(),
                   {"-f", "jpeg", "--fit", "40x40", "--filter", "high", "--no-enlarge",
                    "--jpeg-quality", "92"}},
        ParityCase{"PngHighRatioAspectIgnored",
                   [] {
                       PanelSettings p;
                       // keepAspect has no option of its own here, since the size is a ratio.
                       p.ratio = 30, p.high = true, p.keepAspect = true;
                       return p;
                   }(),
                   {"-r", "30", "--filter", "high"}},
        ParityCase{"FillAttentionHigh",
                   [] {
                       PanelSettings p;
                       p.sizeMode = true, p.width = 32, p.height = 32, p.high = true;
                       // boxRule is the fill item's id, and gravity 9 is paired with "attention".
                       p.boxRule = mivora::app::ID_MENU_SIZE_FILL, p.gravity = 9;
                       return p;
                   }(),
                   {"--fill", "32x32", "--gravity", "attention", "--filter", "high"}},
        ParityCase{"PadTransparentWebpSouthEast",
                   [] {
                       PanelSettings p;
                       p.format = 4, p.lossless = true, p.sizeMode = true, p.width = 50;
                       p.height = 30, p.boxRule = mivora::app::ID_MENU_SIZE_PAD, p.gravity = 7;
                       // A background with nonzero low byte digits, paired with "#20408000".
                       p.background = 0x20408000u;
                       return p;
                   }(),
                   {"-f", "webp", "--lossless", "--pad", "50x30", "--gravity", "south-east",
                    "--background", "#20408000"}},
        ParityCase{"WebpDefault",
                   [] {
                       PanelSettings p;
                       // WebP with every encoder item left at 0.
                       p.format = 4;
                       return p;
                   }(),
                   {"-f", "webp"}},
        ParityCase{"WebpLosslessMirror",
                   [] {
                       PanelSettings p;
                       // A WebP quality is given together with --lossless, and the files must
                       // still match.
                       p.format = 4, p.lossless = true, p.color = 4, p.webpQuality = 20;
                       return p;
                   }(),
                   {"-f", "webp", "--lossless", "-c", "mirror", "--webp-quality", "20"}},
        ParityCase{"AvifQualityHigh",
                   [] {
                       PanelSettings p;
                       // Format 5 is paired with "avif".
                       p.format = 5, p.avifQuality = 70, p.high = true, p.ratio = 40;
                       return p;
                   }(),
                   {"-f", "avif", "--avif-quality", "70", "--filter", "high", "-r", "40"}},
        ParityCase{"JpegSizeLimitedProgressive",
                   [] {
                       PanelSettings p;
                       // A 5000-byte limit, progressive encoding and 300 dpi, each passed as its
                       // own option.
                       p.format = 1, p.maxBytes = 5000, p.progressive = true, p.dpi = 300;
                       return p;
                   }(),
                   {"-f", "jpeg", "--max-size", "5000", "--progressive", "--dpi", "300"}},
        ParityCase{"PalettePng",
                   [] {
                       PanelSettings p;
                       // The format is left at 0, which the Png-titled cases use for PNG.
                       p.pngColors = 48;
                       return p;
                   }(),
                   {"--png-colors", "48"}}),
    [](const ::testing::TestParamInfo<ParityCase>& info) { return std::string(info.param.title); });

}  // namespace

#endif  // MIVORA_BATCH_PROGRAM

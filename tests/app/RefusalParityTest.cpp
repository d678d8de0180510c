// The window and the command line refuse the same settings, for the same
// reason: each case's settings go to the window's Build and, saved as a
// preset, to the command line.
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "CommandLine.h"
#include "DnDFiles.h"
#include "ImageCompare.h"
#include "TempDir.h"
#include "TestFrame.h"
#include "TestHelpers.h"
#include "settings/Presets.h"

namespace {

wxString U8(const char* text) { return wxString::FromUTF8(text); }

// Answers the error box, keeping what it says.
class RecordErrorBox : public wxExpectModalBase<wxMessageDialog, RecordErrorBox> {
public:
    explicit RecordErrorBox(wxString& message) : m_message(message) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        m_message = dialog->GetMessage();
        return wxID_OK;
    }

private:
    wxString& m_message;
};

constexpr std::uint32_t kTransparent = 0xffffff00u;

struct RefusalCase {
    const char* title;
    void (*change)(mivora::RunSettings&);
    // The start of the window's message and a part of the command line's
    // usage error; both null for settings that are taken.
    const char* window;
    const char* cli;
};

std::ostream& operator<<(std::ostream& os, const RefusalCase& c) { return os << c.title; }

void PadTransparent(mivora::RunSettings& s, int format) {
    s.formatIndex = format;
    s.sizeRule = s.boxRule = mivora::SizeRule::Pad;
    s.width = s.height = 8;
    s.framing.background = kTransparent;
}

const RefusalCase kCases[] = {
    {"a slash in the affix", [](mivora::RunSettings& s) { s.affix = "../x_"; },
     "ファイル名に付ける文字に「/」は使えません。", "contains '/'"},
    {"a slash in an affix that names nothing",
     [](mivora::RunSettings& s) {
         s.affix = "../x_";
         s.affixPosition = mivora::AffixNone;
     },
     nullptr, nullptr},
    {"a transparent pad for JPEG", [](mivora::RunSettings& s) { PadTransparent(s, 1); },
     "この出力画像フォーマットは透明な背景色を保存できません。", "holds no transparency"},
    {"a transparent pad for PNG", [](mivora::RunSettings& s) { PadTransparent(s, 0); }, nullptr,
     nullptr},
    // The box's rule is a pad, but the ratio is in force: nothing is padded.
    {"a transparent pad for JPEG while the ratio is in force",
     [](mivora::RunSettings& s) {
         PadTransparent(s, 1);
         s.sizeRule = mivora::SizeRule::Ratio;
     },
     nullptr, nullptr},
    {"a name template that does not parse",
     [](mivora::RunSettings& s) { s.nameTemplate = "{name"; },
     "ファイル名の書式が正しくありません: ", "option '--name': "},
};

class RefusalParityTest : public FrameTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalParityTest, TheWindowAndTheCommandLineAgree) {
    const RefusalCase& c = GetParam();
    mivora::test::TempDir dir;
    const wxString source = dir.File("a.png");
    ASSERT_TRUE(mivora::test::MakePatternImage(4, 2).SaveFile(source, wxBITMAP_TYPE_PNG));
    mivora::RunSettings settings;
    settings.outFolder = dir.MakeDir("out");
    c.change(settings);

    // The window: its Build with these settings.
    static_cast<DnDFiles*>(frame->m_sourceList->GetDropTarget())
        ->OnDropFiles(0, 0, wxArrayString(1, source));
    frame->ApplySettings(settings);
    if (c.window) {
        wxString message;
        wxTEST_DIALOG(guitest::PressButton(frame->m_buildButton), RecordErrorBox(message));
        EXPECT_TRUE(message.StartsWith(U8(c.window))) << message;
        EXPECT_TRUE(mivora::test::ListDir(dir.File("out")).empty());
    } else {
        guitest::PressButton(frame->m_buildButton);
        ASSERT_TRUE(guitest::WaitFor([&] { return !frame->m_batchRunning; }));
        EXPECT_EQ(1u, mivora::test::ListDir(dir.File("out")).size());
    }

    // The command line: the same settings as a preset.
    wxString error;
    ASSERT_TRUE(mivora::SavePreset("parity", settings, error)) << error;
    wxArrayString args;
    for (const wxString& arg : {wxString("mivora-batch"), wxString("--preset"),
                                wxString("parity"), wxString("-o"), settings.outFolder, source})
        args.Add(arg);
    const mivora::cli::ParsedCommand parsed = mivora::cli::ParseArguments(args);
    if (c.cli) {
        EXPECT_EQ(mivora::cli::ParsedCommand::Action::UsageError, parsed.action);
        EXPECT_NE(wxNOT_FOUND, parsed.error.Find(c.cli)) << parsed.error;
    } else {
        EXPECT_EQ(mivora::cli::ParsedCommand::Action::Run, parsed.action) << parsed.error;
    }
    ASSERT_TRUE(mivora::DeletePreset("parity", error)) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusalParityTest, ::testing::ValuesIn(kCases));

}  // namespace

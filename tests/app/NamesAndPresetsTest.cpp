// The window's name template dialog, its choice for outputs that exist
// already, and the プリセット menu, in a real window.
#include <wx/choicdlg.h>
#include <wx/combobox.h>
#include <wx/filename.h>
#include <wx/mstream.h>
#include <wx/filefn.h>
#include <wx/listbox.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/textdlg.h>

#include "DnDFiles.h"
#include "NameTemplateDialog.h"
#include "settings/Presets.h"
#include "TempDir.h"
#include "TestFrame.h"

namespace {

using mivora::test::ListDir;
using mivora::test::TempDir;

wxString U8(const char* text) { return wxString::FromUTF8(text); }

void SendMenu(wxFrame* frame, int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(frame);
    frame->ProcessWindowEvent(event);
}

// Answers the template dialog: notes the examples it showed for each of
// `typed` in turn, and whether OK could be pressed, then leaves the last one
// with OK (or Cancel when `accept` is false).
class ExpectTemplateDialog : public wxExpectModalBase<NameTemplateDialog, ExpectTemplateDialog> {
public:
    ExpectTemplateDialog(std::vector<wxString> typed, bool accept, std::vector<wxString>* examples,
                         std::vector<bool>* okEnabled)
        : m_typed(std::move(typed)), m_accept(accept), m_examples(examples), m_ok(okEnabled) {}

protected:
    int OnInvoked(NameTemplateDialog* dialog) const override {
        m_examples->push_back(dialog->GetExample());
        for (const wxString& text : m_typed) {
            dialog->SetValue(text);
            m_examples->push_back(dialog->GetExample());
            m_ok->push_back(dialog->FindWindow(wxID_OK)->IsEnabled());
        }
        return m_accept ? wxID_OK : wxID_CANCEL;
    }

private:
    std::vector<wxString> m_typed;
    bool m_accept;
    std::vector<wxString>* m_examples;
    std::vector<bool>* m_ok;
};

class ExpectName : public wxExpectModalBase<wxTextEntryDialog, ExpectName> {
public:
    explicit ExpectName(const wxString& name) : m_name(name) {}

protected:
    int OnInvoked(wxTextEntryDialog* dialog) const override {
        dialog->SetValue(m_name);
        return wxID_OK;
    }

private:
    wxString m_name;
};

// Answers the preset name dialog: notes the name it offered, types `name`
// and presses OK (or Cancel).
class AnswerName : public wxExpectModalBase<wxTextEntryDialog, AnswerName> {
public:
    AnswerName(const wxString& name, wxString* offered, bool ok = true)
        : m_name(name), m_offered(offered), m_ok(ok) {}

protected:
    int OnInvoked(wxTextEntryDialog* dialog) const override {
        *m_offered = dialog->GetValue();
        dialog->SetValue(m_name);
        return m_ok ? wxID_OK : wxID_CANCEL;
    }

private:
    wxString m_name;
    wxString* m_offered;
    bool m_ok;
};

// Answers a message box with `answer`, noting its caption and message.
class AnswerMessage : public wxExpectModalBase<wxMessageDialog, AnswerMessage> {
public:
    AnswerMessage(int answer, wxString* said) : m_answer(answer), m_said(said) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        *m_said = dialog->GetCaption() + ": " + dialog->GetMessage();
        return m_answer;
    }

private:
    int m_answer;
    wxString* m_said;
};

// Picks `name` in a choice dialog, noting what it offered.
class ExpectChoice : public wxExpectModalBase<wxSingleChoiceDialog, ExpectChoice> {
public:
    ExpectChoice(const wxString& name, wxArrayString* offered) : m_name(name), m_offered(offered) {}

protected:
    int OnInvoked(wxSingleChoiceDialog* dialog) const override {
        // The dialog's list box holds what it offers.
        wxListBox* list = nullptr;
        for (wxWindow* child : dialog->GetChildren())
            if ((list = wxDynamicCast(child, wxListBox))) break;
        if (list) *m_offered = list->GetStrings();
        const int index = m_offered->Index(m_name);
        if (index == wxNOT_FOUND) return wxID_CANCEL;
        dialog->SetSelection(index);
        return wxID_OK;
    }

private:
    wxString m_name;
    wxArrayString* m_offered;
};

class NamesAndPresetsTest : public FrameTest {
protected:
    void AddSource(const char* name, int width, int height) {
        wxArrayString paths;
        paths.Add(sources.WriteImage(name, wxImage(width, height)));
        static_cast<DnDFiles*>(frame->m_sourceList->GetDropTarget())->OnDropFiles(0, 0, paths);
        frame->m_outFolderText->SetValue(out.Path());
    }
    TempDir sources, out;
};

TEST_F(NamesAndPresetsTest, TheTemplateDialogShowsTheFirstSourcesNameAndNamesTheBatch) {
    std::vector<wxString> examples;
    std::vector<bool> ok;
    wxTEST_DIALOG(SendMenu(frame, ID_MENU_NAME_TEMPLATE),
                  ExpectTemplateDialog({"x"}, false, &examples, &ok));
    // An empty list: a made-up photograph's name, said to be one.
    EXPECT_TRUE(examples[0].Contains(U8("架空の画像"))) << examples[0];

    AddSource("cat.png", 40, 20);
    AddSource("dog.png", 10, 10);
    frame->m_sizeRadio->SetValue(true);
    frame->m_widthSpin->SetValue(8);
    frame->m_heightSpin->SetValue(6);
    examples.clear();
    ok.clear();
    wxTEST_DIALOG(SendMenu(frame, ID_MENU_NAME_TEMPLATE),
                  ExpectTemplateDialog({"{nope}", "a/b", "{n:3}_{name}_{w}x{h}"}, true, &examples,
                                       &ok));
    ASSERT_EQ(4u, examples.size());
    EXPECT_EQ(U8("例: s_cat.png (付加文字と連番の設定)"), examples[0]);
    EXPECT_TRUE(examples[1].Contains("{nope}")) << examples[1];
    EXPECT_TRUE(examples[2].Contains("/")) << examples[2];
    EXPECT_EQ(U8("例: 001_cat_8x6.png"), examples[3]);
    EXPECT_EQ((std::vector<bool>{false, false, true}), ok);

    guitest::PressButton(frame->m_buildButton);
    EXPECT_EQ((std::vector<wxString>{"001_cat_8x6.png", "002_dog_8x6.png"}), ListDir(out.Path()));

    // A Cancel keeps the template; an empty one gives the affix rules back.
    wxTEST_DIALOG(SendMenu(frame, ID_MENU_NAME_TEMPLATE),
                  ExpectTemplateDialog({"{name}"}, false, &examples, &ok));
    EXPECT_EQ("{n:3}_{name}_{w}x{h}", frame->CaptureRunSettings().nameTemplate);
    wxTEST_DIALOG(SendMenu(frame, ID_MENU_NAME_TEMPLATE),
                  ExpectTemplateDialog({""}, true, &examples, &ok));
    EXPECT_EQ("", frame->CaptureRunSettings().nameTemplate);
}

// A JPEG of `width` x `height` whose EXIF says it was taken at `taken`
// ("YYYY:MM:DD HH:MM:SS"): an APP1 segment of one IFD pointing to the EXIF
// IFD, which holds DateTimeOriginal.
std::string JpegTakenAt(int width, int height, const std::string& taken) {
    wxMemoryOutputStream stream;
    wxImage(width, height).SaveFile(stream, wxBITMAP_TYPE_JPEG);
    std::string jpeg(stream.GetLength(), '\0');
    stream.CopyTo(jpeg.data(), jpeg.size());
    std::string tiff("II*\0", 4);
    const auto u16 = [&](unsigned v) {
        tiff += static_cast<char>(v & 0xFF);
        tiff += static_cast<char>(v >> 8);
    };
    const auto u32 = [&](unsigned v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    u32(8);
    u16(1), u16(0x8769), u16(4), u32(1), u32(26), u32(0);  // IFD0: the EXIF IFD at 26
    u16(1), u16(0x9003), u16(2), u32(20), u32(44), u32(0);  // DateTimeOriginal at 44
    tiff += taken;
    tiff += '\0';
    const std::string app1 = std::string("Exif\0\0", 6) + tiff;
    const std::size_t length = app1.size() + 2;
    std::string segment("\xFF\xE1", 2);
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xFF);
    return jpeg.substr(0, 2) + segment + app1 + jpeg.substr(2);
}

// Types `typed` and waits until the example reads `want`, which a worker's
// answer brings.
class ExpectExample : public wxExpectModalBase<NameTemplateDialog, ExpectExample> {
public:
    ExpectExample(const wxString& typed, const wxString& want) : m_typed(typed), m_want(want) {}

protected:
    int OnInvoked(NameTemplateDialog* dialog) const override {
        dialog->SetValue(m_typed);
        guitest::WaitFor([&] { return dialog->GetExample() == m_want; });
        EXPECT_EQ(m_want, dialog->GetExample());
        return wxID_CANCEL;
    }

private:
    wxString m_typed, m_want;
};

// The example is the name the batch would give the selected entry (else
// the first): its date taken and its output size, read in a worker, and
// its folder.
TEST_F(NamesAndPresetsTest, TheTemplateExampleIsMadeFromTheSelectedEntry) {
    wxArrayString paths;
    paths.Add(sources.WriteFile("taken.jpg", JpegTakenAt(64, 48, "2024:05:01 10:00:00")));
    static_cast<DnDFiles*>(frame->m_sourceList->GetDropTarget())->OnDropFiles(0, 0, paths);
    AddSource("second.png", 40, 20);
    frame->m_formatCombo->SetSelection(1);  // JPEG
    const wxString folder = wxFileName::DirName(sources.Path()).GetDirs().Last();
    wxTEST_DIALOG(SendMenu(frame, ID_MENU_NAME_TEMPLATE),
                  ExpectExample("{date:%Y%m%d}_{n:03}", U8("例: 20240501_001.jpg")));
    // 50 % of 64 x 48, read from its header.
    wxTEST_DIALOG(SendMenu(frame, ID_MENU_NAME_TEMPLATE),
                  ExpectExample("{w}x{h}_{folder}", U8("例: 32x24_") + folder + ".jpg"));
    frame->m_sourceList->SetSelection(1);
    wxTEST_DIALOG(SendMenu(frame, ID_MENU_NAME_TEMPLATE),
                  ExpectExample("{n:03}_{name}_{w}x{h}", U8("例: 002_second_20x10.jpg")));
}

TEST_F(NamesAndPresetsTest, TheConflictChoiceDecidesWhatBecomesOfEarlierOutputs) {
    AddSource("cat.png", 40, 20);
    out.WriteFile("s_cat.png", "earlier");
    frame->m_settingsMenu->Check(ID_MENU_CONFLICT_SKIP, true);
    guitest::PressButton(frame->m_buildButton);
    EXPECT_EQ("earlier", mivora::test::ReadFileBytes(out.File("s_cat.png")));
    frame->m_settingsMenu->Check(ID_MENU_CONFLICT_RENAME, true);
    guitest::PressButton(frame->m_buildButton);
    EXPECT_EQ((std::vector<wxString>{"s_cat (2).png", "s_cat.png"}), ListDir(out.Path()));
    frame->m_settingsMenu->Check(ID_MENU_CONFLICT_REPLACE, true);
    guitest::PressButton(frame->m_buildButton);
    EXPECT_NE("earlier", mivora::test::ReadFileBytes(out.File("s_cat.png")));
}

int PresetItem(TestFrame* frame, const wxString& name) {
    const int index = frame->Presets().Names().Index(name);
    return index == wxNOT_FOUND ? wxNOT_FOUND : ID_MENU_PRESET_FIRST + index;
}

TEST_F(NamesAndPresetsTest, ThePresetMenuAppliesSavesAndDeletes) {
    frame->m_outFolderText->SetValue(out.Path());
    const int web = PresetItem(frame, U8("ウェブ用"));
    ASSERT_NE(wxNOT_FOUND, web);
    ASSERT_TRUE(frame->Presets().Menu()->FindItem(web));
    SendMenu(frame, web);
    EXPECT_EQ(1, frame->m_formatCombo->GetSelection());
    EXPECT_TRUE(frame->m_sizeRadio->GetValue());
    EXPECT_EQ(1600, frame->m_widthSpin->GetValue());
    EXPECT_EQ(1600, frame->m_heightSpin->GetValue());
    EXPECT_TRUE(frame->m_settingsMenu->IsChecked(ID_MENU_KEEP_ASPECT));
    EXPECT_EQ(85, frame->FormatValue("jpegQuality"));
    EXPECT_FALSE(frame->m_settingsMenu->IsChecked(ID_MENU_KEEP_METADATA));
    EXPECT_TRUE(frame->CaptureRunSettings().encoders.Get("jpegProgressive")) << "the 設定 menu's item";
    EXPECT_EQ(out.Path(), frame->m_outFolderText->GetValue()) << "the folder stays the job's";
    SendMenu(frame, PresetItem(frame, U8("印刷用")));
    EXPECT_EQ(300, frame->CaptureRunSettings().dpi);
    EXPECT_FALSE(frame->CaptureRunSettings().encoders.Get("jpegProgressive"));
    SendMenu(frame, web);

    // Saved under a name of the user's, it is offered and gives the same settings back.
    frame->m_ratioRadio->SetValue(true);
    frame->m_ratioSpin->SetValue(37);
    frame->m_colorCombo->SetSelection(3);
    const wxString mine = U8("わたしの設定");
    wxTEST_DIALOG(SendMenu(frame, ID_MENU_PRESET_SAVE), ExpectName(mine));
    EXPECT_TRUE(mivora::UserPresetExists(mine));
    const int item = PresetItem(frame, mine);
    ASSERT_NE(wxNOT_FOUND, item);
    SendMenu(frame, web);
    SendMenu(frame, item);
    EXPECT_TRUE(frame->m_ratioRadio->GetValue());
    EXPECT_EQ(37, frame->m_ratioSpin->GetValue());
    EXPECT_EQ(3, frame->m_colorCombo->GetSelection());
    EXPECT_EQ(1, frame->m_formatCombo->GetSelection());

    // Deleting offers only the user's own presets.
    wxArrayString offered;
    wxTEST_DIALOG(SendMenu(frame, ID_MENU_PRESET_DELETE), ExpectChoice(mine, &offered));
    EXPECT_EQ(wxNOT_FOUND, offered.Index(U8("ウェブ用"))) << "a built-in preset stays";
    EXPECT_FALSE(mivora::UserPresetExists(mine));
    EXPECT_EQ(wxNOT_FOUND, PresetItem(frame, mine));
    EXPECT_NE(wxNOT_FOUND, PresetItem(frame, U8("ウェブ用")));
}

// Saving cannot lose a preset: after a built-in is applied the name dialog
// starts empty and the built-in's name is refused, saying why, and asked
// again; the user's own preset is offered again, and replacing it is asked.
TEST_F(NamesAndPresetsTest, SavingAPresetNeverLosesOne) {
    frame->m_outFolderText->SetValue(out.Path());
    const int web = PresetItem(frame, U8("ウェブ用"));
    SendMenu(frame, web);
    EXPECT_EQ(1, frame->m_formatCombo->GetSelection());
    frame->m_formatCombo->SetSelection(0);
    wxString offered, typedAgain, said;
    wxTEST_DIALOG(SendMenu(frame, ID_MENU_PRESET_SAVE), AnswerName(U8("ウェブ用"), &offered),
                  AnswerMessage(wxID_OK, &said), AnswerName("", &typedAgain, false));
    EXPECT_EQ("", offered);
    EXPECT_TRUE(said.StartsWith(U8("エラー: ")) && said.Contains("built-in")) << said;
    EXPECT_EQ(U8("ウェブ用"), typedAgain) << "the name typed, to be changed";
    EXPECT_FALSE(wxFileExists(mivora::PresetsFolder() + U8("/ウェブ用.conf")));
    SendMenu(frame, web);
    EXPECT_EQ(1, frame->m_formatCombo->GetSelection()) << "the built-in still applies";

    const wxString mine = U8("仕事用");
    frame->m_ratioRadio->SetValue(true);
    frame->m_ratioSpin->SetValue(37);
    wxTEST_DIALOG(SendMenu(frame, ID_MENU_PRESET_SAVE), AnswerName(mine, &offered));
    ASSERT_TRUE(mivora::UserPresetExists(mine));
    SendMenu(frame, web);
    SendMenu(frame, PresetItem(frame, mine));
    frame->m_ratioSpin->SetValue(55);
    // Its name offered again; No to replacing it asks for another name.
    wxTEST_DIALOG(SendMenu(frame, ID_MENU_PRESET_SAVE), AnswerName(mine, &offered),
                  AnswerMessage(wxID_NO, &said), AnswerName(mine, &typedAgain, false));
    EXPECT_EQ(mine, offered);
    EXPECT_TRUE(said.StartsWith(U8("プリセットとして保存: ")) && said.Contains(mine)) << said;
    mivora::RunSettings saved;
    wxString error;
    ASSERT_TRUE(mivora::LoadPreset(mine, saved, error)) << error;
    EXPECT_EQ(37, saved.ratio);
    wxTEST_DIALOG(SendMenu(frame, ID_MENU_PRESET_SAVE), AnswerName(mine, &offered),
                  AnswerMessage(wxID_YES, &said));
    ASSERT_TRUE(mivora::LoadPreset(mine, saved, error)) << error;
    EXPECT_EQ(55, saved.ratio);

    // Each preset's item says what it is for.
    for (size_t i = 0; i < frame->Presets().Names().size(); ++i) {
        const wxMenuItem* item = frame->Presets().Menu()->FindItem(ID_MENU_PRESET_FIRST + int(i));
        ASSERT_TRUE(item);
        EXPECT_EQ(mivora::PresetDescription(frame->Presets().Names()[i]), item->GetHelp());
    }
    ASSERT_TRUE(mivora::DeletePreset(mine, error)) << error;
}

}  // namespace

// A main window for tests: the real MainFrame, with its controls reachable
// and its handler calls counted.
#pragma once

#include <cstdint>
#include <vector>

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>

#include "GuiTest.h"
#include "Mivora.h"
#include "NamingMenu.h"
#include "OutputFolder.h"
#include "OutputMenu.h"
#include "PresetMenu.h"
#include "ProgressLine.h"
#include "ResultPreviewMenu.h"
#include "SizeMenus.h"
#include "SourceListEditing.h"

class TestFrame : public MainFrame {
public:
    TestFrame();
    ~TestFrame() override;

    // The frame that is alive now, or null once it has been destroyed.
    static TestFrame* s_live;

    void AppBuild(wxCommandEvent& event) override {
        ++buildCalls;
        MainFrame::AppBuild(event);
    }
    int buildCalls = 0;

    void ShowProgress(int percent) override {
        progress.push_back(percent);
        MainFrame::ShowProgress(percent);
        progressLines.push_back(Progress().Label()->GetLabel());
    }
    std::vector<int> progress;  // every value a batch put on the gauge, in order
    // The progress line as each of those values was put on the gauge.
    std::vector<wxString> progressLines;

    // Records the folder instead of starting the file manager.
    bool LaunchFolder(const wxString& folder) override {
        launched.push_back(folder);
        return true;
    }
    std::vector<wxString> launched;
    // Records the address instead of starting the browser.
    bool LaunchBrowser(const wxString& url) override {
        browsed.push_back(url);
        return true;
    }
    std::vector<wxString> browsed;

    // The output formats' items, as the format table's declarations made
    // them (OutputMenu): an item's identifier, the number a dialog item
    // keeps.
    int FormatItem(const char* member, long value = -1, bool dialog = false) const {
        return m_outputMenu->ItemOf(member, value, dialog);
    }
    long FormatValue(const char* member) const { return m_outputMenu->Value(member); }
    void SetFormatValue(const char* member, long value) { m_outputMenu->SetValue(member, value); }

    using MainFrame::GetEventTable;
    using MainFrame::PreviewPending;
    using MainFrame::Presets;
    using MainFrame::ListEditing;
    using MainFrame::Progress;
    using MainFrame::ResultPreview;
    using MainFrame::m_addButton;
    using MainFrame::m_affixPosCombo;
    using MainFrame::m_affixText;
    using MainFrame::m_batchRunning;
    using MainFrame::m_buildButton;
    using MainFrame::m_cancel;
    using MainFrame::m_cancelButton;
    using MainFrame::m_cancelGrace;
    using MainFrame::m_closePending;
    using MainFrame::m_clearButton;
    using MainFrame::m_colorCombo;
    using MainFrame::m_colorNames;
    using MainFrame::m_digitsSpin;
    using MainFrame::m_exitButton;
    using MainFrame::m_fileMenu;
    using MainFrame::m_filters;
    using MainFrame::m_folderButton;
    using MainFrame::m_formatCombo;
    using MainFrame::m_formatNames;
    using MainFrame::m_gauge;
    using MainFrame::m_heightLabel;
    using MainFrame::m_heightSpin;
    using MainFrame::m_sizeUnitChoice;
    using MainFrame::m_helpMenu;
    using MainFrame::m_menuBar;
    using MainFrame::m_outFolderText;
    using MainFrame::m_preview;
    using MainFrame::m_previewText;
    using MainFrame::m_ratioRadio;
    using MainFrame::m_ratioSpin;
    using MainFrame::m_serialCheck;
    using MainFrame::m_outputMenu;
    using MainFrame::m_settingsMenu;
    using MainFrame::m_sizeRadio;
    using MainFrame::m_sourceList;
    using MainFrame::m_sourcePaths;
    using MainFrame::m_startSpin;
    using MainFrame::m_toolBar;
    using MainFrame::m_version;
    using MainFrame::m_widthLabel;
    using MainFrame::m_widthSpin;
};

// Chooses `rgba` (0xRRGGBBAA) in the colour dialog of 設定 → 背景色....
void ChooseBackground(TestFrame* frame, std::uint32_t rgba);

// Each case gets a fresh, shown main window, destroyed afterwards.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Destroys the frame and waits until it is gone.
    static void DestroyFrame();

    TestFrame* frame = nullptr;
};

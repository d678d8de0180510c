// The desktop program: the application object and the one main window.
#pragma once

#include <wx/aboutdlg.h>
#include <wx/arrstr.h>
#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/wx.h>

#include <chrono>
#include <memory>

#include <wx/timer.h>

#include "CommandIds.h"
#include "batch/CancelToken.h"
#include "pipeline/FileResult.h"
#include "settings/RunSettings.h"

namespace mivora {
struct BatchSummary;
struct FileResult;
class PreviewWorker;
class SourceList;
}

class NamingMenu;
class OutputMenu;
class OutputFolder;
class PresetMenu;
class ResultPreviewMenu;
class SourceListEditing;
namespace mivora::app {
class SizeMenus;
class SizeUnitFields;
}
class wxBitmapButton;
class wxButton;
class wxCheckBox;
class wxComboBox;
class wxGauge;
class wxListBox;
class wxRadioButton;
class wxSpinCtrl;
class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;
class wxToolBar;
class ImageFilters;
class ProgressLine;

// The identifiers of the window's own commands, each menu's from its block
// (CommandIds.h).
enum {
    ID_MENU_QUIT = mivora::app::kFrameCommands.first,  // 6001
    ID_MENU_HOME,                                       // 6002
    ID_MENU_ABOUT,                                      // 6003
    ID_FRAME_COMMANDS_END
};
static_assert(ID_MENU_QUIT == 6001 && ID_MENU_ABOUT == 6003);
static_assert(mivora::app::Fits(mivora::app::kFrameCommands, ID_FRAME_COMMANDS_END));

// The ファイル menu's other items are those of the list (SourceListEditing.h),
// the output folder (OutputFolder.h) and the result preview
// (ResultPreviewMenu.h).

// The 設定 menu's items of the window's own, read when a batch starts.
// サイズ指定の方法's 縦横比を保って収める is ID_MENU_KEEP_ASPECT; the other
// size items are in SizeMenus.h, the naming items in NamingMenu.h, those of
// the output files in OutputMenu.h.
enum {
    ID_MENU_AUTO_ORIENT = mivora::app::kFrameSettingsCommands.first,
    ID_MENU_SRGB,
    ID_MENU_KEEP_METADATA,
    ID_MENU_FILTER_NEAREST,  // 画質: radio items
    ID_MENU_FILTER_HIGH,
    ID_MENU_KEEP_ASPECT,
    ID_MENU_NO_ENLARGE,
    ID_MENU_RESET_SETTINGS,
    ID_MENU_REMEMBER_SETTINGS,
    ID_MENU_ALLOW_DAMAGED,
    ID_MENU_ANIMATED,
    ID_FRAME_SETTINGS_COMMANDS_END
};
static_assert(mivora::app::Fits(mivora::app::kFrameSettingsCommands, ID_FRAME_SETTINGS_COMMANDS_END));

class wxCmdLineParser;
class wxIconBundle;

// The program's command line: `mivora [FILE|FOLDER]...` lists the files, in
// order, when the window opens (see MainFrame::ListStartPaths).
class MainApp : public wxApp {
public:
    bool OnInit() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;

private:
    wxArrayString m_startPaths;
};

// A line of the failure log for a file that was not written: "path: reason
// (the toolkit's messages; ...)".
wxString FailureLogLine(const mivora::FileResult& result);
// The failure log's summary: "2 of 3 files could not be converted".
wxString FailureLogSummary(size_t notConverted, size_t total);
// A line of the log for a warning of a file that was written: "path:
// warning: reason"; the log lists them after the failures, and then
// WarningLogSummary ("1 of 3 files were written with warnings") before the
// failures' summary, which comes last.
wxString WarningLogLine(const mivora::FileResult& result, const wxString& warning);

// What a size limit chose for a written file, for its line in the source
// list ("品質 62、1920 x 1080"; the size alone for a format without a
// quality). Not a log message: a dialog after every batch would interrupt
// as the warnings did.
wxString ChosenSizeText(const mivora::FileResult& result);
wxString WarningLogSummary(size_t warned, size_t total);

// The first line of a text field.
wxString FirstLine(const wxTextCtrl* text);

// The product icon in every size it is drawn at (16 to 256 pixels), as the
// window and the desktop's launcher show it.
wxIconBundle ProductIcons();

wxDECLARE_APP(MainApp);

class MainFrame : public wxFrame {
public:
    MainFrame(const wxString& title, const wxPoint& pos, const wxSize& size, long style);
    ~MainFrame() override;

    virtual void AppBuild(wxCommandEvent& event);
    virtual void AppCansel(wxCommandEvent& event);
    virtual void AppExit(wxCommandEvent& event);
    virtual void ImageAdd(wxCommandEvent& event);
    virtual void ImageListClear(wxCommandEvent& event);
    virtual void ImageView(wxMouseEvent& event);
    virtual void SettingOutFolder(wxCommandEvent& event);

    void OnQuit(wxCommandEvent& event);
    void OnHomePage(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);

    void AddWidgetsSet();
    void InitWidgetsSet();
    void ErrorMessage(const wxString& text);
    wxString FileNameAddStr(const wxString& sourcePath, int formatIndex, const wxString& affix,
                            int position);

    // The settings a batch reads when it starts.
    mivora::RunSettings CaptureRunSettings() const;
    // The size rule of the radio buttons as they are now: the ratio, or the
    // box with `boxRule` (the menu's サイズ指定の方法 at the batch's start);
    // a batch asks before every file.
    mivora::SizeRule CurrentSizeRule(mivora::SizeRule boxRule) const;
    // What the About box shows.
    wxAboutDialogInfo AboutInfo() const;
    // Undoes the seven control bindings; returns how many were still bound.
    int UnbindHandlers();

    // Puts `settings` into the panel and the 設定 menu (what
    // CaptureRunSettings reads back).
    void ApplySettings(const mivora::RunSettings& settings);
    // With 設定を記憶する checked, saves `settings` (the panel's and the
    // menu's, as CaptureRunSettings reads them) for the next session; a
    // failure is reported on standard error only (nothing is lost but the
    // remembered settings).
    void RememberSettings(const mivora::RunSettings& settings) const;

    // Lists the paths the program was started with, in order: a file as Add
    // lists it, a folder as the image files in it and its sub-folders. Paths
    // that do not exist are left out and logged together, in one message.
    void ListStartPaths(const wxArrayString& paths);

    // Opens `folder` in the desktop's file manager (tests replace it).
    virtual bool LaunchFolder(const wxString& folder);
    // Opens `url` in the desktop's web browser (tests replace it).
    virtual bool LaunchBrowser(const wxString& url);

    // Why the batch cannot start with `settings` (the core's checks, which
    // the command line makes too), in the window's words; empty when it can.
    wxString SettingsProblem(const mivora::RunSettings& settings) const;
    void OnResetSettings(wxCommandEvent& event);
    void OnRememberSettings(wxCommandEvent& event);

protected:
    // Shows a batch's progress on the gauge.
    virtual void ShowProgress(int percent);
    // Logs the failures of a finished batch, all at once.
    void ReportBatchErrors(const mivora::BatchSummary& summary);
    // Collects the preview asked for, if it is ready (the preview timer
    // calls it); never waits.
    void PollPreview();
    // A preview has been asked for and has not arrived yet.
    bool PreviewPending() const;
    PresetMenu& Presets() const { return *m_presets; }
    SourceListEditing& ListEditing() const { return *m_listEditing; }
    ProgressLine& Progress() const { return *m_progressLine; }
    ResultPreviewMenu& ResultPreview() const { return *m_resultPreview; }

protected:
    wxMenuBar* m_menuBar = nullptr;
    wxMenu* m_fileMenu = nullptr;
    wxMenu* m_settingsMenu = nullptr;
    wxMenu* m_helpMenu = nullptr;
    wxToolBar* m_toolBar = nullptr;
    wxBitmapButton* m_buildButton = nullptr;
    wxBitmapButton* m_cancelButton = nullptr;
    wxBitmapButton* m_exitButton = nullptr;
    wxButton* m_addButton = nullptr;
    wxButton* m_clearButton = nullptr;
    wxListBox* m_sourceList = nullptr;
    wxTextCtrl* m_outFolderText = nullptr;
    wxStaticBitmap* m_preview = nullptr;
    // In the preview's place when a preview fails: why.
    wxStaticText* m_previewText = nullptr;
    wxBitmapButton* m_folderButton = nullptr;
    wxComboBox* m_formatCombo = nullptr;
    wxStaticText* m_formatSpacer = nullptr;
    wxComboBox* m_colorCombo = nullptr;
    wxStaticText* m_affixLeadLabel = nullptr;
    wxComboBox* m_affixPosCombo = nullptr;
    wxTextCtrl* m_affixText = nullptr;
    wxStaticText* m_affixTailLabel = nullptr;
    wxCheckBox* m_serialCheck = nullptr;
    wxStaticText* m_startLabel = nullptr;
    wxSpinCtrl* m_startSpin = nullptr;
    wxStaticText* m_digitsLabel = nullptr;
    wxSpinCtrl* m_digitsSpin = nullptr;
    wxRadioButton* m_ratioRadio = nullptr;
    wxStaticText* m_ratioLabel = nullptr;
    wxSpinCtrl* m_ratioSpin = nullptr;
    wxStaticText* m_percentLabel = nullptr;
    wxRadioButton* m_sizeRadio = nullptr;
    wxStaticText* m_widthLabel = nullptr;
    wxSpinCtrl* m_widthSpin = nullptr;
    wxStaticText* m_heightLabel = nullptr;
    wxSpinCtrl* m_heightSpin = nullptr;
    // The unit of 幅 and 縦 (px, mm, cm, in), a choice once a resolution is
    // set (出力ファイル > 解像度); pixels without one.
    wxChoice* m_sizeUnitChoice = nullptr;
    // 幅 and 縦 in that unit: its conversions, and their pixels.
    std::unique_ptr<mivora::app::SizeUnitFields> m_sizeUnits;
    wxGauge* m_gauge = nullptr;
    // The batch in words, under the gauge.
    std::unique_ptr<ProgressLine> m_progressLine;
    ImageFilters* m_filters = nullptr;
    wxString m_outName;
    wxString m_serialName;
    wxString m_digitsText;
    wxString m_version;
    wxArrayString m_formatNames;
    wxArrayString m_formatExts;
    wxArrayString m_colorNames;
    wxArrayString m_affixPositions;
    wxArrayString m_sourcePaths;
    // The list's editing, its count and each entry's last result.
    std::unique_ptr<SourceListEditing> m_listEditing;
    wxImage m_srcImage;
    wxImage m_outImage;
    wxImage m_workImage;
    wxImage m_previewImage;
    wxBitmap m_previewBitmap;
    // Set by Cancel and the close box, read by the batch after every file
    // and while it waits.
    mivora::CancelToken m_cancel;
    // The output folder beyond its field: the chooser's start, making it,
    // opening it.
    std::unique_ptr<OutputFolder> m_outFolder;
    // 設定 → サイズと画質's size rules, with the background and the amounts
    // they keep.
    std::unique_ptr<mivora::app::SizeMenus> m_sizeMenus;
    // The 設定 items of the output files: every format's encoder settings,
    // the size limit, the resolution, the dates.
    std::unique_ptr<OutputMenu> m_outputMenu;
    // プリセット.
    std::unique_ptr<PresetMenu> m_presets;
    // 設定 → ファイル名: the name template and the policy for an existing output.
    std::unique_ptr<NamingMenu> m_namingMenu;
    int32_t m_srcWidth = 0;
    int32_t m_srcHeight = 0;
    int32_t m_dstWidth = 0;
    int32_t m_dstHeight = 0;

    // How long the file being converted when Cancel is pressed may still
    // take to be written (the batch stops before it otherwise).
    std::chrono::milliseconds m_cancelGrace{300};

    // A batch is running inside AppBuild (a second Build is ignored).
    bool m_batchRunning = false;
    // The window was closed during a batch; it is destroyed once the batch returns.
    bool m_closePending = false;

    // Previews are decoded in a worker process and collected by a timer, so
    // that no file can stop or freeze the window.
    std::unique_ptr<mivora::PreviewWorker> m_previewWorker;
    class PreviewTimer : public wxTimer {
    public:
        explicit PreviewTimer(MainFrame& frame) : m_frame(frame) {}
        void Notify() override { m_frame.PollPreview(); }

    private:
        MainFrame& m_frame;
    };
    PreviewTimer m_previewTimer{*this};
    // 変換結果のプレビュー... and the window it opens.
    std::unique_ptr<ResultPreviewMenu> m_resultPreview;

private:
    wxSizer* BuildSourceGroup();
    wxSizer* BuildSettingsColumn();
    // Measures every control again in the theme and fonts it is drawn with
    // now and grows the client area where they need more; true when it grew.
    bool FitToContents();
    void OnFirstIdleOnScreen(wxIdleEvent& event);
    bool m_clientSizeSet = false;
    // Shows `reason` in the preview's place, or the preview again when empty.
    void ShowPreviewText(const wxString& reason);
    void OnCloseWindow(wxCloseEvent& event);

    wxDECLARE_EVENT_TABLE();
};

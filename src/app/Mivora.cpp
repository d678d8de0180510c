#include "Mivora.h"
#include "formats/ModernFormats.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>

#include <wx/bmpbuttn.h>
#include <wx/cmdline.h>
#include <wx/iconbndl.h>
#include <wx/mstream.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/msgout.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include "BatchLog.h"
#include "BuildInfo.h"
#include "CompactStyle.h"
#include "DnDFiles.h"
#include "support/AssertHandler.h"
#include "batch/Batch.h"
#include "formats/FormatTable.h"
#include "pixels/ImageFilters.h"
#include "settings/Options.h"
#include "settings/Units.h"
#include "batch/OutputNaming.h"
#include "batch/ParallelBatch.h"
#include "batch/SettingChecks.h"
#include "ipc/PreviewWorker.h"
#include "GtkControls.h"
#include "NamingMenu.h"
#include "OutputMenu.h"
#include "OutputFolder.h"
#include "PresetMenu.h"
#include "SourceListEditing.h"
#include "ProgressLine.h"
#include "ResultPreviewMenu.h"
#include "SizeMenus.h"
#include "SizeUnitFields.h"
#include "settings/SavedSettings.h"
#include "settings/SettingsSchema.h"
#include "support/Translations.h"

#include "Mivora.xpm"
#include "build.xpm"
#include "build_cancel.xpm"
#include "exit.xpm"
#include "folder.xpm"
#include "MivoraIcons.h"

namespace {

wxString U8(const char* text) { return wxString::FromUTF8(text); }

// The Add dialog's filters: every format the program reads first, then the
// three of old, each pattern in lower and upper case (GTK matches them
// case-sensitively, and cameras write IMG_0001.JPG).
wxString AddDialogWildcard() {
    const wxArrayString extensions = mivora::ReadableImageExtensions();
    const auto patterns = [](const wxArrayString& exts) {
        wxString lower, upper;
        for (const wxString& ext : exts) {
            lower << (lower.empty() ? "" : ";") << "*." << ext.Lower();
            upper << ";*." << ext.Upper();
        }
        return lower + upper;
    };
    return U8("すべての画像") + "|" + patterns(extensions) + "|" +
           _("BMP and GIF files (*.bmp;*.gif)") + "|" + patterns(wxSplit("bmp,gif", ',')) + "|" +
           _("PNG files (*.png)") + "|" + patterns(wxSplit("png", ',')) + "|" +
           _("JPG files (*.jpg)") + "|" + patterns(wxSplit("jpg,jpeg", ','));
}

// The spin control of a number setting: its row's range, starting at its
// default.
wxSpinCtrl* MakeSpin(wxWindow* parent, const char* member) {
    const mivora::SettingRow& row = *mivora::FindSetting(member);
    auto* spin = new wxSpinCtrl(parent, wxID_ANY, wxString::Format("%ld", row.Default()),
                                wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                                static_cast<int>(row.low), static_cast<int>(row.high),
                                static_cast<int>(row.Default()), "wxSpinCtrl");
    return spin;  // its least width is set with the window's (FitToContents)
}

wxStaticText* MakeLabel(wxWindow* parent, const wxString& text) {
    auto* label = new wxStaticText(parent, wxID_ANY, text);
    label->Wrap(-1);
    return label;
}

}  // namespace

wxString FirstLine(const wxTextCtrl* text) {
    return text->GetNumberOfLines() > 0 ? text->GetLineText(0) : wxString();
}

// ---------------------------------------------------------------------------
// Application

void MainApp::OnInitCmdLine(wxCmdLineParser& parser) {
    wxApp::OnInitCmdLine(parser);  // --help, --verbose
    parser.AddParam("FILE|FOLDER", wxCMD_LINE_VAL_STRING,
                    wxCMD_LINE_PARAM_OPTIONAL | wxCMD_LINE_PARAM_MULTIPLE);
}

bool MainApp::OnCmdLineParsed(wxCmdLineParser& parser) {
    for (size_t i = 0; i < parser.GetParamCount(); ++i) m_startPaths.Add(parser.GetParam(i));
    return wxApp::OnCmdLineParsed(parser);
}

wxIconBundle ProductIcons() {
    wxIconBundle icons;
    for (const EmbeddedPng& png : kMivoraIcons) {
        wxMemoryInputStream stream(png.data, png.size);
        wxImage image(stream, wxBITMAP_TYPE_PNG);
        if (image.IsOk()) {
            wxIcon icon;
            icon.CopyFromBitmap(wxBitmap(image));
            icons.AddIcon(icon);
        }
    }
    return icons;
}

bool MainApp::OnInit() {
    // The toolkit's texts (the command line's usage, the log window) and
    // the program's own in the user's language.
    mivora::UseTranslations();
    SetAppDisplayName("Mivora");
    if (!wxApp::OnInit()) return false;  // the command line: --help, or a usage error
    // A toolkit check that fails while a file is converted in this process
    // (previews, and batches when no worker can be started) is that file's
    // logged error, not a modal assertion dialog in the middle of a batch.
    mivora::InstallConversionAssertHandler();
    // The batch's failures and warnings in a log window that shows each in
    // full.
    delete wxLog::SetActiveTarget(new BatchLog);
    mivora::InitImageHandlers();
    auto* frame = new MainFrame(U8("画像リサイズ専門 Mivora"), wxPoint(50, 50), wxSize(700, 420),
                                wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX);
    frame->Show(true);
    frame->ListStartPaths(m_startPaths);
    return true;
}

// ---------------------------------------------------------------------------
// Main window: construction and destruction

wxBEGIN_EVENT_TABLE(MainFrame, wxFrame)
    EVT_MENU(ID_MENU_QUIT, MainFrame::OnQuit)
    EVT_MENU(ID_MENU_HOME, MainFrame::OnHomePage)
    EVT_MENU(ID_MENU_ABOUT, MainFrame::OnAbout)
    EVT_MENU(ID_MENU_RESET_SETTINGS, MainFrame::OnResetSettings)
    EVT_MENU(ID_MENU_REMEMBER_SETTINGS, MainFrame::OnRememberSettings)
    EVT_CLOSE(MainFrame::OnCloseWindow)
wxEND_EVENT_TABLE()

MainFrame::MainFrame(const wxString& title, const wxPoint& pos, const wxSize& size, long style)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, style) {
    ApplyCompactStyle();
    SetIcons(ProductIcons());
    m_version = "V" MIVORA_VERSION;

    // The listed sources and the entry selected (of several, the first; -1
    // when none is), for the menus that work on an entry.
    const struct {
        std::function<const wxArrayString&()> paths;
        std::function<int()> selected;
    } selectedEntries{[this]() -> const wxArrayString& { return m_sourcePaths; },
                      [this] {
                          wxArrayInt selections;
                          m_sourceList->GetSelections(selections);
                          return selections.empty() ? -1
                                                    : *std::min_element(selections.begin(),
                                                                        selections.end());
                      }};

    m_menuBar = new wxMenuBar();
    m_fileMenu = new wxMenu();
    m_helpMenu = new wxMenu();
    m_fileMenu->Append(ID_MENU_ADD_FOLDER, U8("フォルダを追加..."));
    m_fileMenu->Append(ID_MENU_SELECT_FAILED, U8("失敗したファイルを選択"));
    m_fileMenu->Append(ID_MENU_OPEN_OUT_FOLDER, U8("出力先フォルダを開く"));
    m_resultPreview = std::make_unique<ResultPreviewMenu>(
        this, m_fileMenu, ID_LIST_RESULT_PREVIEW,
        ResultPreviewMenu::Window{[this] { return CaptureRunSettings(); }, selectedEntries.paths,
                                  selectedEntries.selected});
    m_fileMenu->AppendSeparator();
    m_fileMenu->Append(ID_MENU_QUIT, U8("終了\tCtrl-Q"), wxEmptyString, wxITEM_NORMAL);
    m_menuBar->Append(m_fileMenu, U8("ファイル"));
    // Settings beside the panel's, read when a batch starts, in a submenu a
    // concern so that the menu stays a few lines high on a small screen: the
    // sampling and the size rule's refinements, the encoders' settings, what
    // each output carries (its size, resolution, dates, colour profile and
    // metadata), its name, and how the sources are read.
    m_settingsMenu = new wxMenu();
    wxMenu* sizeGroup = new wxMenu();
    wxMenu* formatGroup = new wxMenu();
    wxMenu* fileGroup = new wxMenu();
    wxMenu* nameGroup = new wxMenu();
    wxMenu* readGroup = new wxMenu();
    m_settingsMenu->AppendSubMenu(sizeGroup, U8("サイズと画質"));
    m_settingsMenu->AppendSubMenu(formatGroup, U8("出力形式の設定"));
    m_settingsMenu->AppendSubMenu(fileGroup, U8("出力ファイル"));
    m_settingsMenu->AppendSubMenu(nameGroup, U8("ファイル名"));
    m_settingsMenu->AppendSubMenu(readGroup, U8("読み込み"));
    wxMenu* qualityMenu = new wxMenu();
    qualityMenu->AppendRadioItem(ID_MENU_FILTER_NEAREST, U8("標準 (最近傍)"));
    qualityMenu->AppendRadioItem(ID_MENU_FILTER_HIGH, U8("高画質"));
    sizeGroup->AppendSubMenu(qualityMenu, U8("画質"));
    m_sizeMenus = std::make_unique<mivora::app::SizeMenus>(this, sizeGroup, ID_MENU_KEEP_ASPECT);
    sizeGroup->AppendCheckItem(ID_MENU_NO_ENLARGE, U8("拡大しない"));
    m_sizeMenus->AppendRotateBox();
    m_outputMenu = std::make_unique<OutputMenu>(this, formatGroup, fileGroup);
    fileGroup->AppendSeparator();
    fileGroup->AppendCheckItem(ID_MENU_SRGB, U8("色をsRGBに変換(プロファイルなし)"));
    fileGroup->AppendCheckItem(ID_MENU_KEEP_METADATA, U8("メタデータ(撮影日時など)を残す"));
    m_namingMenu = std::make_unique<NamingMenu>(
        this, nameGroup,
        NamingMenu::Window{[this] { return CaptureRunSettings(); }, selectedEntries.paths,
                           selectedEntries.selected,
                           [this](std::size_t row) { return m_listEditing->SubfolderBytes(row); }});
    readGroup->AppendCheckItem(ID_MENU_AUTO_ORIENT, U8("写真の向きを自動で補正"));
    readGroup->AppendCheckItem(ID_MENU_ALLOW_DAMAGED, U8("壊れたファイルも書き出す"));
    readGroup->AppendCheckItem(ID_MENU_ANIMATED, U8("アニメーションを保持する"));
    m_settingsMenu->AppendSeparator();
    m_settingsMenu->AppendCheckItem(ID_MENU_REMEMBER_SETTINGS, U8("設定を記憶する"));
    m_settingsMenu->Append(ID_MENU_RESET_SETTINGS, U8("初期設定に戻す"));
    m_menuBar->Append(m_settingsMenu, U8("設定"));
    wxMenu* presetMenu = new wxMenu();
    m_presets = std::make_unique<PresetMenu>(
        this, presetMenu,
        PresetMenu::Window{[this] { return CaptureRunSettings(); },
                           [this](const mivora::RunSettings& settings) { ApplySettings(settings); },
                           [this](const wxString& text) { ErrorMessage(text); }});
    m_menuBar->Append(presetMenu, U8("プリセット"));
    m_helpMenu->Append(ID_MENU_HOME, _("Home\tCtrl-H"), wxEmptyString, wxITEM_NORMAL);
    m_helpMenu->Append(ID_MENU_ABOUT, _("About\tCtrl-T"), wxEmptyString, wxITEM_NORMAL);
    m_menuBar->Append(m_helpMenu, U8("ヘルプ"));
    SetMenuBar(m_menuBar);

    AddWidgetsSet();  // the combo boxes below are built from these tables
    InitWidgetsSet();
    // Nothing is kept between sessions unless 設定を記憶する is on; the
    // file exists exactly while it is, and holds the last session's
    // settings (a damaged one gives the defaults).
    const wxString settingsFile = mivora::SettingsFilePath();
    const bool remembered = wxFileName::FileExists(settingsFile);
    m_settingsMenu->Check(ID_MENU_REMEMBER_SETTINGS, remembered);
    ApplySettings(remembered ? mivora::LoadSettings(settingsFile) : mivora::RunSettings());

    m_filters = new ImageFilters();
    m_previewWorker = std::make_unique<mivora::PreviewWorker>();
}

MainFrame::~MainFrame() {
    // The result preview asks this window what to show: it goes first.
    m_resultPreview.reset();
    // A preview under way is given up, never waited for.
    m_previewTimer.Stop();
    m_previewWorker.reset();
    UnbindHandlers();
    m_sizeUnits.reset();
    m_outputMenu.reset();
    m_namingMenu.reset();
    m_sizeMenus.reset();
    m_presets.reset();
    m_listEditing.reset();
    m_outFolder.reset();
    delete m_filters;
    m_filters = nullptr;
}

void MainFrame::AddWidgetsSet() {
    for (const mivora::FormatRow* format : mivora::OutputFormats()) {
        m_formatNames.Add(U8(format->label));
        m_formatExts.Add(U8(format->extensions.front()));
    }
    for (const char* name : mivora::kColorNames) m_colorNames.Add(U8(name));
    for (const char* name : mivora::kAffixPositions) m_affixPositions.Add(U8(name));
}

void MainFrame::InitWidgetsSet() {
    SetSizeHints(wxDefaultSize, wxDefaultSize);

    m_toolBar = CreateToolBar(wxTB_HORIZONTAL, wxID_ANY);
    const auto toolButton = [this](const char* const* xpm) {
        auto* button = new wxBitmapButton(m_toolBar, wxID_ANY, wxBitmap(xpm), wxDefaultPosition,
                                          wxSize(80, 60), wxBU_AUTODRAW);
        m_toolBar->AddControl(button, wxEmptyString);
        return button;
    };
    m_buildButton = toolButton(build_xpm);
    m_cancelButton = toolButton(build_cancel_xpm);
    m_exitButton = toolButton(exit_xpm);
    // The buttons are pictures only: what they do, for a mouse-over and for
    // a screen reader.
    const std::pair<wxBitmapButton*, const char*> named[] = {
        {m_buildButton, "変換開始"}, {m_cancelButton, "中止"}, {m_exitButton, "終了"}};
    for (const auto& [button, name] : named) {
        button->SetToolTip(U8(name));
        SetAccessibleName(button, U8(name));
    }
    m_toolBar->Realize();

    auto* root = new wxBoxSizer(wxHORIZONTAL);
    root->Add(BuildSourceGroup(), 0, wxEXPAND, 5);
    root->Add(BuildSettingsColumn(), 1, wxEXPAND, 5);
    SetSizer(root);
    // As large as the contents need in the desktop's theme and fonts, and
    // never smaller than the size asked for: the window has no resize
    // border, so what does not fit at this size is never seen.
    FitToContents();
    Centre(wxBOTH);
    // Some controls are measured in their final fonts only once the window
    // is on the screen (a label's line grows from 17 to 20 pixels in the
    // Japanese fonts): measured again then, and the window grows where they
    // need more.
    Bind(wxEVT_IDLE, &MainFrame::OnFirstIdleOnScreen, this);

    m_buildButton->Bind(wxEVT_BUTTON, &MainFrame::AppBuild, this);
    m_cancelButton->Bind(wxEVT_BUTTON, &MainFrame::AppCansel, this);
    m_exitButton->Bind(wxEVT_BUTTON, &MainFrame::AppExit, this);
    m_addButton->Bind(wxEVT_BUTTON, &MainFrame::ImageAdd, this);
    m_clearButton->Bind(wxEVT_BUTTON, &MainFrame::ImageListClear, this);
    m_sourceList->Bind(wxEVT_LEFT_DCLICK, &MainFrame::ImageView, this);
    m_folderButton->Bind(wxEVT_BUTTON, &MainFrame::SettingOutFolder, this);
    m_outFolder = std::make_unique<OutputFolder>(
        this, m_outFolderText,
        OutputFolder::Window{[this] { return FirstLine(m_outFolderText); },
                             [this](const wxString& folder) { return LaunchFolder(folder); },
                             [this](const wxString& text) { ErrorMessage(text); }});
}

void MainFrame::OnFirstIdleOnScreen(wxIdleEvent& event) {
    event.Skip();
    if (!IsShownOnScreen()) return;
    Unbind(wxEVT_IDLE, &MainFrame::OnFirstIdleOnScreen, this);
    if (FitToContents()) Centre(wxBOTH);
}

bool MainFrame::FitToContents() {
    std::function<void(wxWindow*)> remeasure = [&](wxWindow* window) {
        window->InvalidateBestSize();
        for (wxWindow* child : window->GetChildren()) remeasure(child);
    };
    remeasure(this);
    GiveFieldsTheirHeight(this);
    // At least 80 wide, and never narrower than the toolkit needs to show
    // the widest value with both arrow buttons (GTK's are side by side).
    for (wxSpinCtrl* spin : {m_startSpin, m_digitsSpin, m_ratioSpin, m_widthSpin, m_heightSpin}) {
        spin->SetMinSize(wxDefaultSize);
        spin->SetMinSize(wxSize(std::max(80, spin->GetBestSize().GetWidth()), -1));
    }
    // The line under the gauge keeps a line's height when it is empty.
    wxStaticText* progressText = m_progressLine->Label();
    progressText->SetMinSize(wxDefaultSize);
    const int line = progressText->GetBestSize().GetHeight();
    progressText->SetMinSize(wxSize(-1, std::max(progressText->GetCharHeight(), line)));
    // The client area is given, not the window's size: for a window that
    // cannot be resized GTK then asks for that area below the menu bar and
    // the toolbar, and a window manager's frame, known only once the window
    // is shown, goes around it instead of being taken out of it (which
    // squashed the fields and the gauge).
    const wxSize have = GetClientSize();
    wxSize need = GetSizer()->GetMinSize();
    need.IncTo(have);
    if (need == have && m_clientSizeSet) {
        Layout();
        return false;
    }
    m_clientSizeSet = true;
    SetClientSize(need);
    Layout();
    return need != have;
}

int MainFrame::UnbindHandlers() {
    // Bound member pointers dispatch virtually, so overrides in a derived
    // frame are what the controls reach.
    int unbound = 0;
    unbound += m_buildButton->Unbind(wxEVT_BUTTON, &MainFrame::AppBuild, this);
    unbound += m_cancelButton->Unbind(wxEVT_BUTTON, &MainFrame::AppCansel, this);
    unbound += m_exitButton->Unbind(wxEVT_BUTTON, &MainFrame::AppExit, this);
    unbound += m_addButton->Unbind(wxEVT_BUTTON, &MainFrame::ImageAdd, this);
    unbound += m_clearButton->Unbind(wxEVT_BUTTON, &MainFrame::ImageListClear, this);
    unbound += m_sourceList->Unbind(wxEVT_LEFT_DCLICK, &MainFrame::ImageView, this);
    unbound += m_folderButton->Unbind(wxEVT_BUTTON, &MainFrame::SettingOutFolder, this);
    return unbound;
}

wxSizer* MainFrame::BuildSourceGroup() {
    auto* box = new wxStaticBox(this, wxID_ANY, U8("変換元画像リスト"));
    auto* group = new wxStaticBoxSizer(box, wxVERTICAL);
    group->SetMinSize(wxSize(240, -1));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_addButton = new wxButton(box, wxID_ANY, U8("追加"));
    m_addButton->SetMaxSize(wxSize(95, -1));
    m_clearButton = new wxButton(box, wxID_ANY, U8("クリア"));
    m_clearButton->SetMaxSize(wxSize(95, -1));
    buttons->Add(m_addButton, 1, wxALL, 5);
    buttons->Add(m_clearButton, 1, wxALL, 5);
    group->Add(buttons, 0, wxEXPAND, 5);

    auto* listAndPreview = new wxBoxSizer(wxVERTICAL);
    m_sourceList = new wxListBox(box, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                 wxLB_EXTENDED);
    // A height of its own, so that however many entries it holds it takes
    // the height left beside the settings and no more.
    m_sourceList->SetMinSize(wxSize(-1, 80));
    m_sourceList->SetMaxSize(wxSize(206, -1));
    auto* drop = new DnDFiles(m_sourceList, &m_sourcePaths);
    drop->SetSink([this](const mivora::SourceList& sources) { m_listEditing->Add(sources); },
                  [this] { return FirstLine(m_outFolderText); });
    m_sourceList->SetDropTarget(drop);
    listAndPreview->Add(m_sourceList, 1, wxEXPAND, 5);
    auto* count = new wxStaticText(box, wxID_ANY, wxEmptyString);
    listAndPreview->Add(count, 0, wxTOP | wxBOTTOM, 2);
    m_listEditing = std::make_unique<SourceListEditing>(
        this, m_sourceList, &m_sourcePaths, count,
        SourceListEditing::Window{[this] { return m_batchRunning; },
                                  [this] {
                                      wxCommandEvent clear(wxEVT_BUTTON, m_clearButton->GetId());
                                      ImageListClear(clear);
                                  },
                                  [this] { return FirstLine(m_outFolderText); }});

    m_preview = new wxStaticBitmap(box, wxID_ANY, wxNullBitmap);
    m_preview->SetMinSize(wxSize(-1, 120));
    m_preview->SetMaxSize(wxSize(-1, 120));
    listAndPreview->Add(m_preview, 1, wxEXPAND, 5);
    m_previewText = new wxStaticText(box, wxID_ANY, wxEmptyString);
    m_previewText->SetMinSize(wxSize(-1, 120));
    m_previewText->SetMaxSize(wxSize(-1, 120));
    m_previewText->Hide();
    listAndPreview->Add(m_previewText, 1, wxEXPAND, 5);
    group->Add(listAndPreview, 1, wxEXPAND, 5);
    return group;
}

wxSizer* MainFrame::BuildSettingsColumn() {
    auto* column = new wxBoxSizer(wxVERTICAL);

    // Output folder.
    {
        auto* box = new wxStaticBox(this, wxID_ANY, U8("出力先フォルダ"));
        auto* group = new wxStaticBoxSizer(box, wxHORIZONTAL);
        m_outFolderText = new wxTextCtrl(box, wxID_ANY, wxEmptyString);
        m_outFolderText->SetMaxSize(wxSize(350, -1));
        group->Add(m_outFolderText, 1, wxALL, 1);
        m_folderButton = new wxBitmapButton(box, wxID_ANY, wxBitmap(folder_xpm), wxDefaultPosition,
                                            wxDefaultSize, wxBU_AUTODRAW);
        m_folderButton->SetMinSize(wxSize(80, -1));
        group->Add(m_folderButton, 0, wxEXPAND, 1);
        column->Add(group, 0, wxEXPAND, 5);
    }

    // Output format and colour option.
    {
        auto* box = new wxStaticBox(this, wxID_ANY, U8("出力画像フォーマット"));
        auto* group = new wxStaticBoxSizer(box, wxHORIZONTAL);
        m_formatCombo = new wxComboBox(box, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                       wxSize(80, -1), m_formatNames, wxCB_READONLY);
        m_formatCombo->SetSelection(0);
        group->Add(m_formatCombo, 1, wxALL, 5);
        m_formatSpacer = MakeLabel(box, wxEmptyString);
        group->Add(m_formatSpacer, 0, wxALL, 5);
        m_colorCombo = new wxComboBox(box, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                      wxSize(80, -1), m_colorNames, wxCB_READONLY);
        m_colorCombo->SetSelection(0);
        group->Add(m_colorCombo, 1, wxALL, 5);
        column->Add(group, 0, wxEXPAND, 5);
    }

    // File naming.
    {
        auto* box = new wxStaticBox(this, wxID_ANY, U8("ファイル名設定"));
        auto* group = new wxStaticBoxSizer(box, wxVERTICAL);
        auto* affixRow = new wxBoxSizer(wxHORIZONTAL);
        m_affixLeadLabel = MakeLabel(box, U8("ファイル名の"));
        affixRow->Add(m_affixLeadLabel, 0, wxALL, 5);
        m_affixPosCombo = new wxComboBox(box, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                         wxDefaultSize, m_affixPositions, wxCB_READONLY);
        m_affixPosCombo->SetSelection(0);
        affixRow->Add(m_affixPosCombo, 0, wxALL, 5);
        m_affixText = new wxTextCtrl(box, wxID_ANY, "s_", wxDefaultPosition, wxSize(80, -1));
        affixRow->Add(m_affixText, 0, wxALL, 5);
        m_affixTailLabel = MakeLabel(box, U8("を付けて保存"));
        affixRow->Add(m_affixTailLabel, 0, wxALL, 5);
        group->Add(affixRow, 0, wxEXPAND, 5);

        auto* serialRow = new wxBoxSizer(wxHORIZONTAL);
        m_serialCheck = new wxCheckBox(box, wxID_ANY, U8("ファイル名連番"));
        m_serialCheck->SetValue(false);
        serialRow->Add(m_serialCheck, 0, wxALL, 5);
        m_startLabel = MakeLabel(box, U8("開始番号"));
        serialRow->Add(m_startLabel, 0, wxALL, 5);
        m_startSpin = MakeSpin(box, "startNumber");
        serialRow->Add(m_startSpin, 0, wxALL, 5);
        m_digitsLabel = MakeLabel(box, U8("桁数"));
        serialRow->Add(m_digitsLabel, 0, wxALL, 5);
        m_digitsSpin = MakeSpin(box, "digits");
        serialRow->Add(m_digitsSpin, 0, wxALL, 5);
        group->Add(serialRow, 0, wxEXPAND, 3);
        column->Add(group, 0, wxEXPAND, 3);
    }

    // Target size.
    {
        auto* box = new wxStaticBox(this, wxID_ANY, U8("画像サイズ設定"));
        auto* group = new wxStaticBoxSizer(box, wxVERTICAL);
        auto* ratioRow = new wxBoxSizer(wxHORIZONTAL);
        m_ratioRadio = new wxRadioButton(box, wxID_ANY, U8("倍率指定"));
        ratioRow->Add(m_ratioRadio, 0, wxALL, 5);
        m_ratioLabel = MakeLabel(box, U8("倍率"));
        ratioRow->Add(m_ratioLabel, 0, wxALL, 5);
        m_ratioSpin = MakeSpin(box, "ratio");
        ratioRow->Add(m_ratioSpin, 0, wxALL, 5);
        m_percentLabel = MakeLabel(box, U8("%(パーセント)"));
        ratioRow->Add(m_percentLabel, 0, wxALL, 5);
        group->Add(ratioRow, 0, wxEXPAND, 5);

        auto* sizeRow = new wxBoxSizer(wxHORIZONTAL);
        m_sizeRadio = new wxRadioButton(box, wxID_ANY, U8("サイズ指定"));
        sizeRow->Add(m_sizeRadio, 0, wxALL, 5);
        m_widthLabel = MakeLabel(box, U8("幅"));
        sizeRow->Add(m_widthLabel, 0, wxALL, 5);
        m_widthSpin = MakeSpin(box, "width");
        sizeRow->Add(m_widthSpin, 0, wxALL, 5);
        m_heightLabel = MakeLabel(box, U8("X 縦"));
        sizeRow->Add(m_heightLabel, 0, wxALL, 5);
        m_heightSpin = MakeSpin(box, "height");
        sizeRow->Add(m_heightSpin, 0, wxALL, 5);
        const wxString units[] = {"px", "mm", "cm", "in"};
        m_sizeUnitChoice = new wxChoice(box, wxID_ANY, wxDefaultPosition, wxDefaultSize, 4, units);
        m_sizeUnitChoice->SetSelection(0);
        m_sizeUnitChoice->SetToolTip(U8("幅と縦の単位 (mm、cm、in は解像度を設定すると選べます)"));
        m_sizeUnitChoice->Enable(false);
        m_sizeUnits = std::make_unique<mivora::app::SizeUnitFields>(
            m_widthSpin, m_heightSpin, m_sizeUnitChoice,
            [this] { return m_outputMenu ? m_outputMenu->Dpi() : 0; });
        sizeRow->Add(m_sizeUnitChoice, 0, wxALL, 5);
        group->Add(sizeRow, 0, wxEXPAND, 5);

        m_ratioRadio->SetValue(true);
        m_sizeRadio->SetValue(false);
        column->Add(group, 0, wxEXPAND, 5);
    }

    // Progress.
    {
        auto* box = new wxStaticBox(this, wxID_ANY, U8("進行状態"));
        auto* group = new wxStaticBoxSizer(box, wxVERTICAL);
        m_gauge = new wxGauge(box, wxID_ANY, 100, wxPoint(-1, -1), wxDefaultSize, wxGA_HORIZONTAL);
        m_gauge->SetRange(100);
        m_gauge->SetValue(0);
        // Tall enough to be seen: some themes draw a gauge a few pixels high.
        m_gauge->SetMinSize(wxSize(300, std::max(16, m_gauge->GetBestSize().GetHeight())));
        group->Add(m_gauge, 0, wxEXPAND, 5);
        // As wide as the group whatever it says; a text longer than that is
        // cut with an ellipsis, and shown whole by its tooltip.
        auto* line = new wxStaticText(box, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                      wxDefaultSize, wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
        group->Add(line, 0, wxEXPAND | wxTOP | wxBOTTOM, 3);
        m_progressLine = std::make_unique<ProgressLine>(line);
        column->Add(group, 1, wxEXPAND, 5);
    }
    return column;
}

// ---------------------------------------------------------------------------
// Commands

void MainFrame::OnQuit(wxCommandEvent&) { Close(true); }

void MainFrame::AppExit(wxCommandEvent&) { Close(true); }

void MainFrame::OnCloseWindow(wxCloseEvent& event) {
    if (m_batchRunning) {
        // Inside a batch's yield: stop the batch; AppBuild destroys the frame
        // once the batch has returned, so nothing touches deleted controls.
        m_cancel.Cancel();
        m_closePending = true;
        if (event.CanVeto()) event.Veto();
        return;
    }
    RememberSettings(CaptureRunSettings());
    Destroy();
}

void MainFrame::ErrorMessage(const wxString& text) {
    wxMessageBox(text, U8("エラー"), wxOK | wxICON_INFORMATION, nullptr);
}

wxAboutDialogInfo MainFrame::AboutInfo() const {
    wxAboutDialogInfo info;
    info.SetName(U8("画像リサイズ専門 Mivora"));
    info.SetVersion(m_version, wxEmptyString);
    info.SetDescription(U8("画像を自由なサイズへリサイズするアプリです。"));
    info.SetCopyright(U8(MIVORA_COPYRIGHT));
    info.SetWebSite(U8(MIVORA_HOME_URL), wxEmptyString);
    info.AddDeveloper(U8(MIVORA_AUTHOR));
    info.AddArtist(U8(MIVORA_AUTHOR));
    info.SetIcon(wxIcon(Mivora_xpm));
    return info;
}

void MainFrame::OnAbout(wxCommandEvent&) { wxAboutBox(AboutInfo(), nullptr); }

void MainFrame::OnHomePage(wxCommandEvent&) { LaunchBrowser(U8(MIVORA_HOME_URL)); }

bool MainFrame::LaunchBrowser(const wxString& url) { return wxLaunchDefaultBrowser(url); }

bool MainFrame::LaunchFolder(const wxString& folder) { return wxLaunchDefaultApplication(folder); }

void MainFrame::SettingOutFolder(wxCommandEvent&) {
    // The chooser opens at the folder the field names (or the last one
    // chosen); a Cancel leaves the field as it was.
    wxDirDialog dialog(nullptr, _("Choose input directory"), m_outFolder->ChooserStart(),
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                       "wxDirCtrl");
    // A new output folder can be made from the chooser.
    AllowCreatingFolders(dialog);
    if (dialog.ShowModal() != wxID_OK) return;
    m_outFolder->Chosen(dialog.GetPath());
}

mivora::RunSettings MainFrame::CaptureRunSettings() const {
    mivora::RunSettings settings;
    settings.outFolder = FirstLine(m_outFolderText);
    settings.affix = FirstLine(m_affixText);
    settings.affixPosition = m_affixPosCombo->GetSelection();
    settings.formatIndex = m_formatCombo->GetSelection();
    settings.colorIndex = m_colorCombo->GetSelection();
    settings.serial = m_serialCheck->GetValue();
    settings.startNumber = m_startSpin->GetValue();
    settings.digits = m_digitsSpin->GetValue();
    settings.ratio = m_ratioSpin->GetValue();
    // 幅 and 縦 in pixels, whatever unit they are shown in.
    settings.width = m_sizeUnits->WidthPixels();
    settings.height = m_sizeUnits->HeightPixels();
    m_sizeMenus->Capture(settings);
    settings.sizeRule = CurrentSizeRule(settings.boxRule);
    settings.autoOrient = m_settingsMenu->IsChecked(ID_MENU_AUTO_ORIENT);
    settings.srgb = m_settingsMenu->IsChecked(ID_MENU_SRGB);
    settings.keepMetadata = m_settingsMenu->IsChecked(ID_MENU_KEEP_METADATA);
    settings.allowDamaged = m_settingsMenu->IsChecked(ID_MENU_ALLOW_DAMAGED);
    settings.animated = m_settingsMenu->IsChecked(ID_MENU_ANIMATED);
    settings.filter = m_settingsMenu->IsChecked(ID_MENU_FILTER_HIGH) ? mivora::ResizeFilter::High
                                                                     : mivora::ResizeFilter::Nearest;
    settings.noEnlarge = m_settingsMenu->IsChecked(ID_MENU_NO_ENLARGE);
    m_namingMenu->Capture(settings);
    m_outputMenu->Capture(settings);
    return settings;
}

void MainFrame::ApplySettings(const mivora::RunSettings& settings) {
    m_outFolderText->SetValue(settings.outFolder);
    m_affixText->SetValue(settings.affix);
    m_affixPosCombo->SetSelection(settings.affixPosition);
    m_formatCombo->SetSelection(settings.formatIndex);
    m_colorCombo->SetSelection(settings.colorIndex);
    m_serialCheck->SetValue(settings.serial);
    m_startSpin->SetValue(settings.startNumber);
    m_digitsSpin->SetValue(settings.digits);
    m_ratioSpin->SetValue(settings.ratio);
    m_sizeUnits->ShowPixels(settings.width, settings.height);  // settings hold pixels
    if (settings.sizeRule != mivora::SizeRule::Ratio)
        m_sizeRadio->SetValue(true);
    else
        m_ratioRadio->SetValue(true);
    // The menu offers nearest and high; another filter (from a file edited
    // by hand) shows, and is used, as nearest.
    m_settingsMenu->Check(settings.filter == mivora::ResizeFilter::High ? ID_MENU_FILTER_HIGH
                                                                        : ID_MENU_FILTER_NEAREST,
                          true);
    m_sizeMenus->Apply(settings);
    m_settingsMenu->Check(ID_MENU_NO_ENLARGE, settings.noEnlarge);
    m_outputMenu->Apply(settings);
    m_settingsMenu->Check(ID_MENU_AUTO_ORIENT, settings.autoOrient);
    m_settingsMenu->Check(ID_MENU_SRGB, settings.srgb);
    m_settingsMenu->Check(ID_MENU_KEEP_METADATA, settings.keepMetadata);
    m_settingsMenu->Check(ID_MENU_ALLOW_DAMAGED, settings.allowDamaged);
    m_settingsMenu->Check(ID_MENU_ANIMATED, settings.animated);
    m_namingMenu->Apply(settings);
}

void MainFrame::RememberSettings(const mivora::RunSettings& settings) const {
    if (!m_settingsMenu->IsChecked(ID_MENU_REMEMBER_SETTINGS)) return;
    wxString error;
    if (!mivora::SaveSettings(mivora::SettingsFilePath(), settings, error))
        wxMessageOutputStderr().Printf("mivora: the settings were not saved: %s\n", error);
}

// Puts back the panel's and the menu's defaults; whether they are
// remembered stays as it is.
void MainFrame::OnResetSettings(wxCommandEvent&) { ApplySettings(mivora::RunSettings()); }

void MainFrame::OnRememberSettings(wxCommandEvent&) {
    if (m_settingsMenu->IsChecked(ID_MENU_REMEMBER_SETTINGS)) {
        RememberSettings(CaptureRunSettings());
        return;
    }
    // Off: nothing of this session stays behind.
    const wxString file = mivora::SettingsFilePath();
    if (wxFileName::FileExists(file) && !wxRemoveFile(file))
        wxMessageOutputStderr().Printf("mivora: cannot remove '%s'\n", file);
}

wxString MainFrame::SettingsProblem(const mivora::RunSettings& settings) const {
    const mivora::SettingCheck check = mivora::CheckRunSettings(settings);
    switch (check.problem) {
        case mivora::SettingProblem::None:
            break;
        case mivora::SettingProblem::OutOfRange:
            return wxString::Format(U8("設定の値が範囲外です: %s (%s)"), check.member,
                                    check.detail);
        case mivora::SettingProblem::AffixSeparator:
            // A '/' would put the outputs outside the output folder.
            return U8("ファイル名に付ける文字に「/」は使えません。");
        case mivora::SettingProblem::NameTemplate:
            return U8("ファイル名の書式が正しくありません: ") + check.detail;
        case mivora::SettingProblem::TransparentPad:
            return U8("この出力画像フォーマットは透明な背景色を保存できません。") +
                   mivora::FormatsWithAlpha(true, U8("・")) +
                   U8(" を選ぶか、不透明な背景色にしてください。");
    }
    return wxString();
}

mivora::SizeRule MainFrame::CurrentSizeRule(mivora::SizeRule boxRule) const {
    return m_sizeRadio->GetValue() && !m_ratioRadio->GetValue() ? boxRule
                                                               : mivora::SizeRule::Ratio;
}

wxString MainFrame::FileNameAddStr(const wxString& sourcePath, int formatIndex,
                                   const wxString& affix, int position) {
    if (formatIndex < 0 || static_cast<size_t>(formatIndex) >= m_formatExts.size()) return {};
    return mivora::NameModeFileName(sourcePath, m_formatExts[formatIndex], affix, position);
}

// ---------------------------------------------------------------------------
// Source list

void MainFrame::ImageAdd(wxCommandEvent&) {
    // Several files at once, from the folder of the last one added (also
    // after クリア).
    wxFileDialog dialog(this, _("Open Image file"), m_listEditing->LastAddFolder(), wxEmptyString,
                        AddDialogWildcard(), wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
    if (dialog.ShowModal() == wxID_CANCEL) return;
    wxArrayString paths;
    dialog.GetPaths(paths);
    m_listEditing->Add(mivora::SourceList(paths));
}

void MainFrame::ListStartPaths(const wxArrayString& paths) {
    wxArrayString found, missing;
    for (const wxString& given : paths) {
        // Full paths, as the dialogs and drops give them.
        wxFileName name(given);
        name.MakeAbsolute();
        const wxString path = name.GetFullPath();
        if (wxFileName::Exists(path, wxFILE_EXISTS_ANY))
            found.Add(path);
        else
            missing.Add(given);
    }
    // Listed as a drop lists them: a folder as the image files in its tree.
    m_listEditing->Add(ExpandFolderSources(found, FirstLine(m_outFolderText)));
    // Logged now, shown by the log window once the main window is up.
    if (!missing.empty())
        wxLogError("%s", wxString(_("These files or folders do not exist:")) + "\n" +
                             wxJoin(missing, '\n', '\0'));
}

void MainFrame::ImageListClear(wxCommandEvent&) {
    m_previewTimer.Stop();
    m_previewWorker->Cancel();
    m_preview->UnsetToolTip();
    m_sourceList->Clear();
    m_sourcePaths.Clear();
    m_listEditing->Cleared();
    m_previewImage = wxImage();
    m_previewBitmap = wxBitmap();
    m_preview->SetBitmap(wxNullBitmap);
    ShowPreviewText(wxString());
    m_gauge->SetValue(0);
    m_progressLine->Clear();
}

void MainFrame::ImageView(wxMouseEvent& event) {
    if (m_sourcePaths.IsEmpty()) return;
    // The entry double-clicked; of several selected, the first.
    wxArrayInt selections;
    m_sourceList->GetSelections(selections);
    if (selections.empty()) return;
    int selection = *std::min_element(selections.begin(), selections.end());
    if (selections.size() > 1) {
        const int hit = m_sourceList->HitTest(event.GetPosition());
        if (hit != wxNOT_FOUND && m_sourceList->IsSelected(hit)) selection = hit;
    }
    if (static_cast<size_t>(selection) >= m_sourcePaths.size()) return;
    // Nothing is shown until the new preview arrives: a file that fails must
    // not leave the last picture standing as if it were this one.
    m_previewImage = wxImage();
    m_previewBitmap = wxBitmap();
    m_preview->SetBitmap(wxNullBitmap);
    m_preview->UnsetToolTip();
    ShowPreviewText(wxString());
    // The file is checked and decoded in a worker process with a batch's
    // limits (a second double click gives up the first); the timer collects
    // the picture while the window goes on.
    m_previewWorker->Request(m_sourcePaths[selection], 200, 100,
                             m_settingsMenu->IsChecked(ID_MENU_AUTO_ORIENT));
    PollPreview();
    if (m_previewWorker->Pending()) m_previewTimer.Start(10);
}

void MainFrame::ShowPreviewText(const wxString& reason) {
    const bool show = !reason.empty();
    if (show) {
        m_previewText->SetLabel(reason);
        m_previewText->Wrap(std::max(80, m_sourceList->GetSize().GetWidth()));
    }
    if (m_previewText->IsShown() == show && !show) return;
    m_preview->Show(!show);
    m_previewText->Show(show);
    m_previewText->GetContainingSizer()->Layout();
}

bool MainFrame::PreviewPending() const { return m_previewWorker && m_previewWorker->Pending(); }

void MainFrame::PollPreview() {
    wxImage pixels;
    wxArrayString reasons;
    if (!m_previewWorker->Poll(pixels, reasons)) return;
    m_previewTimer.Stop();
    m_previewImage = pixels;
    m_previewBitmap = pixels.IsOk() ? wxBitmap(pixels, -1, 1.0) : wxBitmap();
    // The preview stays where the group's sizer put it, under the list: a
    // fixed position would move it out of the fixed-size window under GTK.
    m_preview->SetBitmap(m_previewBitmap);
    // A preview that fails asks nothing of the user: its reason is written
    // in the preview's place, and the toolkit's messages with it show when
    // the pointer rests there.
    wxString text;
    for (const wxString& reason : reasons) text += (text.empty() ? "" : "\n") + reason;
    if (text.empty())
        m_preview->UnsetToolTip();
    else
        m_preview->SetToolTip(text);
    ShowPreviewText(pixels.IsOk() || reasons.empty() ? wxString() : reasons[0]);
}

// ---------------------------------------------------------------------------
// Batch

void MainFrame::AppBuild(wxCommandEvent&) {
    // The progress last shown by any batch; the next batch starts from it.
    static int set_value = 0;

    if (m_batchRunning) return;  // Build pressed again during a batch's yield
    if (m_sourcePaths.IsEmpty()) {
        ErrorMessage(U8("変換元画像が指定されていません。"));
        return;
    }
    if (m_outFolderText->GetLastPosition() < 1) {
        ErrorMessage(U8("出力先フォルダが指定されていません。"));
        return;
    }

    // A number typed but not yet entered is the number used, and the field
    // shows it as used (held to its range).
    for (wxSpinCtrl* spin : {m_startSpin, m_digitsSpin, m_ratioSpin, m_widthSpin, m_heightSpin})
        CommitTypedValue(spin);
    const mivora::RunSettings settings = CaptureRunSettings();
    // The core's checks, which the command line makes too.
    const wxString problem = SettingsProblem(settings);
    if (!problem.empty()) {
        ErrorMessage(problem);
        return;
    }
    if (!m_outFolder->Ensure(settings.outFolder)) return;
    RememberSettings(settings);
    // The batch works on the list as it is now, each file with the folders
    // its output mirrors; Add and Clear during the batch change the window's
    // list, not this run.
    std::vector<std::uint64_t> rowIds;
    const mivora::SourceList sources = m_listEditing->StartBatch(rowIds);
    m_cancel.Reset();
    m_progressLine->Start(sources.size());
    ShowProgress(set_value);

    mivora::BatchHooks hooks;
    // The radio buttons are read again for every file; the menu's rule for
    // the box is the one of the batch's start.
    hooks.sizeRule = [this, boxRule = settings.boxRule] { return CurrentSizeRule(boxRule); };
    hooks.fileDone = [&](size_t index, size_t total, const mivora::FileResult& result) {
        // Under a size limit each source's line says what the limit chose.
        m_listEditing->FileDone(index, rowIds[index], result,
                                settings.maxBytes > 0 ? ChosenSizeText(result) : wxString());
        m_outName = result.outName;
        m_srcWidth = result.srcWidth;
        m_srcHeight = result.srcHeight;
        m_dstWidth = static_cast<int32_t>(std::min<long long>(result.dstWidth, INT32_MAX));
        m_dstHeight = static_cast<int32_t>(std::min<long long>(result.dstHeight, INT32_MAX));
        if (settings.serial) {
            m_digitsText = wxString::Format("%i", settings.digits);
            m_serialName = mivora::SerialNumberText(
                static_cast<long long>(settings.startNumber) + static_cast<long long>(index),
                settings.digits);
        }
        set_value = mivora::ProgressPercent(index + 1, total);
        m_progressLine->FileDone(index + 1);
        ShowProgress(set_value);
        wxTheApp->Yield();
    };
    hooks.cancel = &m_cancel;
    // Only the failures stay for the report at the end, so that the memory
    // of a batch stays flat however long the list is.
    hooks.keepEveryResult = false;

    // The files are converted in worker processes; while the next file in
    // list order is still being converted, the event loop keeps running, so
    // the window repaints and a Cancel is seen at once. A Cancel seen there
    // ends the batch before that file unless it is finished right after.
    // The workers run at a lower priority than the window, which then gets
    // the processor whenever it needs it.
    mivora::ParallelOptions options;
    options.workerNice = 10;
    options.cancelGrace = m_cancelGrace;
    options.waiting = [this] {
        m_progressLine->Tick();
        wxTheApp->Yield(true);
    };

    m_batchRunning = true;
    mivora::BatchSummary summary;
    try {
        summary = mivora::RunParallelBatch(sources, settings, hooks, options);
    } catch (const std::exception& e) {
        summary.aborted = true;
        summary.abortReason = wxString::FromUTF8(e.what());
    }
    m_batchRunning = false;

    m_progressLine->Finish(summary);
    m_listEditing->BatchDone();
    ReportBatchErrors(summary);
    if (m_closePending) {
        RememberSettings(CaptureRunSettings());
        Destroy();
    }
}

void MainFrame::ShowProgress(int percent) { m_gauge->SetValue(percent); }

wxString FailureLogLine(const mivora::FileResult& result) {
    // Our reason first; what the toolkit said about the file after it, in
    // parentheses, so that the two are not read as one sentence.
    wxString line = result.sourcePath + ": ";
    if (result.messages.empty())
        line += result.status == mivora::FileResult::Status::Skipped ? _("skipped") : _("failed");
    else
        line += result.messages[0];
    wxString toolkit;
    for (size_t i = 1; i < result.messages.size(); ++i)
        toolkit << (toolkit.empty() ? "" : "; ") << result.messages[i];
    if (!toolkit.empty()) line << " (" << toolkit << ")";
    return line;
}

wxString WarningLogLine(const mivora::FileResult& result, const wxString& warning) {
    return result.sourcePath + ": " + _("warning: ") + warning;
}

wxString ChosenSizeText(const mivora::FileResult& result) {
    if (result.quality > 0)
        return wxString::Format(_("quality %d, %lld x %lld"), result.quality, result.dstWidth,
                                result.dstHeight);
    return wxString::Format("%lld x %lld", result.dstWidth, result.dstHeight);
}

wxString WarningLogSummary(size_t warned, size_t total) {
    // TRANSLATORS: the first number is the files written with warnings, the
    // second all the files of the batch.
    return wxString::Format(wxPLURAL("%zu of %zu file was written with warnings",
                                     "%zu of %zu files were written with warnings", total),
                            warned, total);
}

wxString FailureLogSummary(size_t notConverted, size_t total) {
    // TRANSLATORS: the first number is the files that failed, the second all
    // the files of the batch.
    return wxString::Format(wxPLURAL("%zu of %zu file could not be converted",
                                     "%zu of %zu files could not be converted", total),
                            notConverted, total);
}

void MainFrame::ReportBatchErrors(const mivora::BatchSummary& summary) {
    // Logged together after the run, so the toolkit's log window shows every
    // failure of the batch at once instead of stopping at each file: one line
    // a file in its list, and the summary, logged last, as its message.
    // The results hold the files that were not written (and those written
    // with warnings); `done` counts every file the batch went through.
    size_t notConverted = 0, warned = 0;
    const size_t total = summary.done;
    for (const mivora::FileResult& result : summary.results) {
        if (result.status == mivora::FileResult::Status::Written ||
            result.status == mivora::FileResult::Status::Kept)
            continue;
        ++notConverted;
        wxLogError("%s", FailureLogLine(result));
    }
    // The warnings of files that were written, after the failures.
    for (const mivora::FileResult& result : summary.results) {
        if (result.status != mivora::FileResult::Status::Written || result.messages.empty())
            continue;
        ++warned;
        for (const wxString& warning : result.messages)
            wxLogWarning("%s", WarningLogLine(result, warning));
    }
    if (warned > 0) wxLogWarning("%s", WarningLogSummary(warned, total));
    if (notConverted > 0) wxLogError("%s", FailureLogSummary(notConverted, total));
    if (summary.aborted) wxLogError("%s", summary.abortReason);
}

void MainFrame::AppCansel(wxCommandEvent&) { m_cancel.Cancel(); }

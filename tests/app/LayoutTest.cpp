// Nothing of the window cut off in the theme and fonts it is drawn with:
// every single-line field as high as a text entry, in the main window and in
// every dialog with a field, and a start-up without a toolkit warning.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <wx/filename.h>
#include <wx/testing.h>
#include <wx/textdlg.h>

#include <gtk/gtk.h>
#include <wx/display.h>

#include "BatchLog.h"
#include "GtkControls.h"
#include "NameTemplateDialog.h"
#include "OutputMenu.h"
#include "TempDir.h"
#include "TestFrame.h"

namespace {

using mivora::test::TempDir;

// The height GTK asks for a text entry of `parent`'s font holding a name
// with an underscore and descenders, measured on a field made for it.
int EntryHeight(wxWindow* parent, const wxFont& font) {
    auto* probe = new wxTextCtrl(parent, wxID_ANY, "gui_share_jpg");
    probe->SetFont(font);
    const int height = NaturalFieldHeight(probe);
    probe->Destroy();
    return height;
}

// Every single-line field under `top`, shown as it is: at least as high as a
// text entry of its font. Returns the number of fields seen.
int ExpectFieldsWhole(wxWindow* top, const std::string& where) {
    int seen = 0;
    for (wxWindow* child : top->GetChildren()) {
        auto* text = wxDynamicCast(child, wxTextCtrl);
        if (text && !text->IsMultiLine() && text->IsShown()) {
            ++seen;
            const int want = EntryHeight(text->GetParent(), text->GetFont());
            EXPECT_GT(want, text->GetCharHeight()) << where;
            EXPECT_GE(text->GetSize().GetHeight(), want)
                << where << ": the field holding \"" << text->GetValue().utf8_str() << "\" is "
                << text->GetSize().GetHeight() << " px high";
        }
        seen += ExpectFieldsWhole(child, where);
    }
    return seen;
}

// Shows a dialog the window opens (modal in the program) without its modal
// loop, checks its fields and cancels it.
class CheckFieldsOf : public wxExpectModalBase<wxTextEntryDialog, CheckFieldsOf> {
public:
    explicit CheckFieldsOf(std::string where) : m_where(std::move(where)) {}

protected:
    int OnInvoked(wxTextEntryDialog* dialog) const override {
        dialog->Show();
        EXPECT_TRUE(guitest::WaitFor([&] { return dialog->IsShownOnScreen(); }));
        guitest::Pump(100);
        EXPECT_EQ(1, ExpectFieldsWhole(dialog, m_where));
        dialog->Hide();
        return wxID_CANCEL;
    }

private:
    std::string m_where;
};

TEST_F(FrameTest, EverySingleLineFieldIsAsHighAsATextEntry) {
    // A folder name with an underscore and descenders, as a user picks it.
    frame->m_outFolderText->SetValue("/home/user/gui_share");
    guitest::Pump(100);
    EXPECT_EQ(2, ExpectFieldsWhole(frame, "main window"));

    NameTemplateDialog templ(frame, "{date:%Y%m%d}_{n:03}",
                             [](const wxString&) { return wxString("20240501_001.jpg"); });
    templ.Show();
    ASSERT_TRUE(guitest::WaitFor([&] { return templ.IsShownOnScreen(); }));
    guitest::Pump(100);
    EXPECT_EQ(1, ExpectFieldsWhole(&templ, "name template dialog"));
    templ.Hide();

    wxCommandEvent maxSize(wxEVT_MENU, ID_MENU_MAX_SIZE);
    wxTEST_DIALOG(frame->ProcessWindowEvent(maxSize), CheckFieldsOf("size limit dialog"));
    wxCommandEvent save(wxEVT_MENU, ID_MENU_PRESET_SAVE);
    wxTEST_DIALOG(frame->ProcessWindowEvent(save), CheckFieldsOf("preset name dialog"));
}

// Checks the log window as it opens: on the screen, with every message in
// its list and none reaching past the list's width (they wrap).
class CheckLogWindow : public wxExpectModalBase<BatchLogDialog, CheckLogWindow> {
public:
    explicit CheckLogWindow(std::vector<wxString> listed) : m_listed(std::move(listed)) {}

protected:
    int OnInvoked(BatchLogDialog* dialog) const override {
        dialog->Show();
        EXPECT_TRUE(guitest::WaitFor([&] { return dialog->IsShownOnScreen(); }));
        guitest::Pump(200);
        const wxRect screen = wxDisplay(0u).GetGeometry();
        EXPECT_TRUE(screen.Contains(dialog->GetScreenRect()));
        const wxString shown = dialog->List()->GetValue();
        for (const wxString& message : m_listed)
            EXPECT_NE(wxNOT_FOUND, shown.Find(message)) << message.utf8_str();
        GtkAdjustment* sideways =
            gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(dialog->List()->GetHandle()));
        EXPECT_LE(gtk_adjustment_get_upper(sideways), gtk_adjustment_get_page_size(sideways))
            << "a message reaches past the list's width";
        // No line is cut at the bottom either: the short ones fit whole.
        EXPECT_GE(dialog->List()->GetSize().GetHeight(), 4 * dialog->List()->GetCharHeight());
        wxFileName::Mkdir(MIVORA_SCREENSHOT_DIR, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        EXPECT_TRUE(guitest::SaveScreenshot(dialog, MIVORA_SCREENSHOT_DIR "/failure-log.png"));
        dialog->Hide();
        return wxID_OK;
    }

private:
    std::vector<wxString> m_listed;
};

// The log window after a batch with failures, as the program logs them:
// each file's line, then the summary.
TEST_F(FrameTest, TheLogWindowShowsEveryMessageWholeAtItsFirstSize) {
    wxString deep = "/home/user";
    for (int i = 0; i < 12; ++i) deep << wxString::FromUTF8("/写真の整理フォルダ") << i;
    const std::vector<wxString> listed = {
        deep + wxString::FromUTF8("/IMG_0001.tif: 画像データが壊れています。画像の一部が欠けています "
                                  "(Using code not yet in table (module \"image\"))"),
        "/tmp/a.png: cannot load the image",
        deep + "/" + wxString('x', 300) + ".png: no image format recognises the data",
    };
    wxLog* previous = wxLog::SetActiveTarget(new BatchLog);
    for (const wxString& line : listed) wxLogError("%s", line);
    wxLogError("%s", wxString::FromUTF8("4 件中 3 件を変換できませんでした"));
    wxTEST_DIALOG(wxLog::FlushActive(), CheckLogWindow(listed));
    delete wxLog::SetActiveTarget(previous);
}

// The program as a user starts it, on this display: what it prints on
// standard error until its window is up holds no warning of the toolkit
// (GTK's criticals came from allocating the window less than its contents).
TEST(StartUp, ItPrintsNoToolkitWarning) {
    TempDir dir;
    const std::string errors = (dir.Path() + "/stderr.txt").ToStdString();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!freopen(errors.c_str(), "w", stderr)) _exit(126);
        execl(MIVORA_APP_BINARY, MIVORA_APP_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    // Up: its window is mapped (it has the program's class on the desktop).
    const auto up = [] {
        FILE* list = popen("xwininfo -root -tree 2>/dev/null", "r");
        if (!list) return false;
        std::string all;
        char buffer[4096];
        for (size_t got; (got = fread(buffer, 1, sizeof buffer, list)) > 0;) all.append(buffer, got);
        pclose(list);
        return all.find("\"org.example.Mivora\"") != std::string::npos &&
               all.find(wxString::FromUTF8("画像リサイズ専門 Mivora").utf8_string()) !=
                   std::string::npos;
    };
    const bool shown = guitest::WaitFor(up);
    guitest::Pump(1000);  // laid out, measured again on the screen, painted
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(shown) << "the program's window did not appear";
    std::ifstream in(errors);
    std::stringstream printed;
    printed << in.rdbuf();
    bool warned = false;
    for (const char* what : {"-CRITICAL", "-WARNING", "Gtk-", "GLib-"})
        warned = warned || printed.str().find(what) != std::string::npos;
    EXPECT_FALSE(warned) << printed.str();
}

}  // namespace

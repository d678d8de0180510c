// Process entry of the desktop program.
#include <string>
#include <vector>

#include <wx/app.h>

#include "BuildInfo.h"
#include "support/FileNames.h"
#include "GtkControls.h"
#include "support/Locale.h"
#include "Mivora.h"

wxIMPLEMENT_APP_NO_MAIN(MainApp);

int main(int argc, char** argv) {
    mivora::EnsureUtf8Locale();
    // The desktop matches the window to its launcher by this name.
    SetDesktopApplicationId(MIVORA_APP_ID);
    // The arguments converted as the core converts file names, so that a
    // name that is not valid UTF-8 still names its file (the toolkit's own
    // conversion drops such an argument).
    std::vector<std::wstring> storage;
    for (int i = 0; i < argc; ++i)
        storage.push_back(mivora::FileNameFromBytes(argv[i]).ToStdWstring());
    std::vector<wxChar*> wideArgv;
    for (std::wstring& arg : storage) wideArgv.push_back(arg.data());
    wideArgv.push_back(nullptr);
    return wxEntry(argc, wideArgv.data());
}

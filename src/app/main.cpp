// Process entry of the desktop program.
#include <wx/app.h>

#include "Locale.h"
#include "Mivora.h"

wxIMPLEMENT_APP_NO_MAIN(MainApp);

int main(int argc, char** argv) {
    mivora::EnsureUtf8Locale();
    return wxEntry(argc, argv);
}

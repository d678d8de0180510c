// mivora-manual-page: writes the manual page of mivora-batch at build time.
//   mivora-manual-page LANGUAGE LOCALE_FOLDER LAYOUT OUTPUT
// LANGUAGE is a catalogue's name ("ja") or "en"; LOCALE_FOLDER the folder
// laid out as share/locale that holds the compiled catalogues; LAYOUT the
// roff template with the page's prose (see ManualPage.h).
#include <wx/ffile.h>
#include <wx/image.h>
#include <wx/init.h>

#include <cstdio>

#include "ManualPage.h"
#include "formats/FormatTable.h"
#include "support/Translations.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s LANGUAGE LOCALE_FOLDER LAYOUT OUTPUT\n", argv[0]);
        return 2;
    }
    wxInitializer initializer;
    if (!initializer.IsOk()) return 1;
    const wxString language = wxString::FromUTF8(argv[1]);
    mivora::UseTranslations(language, wxString::FromUTF8(argv[2]));
    mivora::InitImageHandlers();

    wxString layout;
    wxFFile in(wxString::FromUTF8(argv[3]), "rb");
    if (!in.IsOpened() || !in.ReadAll(&layout, wxConvUTF8)) return 1;
    const wxString page = mivora::cli::ManualPage(layout, language == "ja");
    wxFFile out(wxString::FromUTF8(argv[4]), "wb");
    const wxScopedCharBuffer bytes = page.utf8_str();
    if (!out.IsOpened() || out.Write(bytes.data(), bytes.length()) != bytes.length() ||
        !out.Close())
        return 1;
    return 0;
}

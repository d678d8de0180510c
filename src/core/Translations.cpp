/*
 * Sets up the folders where the catalogues are searched, then installs a toolkit translations
 * object for the process, loading the program's catalogue and the toolkit's standard one. The
 * installation folders are worked out from the running executable's own path, so an installed copy
 * finds its catalogues wherever its prefix is. The build-tree folder is added only for a program
 * that runs from inside that tree.
 */
#include "Translations.h"

#include <climits>
#include <string>

#include <unistd.h>

#include <wx/intl.h>
#include <wx/translation.h>

#include "FileNames.h"

// Where an installation keeps the catalogues, from the folders of the
// programs and of the worker.
#ifndef MIVORA_LOCALE_FROM_BINDIR
#define MIVORA_LOCALE_FROM_BINDIR "../share/locale"
#endif
#ifndef MIVORA_LOCALE_FROM_WORKERDIR
#define MIVORA_LOCALE_FROM_WORKERDIR "../../share/locale"
#endif

namespace mivora {

void UseTranslations(const wxString& language, const wxString& extraFolder) {
    if (!extraFolder.empty()) wxFileTranslationsLoader::AddCatalogLookupPathPrefix(extraFolder);
    char self[PATH_MAX + 1];
    // readlink does not add a terminating null, so the string is built from the returned length. A
    // failure returns -1, which skips all the executable-relative folders.
    const ssize_t length = readlink("/proc/self/exe", self, PATH_MAX);
    if (length > 0) {
        std::string executable(self, static_cast<std::size_t>(length));
        // Keeping the trailing slash lets the relative path be appended directly:
        // "/usr/bin/mivora" gives "/usr/bin/", then "/usr/bin/../share/locale".
        const std::string folder = executable.substr(0, executable.rfind('/') + 1);
        for (const char* relative : {MIVORA_LOCALE_FROM_BINDIR, MIVORA_LOCALE_FROM_WORKERDIR})
            wxFileTranslationsLoader::AddCatalogLookupPathPrefix(
                FileNameFromBytes(folder + relative));
#ifdef MIVORA_BUILD_LOCALE_DIR
        static const std::string tree = MIVORA_BUILD_TREE "/";
        // The build-tree catalogues are searched only when the executable's path starts with the
        // build tree's path plus "/".
        if (executable.compare(0, tree.size(), tree) == 0)
            wxFileTranslationsLoader::AddCatalogLookupPathPrefix(MIVORA_BUILD_LOCALE_DIR);
#endif
    }

    auto* translations = new wxTranslations;
    // The language is set before any catalogue is added, so the catalogues are loaded for that
    // language.
    if (!language.empty()) translations->SetLanguage(language);
    wxTranslations::Set(translations);  // owns it
    translations->AddStdCatalog();
    translations->AddCatalog("mivora");
}

}  // namespace mivora

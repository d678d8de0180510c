/*
 * Chooses the language for the program's messages from the environment and installs the toolkit's
 * translations for it. UseTranslations takes the given language or MessagesLanguage(), and for
 * English it removes any installed translations instead. Otherwise it adds catalogue folders,
 * either as path prefixes shared by the toolkit's default file loader, found from the running
 * executable's own path, or as one FolderTranslationsLoader for `onlyFolder`. Then it sets the
 * language, installs the object and adds the toolkit's catalogue and "mivora".
 */
#include "support/Translations.h"

#include <climits>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/translation.h>

#include "support/FileNames.h"

// Where an installation keeps the catalogues, from the folders of the
// programs and of the worker.
#ifndef MIVORA_LOCALE_FROM_BINDIR
#define MIVORA_LOCALE_FROM_BINDIR "../share/locale"
#endif
#ifndef MIVORA_LOCALE_FROM_WORKERDIR
#define MIVORA_LOCALE_FROM_WORKERDIR "../../share/locale"
#endif

namespace mivora {

wxString MessagesLanguage() {
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? wxString::FromUTF8(value) : wxString();
    };
    // Only the first entry of the colon-separated list counts: "de:fr" gives "de", and an empty or
    // unset LANGUAGE falls through to the locale variables.
    wxString name = variable("LANGUAGE").BeforeFirst(':');
    for (const char* locale : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (name.empty()) name = variable(locale);
    // Drops the codeset and the modifier: "ja_JP.UTF-8@euro" becomes "ja_JP".
    name = name.BeforeFirst('.').BeforeFirst('@');
    return name.empty() || name == "C" || name == "POSIX" ? wxString("en") : name;
}

namespace {

// Catalogues from one folder only, laid out as share/locale is.
class FolderTranslationsLoader : public wxTranslationsLoader {
public:
    explicit FolderTranslationsLoader(const wxString& folder) : m_folder(folder) {}

    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString& lang) override {
        // A regional name falls back to its language: "pt_BR" tries pt_BR, then pt. For "ja" the
        // same path is checked twice.
        for (const wxString& name : {lang, lang.BeforeFirst('_')}) {
            const wxString path = m_folder + "/" + name + "/LC_MESSAGES/" + domain + ".mo";
            if (wxFileExists(path)) return wxMsgCatalog::CreateFromFile(path, domain);
        }
        return nullptr;
    }
    wxArrayString GetAvailableTranslations(const wxString& domain) const override {
        wxArrayString languages;
        wxDir dir(m_folder);
        wxString name;
        // A folder that cannot be opened yields an empty list, because `more` starts false.
        for (bool more = dir.IsOpened() && dir.GetFirst(&name, wxEmptyString, wxDIR_DIRS); more;
             more = dir.GetNext(&name))
            if (wxFileExists(m_folder + "/" + name + "/LC_MESSAGES/" + domain + ".mo"))
                languages.Add(name);
        return languages;
    }

private:
    wxString m_folder;
};

// The folders of the installation and of the build tree, added once.
void AddProgramCatalogFolders() {
    // The prefixes belong to wxFileTranslationsLoader as a whole, so a second call to
    // UseTranslations must not add them again.
    static bool added = false;
    if (added) return;
    added = true;
    char self[PATH_MAX + 1];
    // readlink does not write a terminating NUL, so the string is built from `length`. A failed
    // read adds no folders.
    const ssize_t length = readlink("/proc/self/exe", self, PATH_MAX);
    if (length <= 0) return;
    const std::string executable(self, static_cast<std::size_t>(length));
    // Keeps the trailing slash: "/usr/bin/mivora" gives "/usr/bin/", and the relative paths are
    // appended to it.
    const std::string folder = executable.substr(0, executable.rfind('/') + 1);
    for (const char* relative : {MIVORA_LOCALE_FROM_BINDIR, MIVORA_LOCALE_FROM_WORKERDIR})
        wxFileTranslationsLoader::AddCatalogLookupPathPrefix(FileNameFromBytes(folder + relative));
#ifdef MIVORA_BUILD_LOCALE_DIR
    static const std::string tree = MIVORA_BUILD_TREE "/";
    // The build tree's catalogues are used only by a program whose path lies inside that tree.
    if (executable.compare(0, tree.size(), tree) == 0)
        wxFileTranslationsLoader::AddCatalogLookupPathPrefix(MIVORA_BUILD_LOCALE_DIR);
#endif
}

}  // namespace

void UseTranslations(const wxString& language, const wxString& onlyFolder) {
    const wxString chosen = language.empty() ? MessagesLanguage() : language;
    // The messages are written in English: nothing to look up, and no
    // catalogue searched for (a worker starts for every few files).
    if (chosen == "en" || chosen.StartsWith("en_")) {
        wxTranslations::Set(nullptr);
        return;
    }
    auto* translations = new wxTranslations;
    if (onlyFolder.empty()) {
        AddProgramCatalogFolders();
    } else {
        // The custom loader replaces the default file loader, so the prefixes above are not
        // searched.
        translations->SetLoader(new FolderTranslationsLoader(onlyFolder));
    }
    translations->SetLanguage(chosen);
    wxTranslations::Set(translations);  // owns it
    translations->AddStdCatalog();
    translations->AddCatalog("mivora");
}

}  // namespace mivora

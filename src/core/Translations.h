// The program's messages in the user's language: its own catalogue
// ("mivora", from packaging/po) and the toolkit's ("wxstd"), through the
// toolkit's gettext-compatible translations.
#pragma once

#include <wx/string.h>

namespace mivora {

// Installs the translations for this process, once, before any message is
// made. `language` is a catalogue name such as "ja"; empty chooses by the
// environment as gettext does (LANGUAGE, then LC_ALL, LC_MESSAGES, LANG),
// and a language without a catalogue keeps the English texts. The catalogue
// is looked for in the installation that holds the running program
// (../share/locale from bin/, ../../share/locale from libexec/mivora/), then
// in the build tree for a program built in it, then in the system's folders;
// `extraFolder`, when given, is searched first.
void UseTranslations(const wxString& language = wxString(),
                     const wxString& extraFolder = wxString());

}  // namespace mivora

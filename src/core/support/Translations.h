// The program's messages in the user's language: its own catalogue
// ("mivora", from packaging/po) and the toolkit's ("wxstd"), through the
// toolkit's gettext-compatible translations.
#pragma once

#include <wx/string.h>

namespace mivora {

// The language the user asks the messages in: the first of $LANGUAGE's
// list; without it the language of the messages' locale (LC_ALL, else
// LC_MESSAGES, else LANG), "ja_JP" from "ja_JP.UTF-8"; "en" for the C and
// POSIX locales and when none is set.
wxString MessagesLanguage();

// Installs the translations for this process, once, before any message is
// made. `language` is a catalogue name such as "ja"; empty chooses
// MessagesLanguage(), and a language without a catalogue keeps the English
// texts. The catalogue is looked for in the installation that holds the running program
// (../share/locale from bin/, ../../share/locale from libexec/mivora/), then
// in the build tree for a program built in it, then in the system's folders.
// `onlyFolder`, when given, is the one folder searched instead (laid out as
// share/locale is).
void UseTranslations(const wxString& language = wxString(),
                     const wxString& onlyFolder = wxString());

}  // namespace mivora

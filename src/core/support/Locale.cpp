/*
 * Adopts the environment's locale, then, unless its codeset is UTF-8, switches only LC_CTYPE to
 * C.UTF-8, or to the C.utf8 spelling.
 */
#include "support/Locale.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>

namespace mivora {

void EnsureUtf8Locale() {
    std::setlocale(LC_ALL, "");
    const char* codeset = nl_langinfo(CODESET);
    if (codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0)) return;
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "C.utf8");
}

}  // namespace mivora

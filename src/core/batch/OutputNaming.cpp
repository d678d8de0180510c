#include "batch/OutputNaming.h"

#include <string>

#include <wx/filename.h>

#include "settings/RunSettings.h"

namespace mivora {

wxString NameModeFileName(const wxString& sourcePath, const wxString& ext,
                          const wxString& affix, int position) {
    // wxFileName in the native format: the name is the last component up to
    // its last dot ("archive.tar.gz" -> "archive.tar").
    const wxString base = wxFileName(sourcePath).GetName();
    switch (position) {
        case 0: return affix + base + "." + ext;
        case 1: return base + affix + "." + ext;
        case 2: return base + "." + ext;
        default: return wxString();
    }
}

wxString SerialNumberText(long long n, int digits) {
    // Built by hand rather than with a "%0<digits>i" format: the digit count
    // goes up to 10000, and a printf field that wide is not something to
    // rely on. The result matches printf's %0*lli: the width counts a minus
    // sign, the zeros go after it ("-05" for -5 at width 3), and a digit count
    // below 1 means no padding.
    const bool negative = n < 0;
    // Magnitude in unsigned arithmetic so that the most negative value works.
    const unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    const std::string number = std::to_string(magnitude);
    const std::size_t used = number.size() + (negative ? 1 : 0);
    const std::size_t width = digits > 0 ? static_cast<std::size_t>(digits) : 0;

    std::string text;
    text.reserve(width > used ? width : used);
    if (negative) text += '-';
    if (width > used) text.append(width - used, '0');
    text += number;
    return wxString::FromAscii(text.c_str(), text.size());
}

wxString SerialModeFileName(long long n, int digits, const wxString& affix,
                            int position, const wxString& ext) {
    const wxString number = SerialNumberText(n, digits);
    wxString name;
    switch (position) {
        case 0: name = affix + number; break;
        case 1: name = number + affix; break;
        default: name = number; break;  // 2 (none) and any other value
    }
    return name + "." + ext;
}

bool AffixHasSeparator(const wxString& affix, int position) {
    return position != AffixNone && affix.Contains('/');
}

}  // namespace mivora

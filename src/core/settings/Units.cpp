/*
 * Reads and writes byte sizes with decimal or binary unit suffixes, and converts print lengths in
 * cm, mm or inches to pixels at a resolution and back. ParseByteSize and PrintLengthPixels share
 * one strict decimal reader, so signs, exponents, commas and inner spaces are rejected.
 */
#include "settings/Units.h"

#include <cmath>

namespace mivora {

namespace {

// Digits with at most one '.' among or after them; nothing else.
bool ParseDecimal(const wxString& text, double& value) {
    // More than 20 characters is refused before any conversion.
    if (text.empty() || text.length() > 20) return false;
    int dots = 0, digits = 0;
    for (const wxUniChar c : text) {
        if (c == '.') {
            if (++dots > 1) return false;
        } else if (c >= '0' && c <= '9') {
            ++digits;
        } else {
            return false;
        }
    }
    // At least one digit is required, so "." alone fails while "5." and ".5" pass.
    return digits > 0 && text.ToCDouble(&value);
}

}  // namespace

bool ParseByteSize(const wxString& text, long long& bytes) {
    struct Unit {
        const char* suffix;
        double factor;
    };
    // Longer suffixes first, so that "KB" is not read as "B" nor "KiB" as "iB".
    static const Unit kUnits[] = {
        {"kib", 1024.0}, {"mib", 1048576.0}, {"gib", 1073741824.0},
        {"ki", 1024.0},  {"mi", 1048576.0},  {"gi", 1073741824.0},
        {"kb", 1e3},     {"mb", 1e6},        {"gb", 1e9},
        {"k", 1e3},      {"m", 1e6},         {"g", 1e9},
        {"b", 1.0},
    };
    // Lowered so that the lowercase suffix table matches any case, e.g. "2MiB" becomes "2mib".
    wxString number = text.Strip(wxString::both).Lower();
    double factor = 1.0;
    // The first suffix that matches in table order wins: "2mib" takes "mib" (factor 1048576) and
    // leaves "2"; the trailing strip below then accepts "500 k".
    for (const Unit& unit : kUnits)
        if (number.EndsWith(unit.suffix)) {
            number.RemoveLast(wxStrlen(unit.suffix));
            factor = unit.factor;
            break;
        }
    double value = 0;
    if (!ParseDecimal(number.Strip(wxString::trailing), value)) return false;
    // The floor drops a fraction of a byte: "1.5k" gives 1500, and "0.5" gives 0, which the range
    // check refuses.
    const double total = std::floor(value * factor);
    if (total < 1 || total > static_cast<double>(kMaxByteSize)) return false;
    bytes = static_cast<long long>(total);
    return true;
}

wxString FormatByteSize(long long bytes) {
    // Decimal units are tried before binary ones at each size: 1048576 is not a multiple of
    // 1000000 and gives "1Mi", while 1024000 gives "1024K". Nothing larger than M is written, so
    // 1e9 bytes is "1000M".
    if (bytes >= 1000000 && bytes % 1000000 == 0) return wxString::Format("%lldM", bytes / 1000000);
    if (bytes >= 1048576 && bytes % 1048576 == 0) return wxString::Format("%lldMi", bytes / 1048576);
    if (bytes >= 1000 && bytes % 1000 == 0) return wxString::Format("%lldK", bytes / 1000);
    if (bytes >= 1024 && bytes % 1024 == 0) return wxString::Format("%lldKi", bytes / 1024);
    return wxString::Format("%lld", bytes);
}

PrintUnit TakePrintUnit(wxString& text) {
    const wxString lower = text.Lower();
    PrintUnit unit = PrintUnit::Pixels;
    if (lower.EndsWith("cm")) unit = PrintUnit::Centimetre;
    else if (lower.EndsWith("mm")) unit = PrintUnit::Millimetre;
    else if (lower.EndsWith("in")) unit = PrintUnit::Inch;
    // Every recognised suffix is two characters long; "5in" leaves "5".
    if (unit != PrintUnit::Pixels) text.RemoveLast(2);
    return unit;
}

long long PrintLengthPixels(const wxString& length, PrintUnit unit, int dpi) {
    double value = 0;
    // 0 for no resolution or a length that is not a plain decimal.
    if (dpi <= 0 || !ParseDecimal(length, value)) return 0;
    double inches = value;
    switch (unit) {
        case PrintUnit::Centimetre: inches = value / 2.54; break;
        case PrintUnit::Millimetre: inches = value / 25.4; break;
        case PrintUnit::Inch: break;
        // A length without print units is not converted here.
        case PrintUnit::Pixels: return 0;
    }
    // A hair below .5 from the decimal conversion still rounds up.
    const double pixels = std::floor(inches * dpi + 0.5 + 1e-9);
    // 10cm at 300 dpi: 10 / 2.54 = 3.937 in, times 300 = 1181.1, so 1181 pixels. Results below 1
    // or above 1e9 give 0.
    return pixels >= 1 && pixels <= 1e9 ? static_cast<long long>(pixels) : 0;
}

double PixelsAsLength(long long pixels, PrintUnit unit, int dpi) {
    // Pixels are returned before the resolution check, so they need no dpi.
    if (unit == PrintUnit::Pixels) return static_cast<double>(pixels);
    if (dpi <= 0) return 0;
    const double inches = static_cast<double>(pixels) / dpi;
    switch (unit) {
        case PrintUnit::Centimetre: return inches * 2.54;
        case PrintUnit::Millimetre: return inches * 25.4;
        case PrintUnit::Inch:
        case PrintUnit::Pixels: break;
    }
    // Inches are returned as they are: 1181 pixels at 300 dpi give 3.937.
    return inches;
}

}  // namespace mivora

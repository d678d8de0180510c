// Sizes as people write them: a file size with a unit ("500K", "2M",
// "800KB") and a length in print units at a resolution ("10cm" at 300 dpi).
#pragma once

#include <wx/string.h>

namespace mivora {

// `text` as a number of bytes: digits, optionally with a decimal fraction,
// then an optional unit: K or KB (1000), M or MB (1000^2), G or GB
// (1000^3), Ki or KiB (1024), Mi or MiB (1024^2), Gi or GiB (1024^3), B or
// none (bytes); case does not matter. A file within "500K" is within 500 KB
// whichever way a form reads the K. A fraction of a byte is dropped. False
// unless the result is 1 ... kMaxByteSize.
bool ParseByteSize(const wxString& text, long long& bytes);
inline constexpr long long kMaxByteSize = 1LL << 40;

// The text ParseByteSize reads back as `bytes` ("500K", "2M", "512Ki",
// "2Mi" or the bytes), for a settings dialog.
wxString FormatByteSize(long long bytes);

// The print units of a length: none (pixels), cm, mm or in.
enum class PrintUnit { Pixels, Centimetre, Millimetre, Inch };

// A trailing "cm", "mm" or "in" of `text` (any case) is removed into `unit`;
// without one, `unit` is Pixels and `text` stays.
PrintUnit TakePrintUnit(wxString& text);

// `length` in `unit` at `dpi` dots per inch as pixels, rounded half up; 0
// when it is not a positive decimal number or gives less than one pixel.
long long PrintLengthPixels(const wxString& length, PrintUnit unit, int dpi);

// `pixels` at `dpi` dots per inch as a length in `unit` (not rounded); the
// pixels themselves for Pixels, 0 without a resolution.
double PixelsAsLength(long long pixels, PrintUnit unit, int dpi);

}  // namespace mivora

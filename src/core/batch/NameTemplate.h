// Output names from a template such as "{date:%Y%m%d}_{name}_{w}x{h}": the
// alternative to the affix and serial rules (OutputNaming.h), which stay the
// default. The template gives the name without its extension; the output
// format's extension always follows, because it is what picks the encoder.
//
// Tokens:
//   {name}    the source's name without its extension (as name mode takes it)
//   {ext}     the source's own extension ("jpeg" of photo.jpeg; empty if none)
//   {n}       the serial number (start number + the source's index in the
//             list), zero-padded to the digit count; {n:03} to 3 digits
//   {w} {h}   the output's width and height in pixels
//   {date}    the date the photograph was taken (EXIF), else the file's
//             modification time, as %Y-%m-%d; {date:FORMAT} with strftime's
//             conversions (%Y%m%d, %Y-%m-%d_%H%M%S ...)
//   {folder}  the name of the source's folder
//   {format}  the output format's name (png, jpeg, bmp, tiff, webp, avif)
//   {preset}  the name of the preset the output was made with (empty if none)
//   {{ }}     a literal brace
// The result is a part of a file name: a '/' in it, from the template or a
// token's value, is refused.
#pragma once

#include <ctime>
#include <vector>

#include <wx/string.h>

namespace mivora {

// What the tokens of one output name stand for.
struct NameFields {
    wxString sourcePath;
    long long serial = 1;
    int digits = 2;
    long long width = 0, height = 0;  // the output's size
    // The date as local broken-down time; `haveDate` false: unknown.
    bool haveDate = false;
    std::tm date{};
    wxString format;  // the output format's name
    wxString preset;
};

class NameTemplate {
public:
    // Parses `text`; false with a reason (an unknown token, an unclosed
    // brace, a '/' in the literal text or a date format) otherwise.
    static bool Parse(const wxString& text, NameTemplate& result, wxString& error);

    bool empty() const { return m_parts.empty(); }
    const wxString& Text() const { return m_text; }
    // The tokens only a conversion (or a look at the file) can fill.
    bool NeedsOutputSize() const { return m_needsSize; }
    bool NeedsDate() const { return m_needsDate; }
    bool NeedsConversion() const { return m_needsSize || m_needsDate; }

    // The name without extension. Empty when a value would put a '/' into it
    // or the name comes out empty (and `problem` says which).
    wxString Expand(const NameFields& fields, wxString* problem = nullptr) const;

private:
    struct Part {
        enum class Kind { Text, Name, Ext, Serial, Width, Height, Date, Folder, Format, Preset };
        Kind kind = Kind::Text;
        wxString text;   // Text: the literal; Date: the strftime format
        int width = -1;  // Serial: the digits given, -1 for the run's count
    };
    wxString m_text;
    std::vector<Part> m_parts;
    bool m_needsSize = false, m_needsDate = false;
};

// The date of an EXIF DateTimeOriginal value "YYYY:MM:DD HH:MM:SS" as local
// broken-down time; false when it is not such a date.
bool ParseExifDate(const wxString& text, std::tm& date);

// The modification time of `path` as local time; false when it has none.
bool FileModificationDate(const wxString& path, std::tm& date);

// "name (2).ext", "name (3).ext" ...: the `k`-th name of `fileName` (k >= 2)
// for the rename policy, the number before the last extension.
wxString NumberedFileName(const wxString& fileName, int k);

}  // namespace mivora

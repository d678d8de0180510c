/*
 * Parses an output-name template into a list of literal and token parts. It refuses unknown
 * tokens, unbalanced braces, a '/' and date formats whose output cannot be part of a file name,
 * and it records whether the size or a date is needed. Expand walks those parts with one
 * NameFields and joins their values, refusing any value that holds '/'. ParseExifDate and
 * FileModificationDate supply the date a {date} token formats, and NumberedFileName makes the
 * names the rename policy tries. A default NameTemplate has no parts, so Parse must succeed before
 * Expand gives a name.
 */
#include "batch/NameTemplate.h"

#include <string>

#include <sys/stat.h>

#include <wx/filename.h>
#include <wx/intl.h>

#include "batch/OutputNaming.h"
#include "settings/SettingsSchema.h"
#include "support/FileNames.h"

namespace mivora {

namespace {

// A date format's output for a sample date, to refuse a format that writes a
// '/' (%D, %x in some locales) before any file is named with it.
wxString FormatDate(const wxString& format, const std::tm& date) {
    const std::string pattern = format.utf8_string();
    // An empty pattern yields an empty string, which Parse refuses as a date format.
    if (pattern.empty()) return wxString();
    // strftime gives 0 both for a buffer too small and for an empty result;
    // a larger buffer tells them apart, up to a bound no name comes near.
    for (std::size_t size = 256; size <= 65536; size *= 4) {
        std::string buffer(size, '\0');
        const std::size_t length = std::strftime(&buffer[0], size, pattern.c_str(), &date);
        // The length strftime returns excludes the terminator, so only the written bytes are
        // converted.
        if (length > 0) return wxString::FromUTF8(buffer.data(), length);
    }
    return wxString();
}

// The serial number's digit count, whose range "{n:03}" takes.
const SettingRow& DigitsRow() { return *FindSetting("digits"); }

// The width of "{n:03}": digits after the colon, in the digit count's range.
bool ParseWidth(const wxString& text, int& width) {
    // Only plain decimal digits, at most nine, reach ToLong. "03" passes and gives 3, while an
    // empty argument from "{n:}" is refused.
    if (text.empty() || text.length() > 9) return false;
    for (const wxUniChar c : text)
        if (c < '0' || c > '9') return false;
    long value = 0;
    if (!text.ToLong(&value) || value < DigitsRow().low || value > DigitsRow().high) return false;
    width = static_cast<int>(value);
    return true;
}

}  // namespace

bool NameTemplate::Parse(const wxString& text, NameTemplate& result, wxString& error) {
    // The parse works on a local object, so `result` stays untouched on every error path.
    NameTemplate parsed;
    parsed.m_text = text;
    wxString literal;
    // The pending literal becomes one Text part, flushed before each token and at the end.
    // Adjacent characters and escaped braces therefore merge into a single part.
    const auto flush = [&] {
        if (literal.empty()) return;
        Part part;
        part.text = literal;
        parsed.m_parts.push_back(part);
        literal.clear();
    };
    const std::size_t length = text.length();
    for (std::size_t i = 0; i < length; ++i) {
        const wxUniChar c = text[i];
        // "}}" outside a token is one literal brace ("a}}b" gives "a}b"); a lone '}' is an error.
        if (c == '}') {
            if (i + 1 < length && text[i + 1] == '}') {
                literal += '}';
                ++i;
                continue;
            }
            error = wxString::Format(_("the name template '%s' has a '}' without its '{' (write "
                                       "}} for a brace)"),
                                     text);
            return false;
        }
        if (c != '{') {
            // Only literal text is checked for '/' here; date formats are checked through their
            // sample output below.
            if (c == '/') {
                error = wxString::Format(_("the name template '%s' contains '/'; it makes a file "
                                           "name, not a folder"),
                                         text);
                return false;
            }
            literal += c;
            continue;
        }
        if (i + 1 < length && text[i + 1] == '{') {
            literal += '{';
            ++i;
            continue;
        }
        // The token ends at the first '}' after the '{', so a token can never contain '}'.
        const std::size_t close = text.find('}', i + 1);
        if (close == wxString::npos) {
            error = wxString::Format(_("the name template '%s' has a '{' without its '}' (write "
                                       "{{ for a brace)"),
                                     text);
            return false;
        }
        const wxString token = text.substr(i + 1, close - i - 1);
        const wxString key = token.BeforeFirst(':');
        // hasArgument tells "{n:}" (an empty argument that ParseWidth refuses) apart from "{n}".
        const bool hasArgument = token.Find(':') != wxNOT_FOUND;
        const wxString argument = token.AfterFirst(':');
        Part part;
        bool known = true;
        if (key == "name") part.kind = Part::Kind::Name;
        else if (key == "ext") part.kind = Part::Kind::Ext;
        else if (key == "w") part.kind = Part::Kind::Width;
        else if (key == "h") part.kind = Part::Kind::Height;
        else if (key == "folder") part.kind = Part::Kind::Folder;
        else if (key == "format") part.kind = Part::Kind::Format;
        else if (key == "preset") part.kind = Part::Kind::Preset;
        else if (key == "n") part.kind = Part::Kind::Serial;
        else if (key == "date") part.kind = Part::Kind::Date;
        else known = false;
        // Only {n} and {date} take an argument, so "{w:3}" is reported as an unknown token.
        const bool takesArgument = part.kind == Part::Kind::Serial || part.kind == Part::Kind::Date;
        if (!known || (hasArgument && !takesArgument)) {
            error = wxString::Format(_("the name template '%s' has an unknown token '{%s}' (known: "
                                       "{name} {ext} {n} {n:03} {w} {h} {date} {date:%%Y%%m%%d} "
                                       "{folder} {format} {preset})"),
                                     text, token);
            return false;
        }
        // A {n} without an argument keeps width -1, and Expand then uses the run's digit count.
        if (part.kind == Part::Kind::Serial && hasArgument && !ParseWidth(argument, part.width)) {
            error = wxString::Format(_("the name template '%s': '{%s}' needs a digit count from "
                                       "%ld to %ld, as in {n:03}"),
                                     text, token, DigitsRow().low, DigitsRow().high);
            return false;
        }
        if (part.kind == Part::Kind::Date) {
            // The format is rendered once with a sample date, so a format that gives nothing or a
            // '/' fails here instead of on every file; "{date:}" is refused this way.
            part.text = hasArgument ? argument : wxString("%Y-%m-%d");
            std::tm sample{};
            sample.tm_year = 2024 - 1900;
            sample.tm_mon = 11;
            sample.tm_mday = 31;
            sample.tm_hour = 23;
            sample.tm_min = 59;
            sample.tm_sec = 58;
            sample.tm_isdst = -1;
            const wxString shown = FormatDate(part.text, sample);
            if (shown.empty() || shown.Contains('/')) {
                error = wxString::Format(
                    _("the name template '%s': the date format '%s' gives '%s', which cannot be a "
                      "part of a file name"),
                    text, part.text, shown);
                return false;
            }
            // These flags feed NeedsOutputSize, NeedsDate and NeedsConversion, which decide
            // whether names must wait for the conversion.
            parsed.m_needsDate = true;
        }
        if (part.kind == Part::Kind::Width || part.kind == Part::Kind::Height)
            parsed.m_needsSize = true;
        flush();
        parsed.m_parts.push_back(part);
        // The loop's ++i then resumes just after the closing '}'.
        i = close;
    }
    flush();
    // Every character either adds to a part or ends with an error, so this only happens for empty
    // text.
    if (parsed.m_parts.empty()) {
        error = _("the name template is empty");
        return false;
    }
    result = std::move(parsed);
    return true;
}

wxString NameTemplate::Expand(const NameFields& fields, wxString* problem) const {
    // The source path is split once, for {name}, {ext} and {folder}.
    const wxFileName file(fields.sourcePath);
    wxString name;
    for (const Part& part : m_parts) {
        wxString value;
        switch (part.kind) {
            case Part::Kind::Text: value = part.text; break;
            case Part::Kind::Name: value = file.GetName(); break;
            case Part::Kind::Ext: value = file.GetExt(); break;
            case Part::Kind::Serial:
                // A template width above zero wins over fields.digits; a width of -1 or 0 falls
                // back to the run's count.
                value = SerialNumberText(fields.serial, part.width > 0 ? part.width : fields.digits);
                break;
            // Width and height are appended as decimal numbers; they stay 0 when the caller did
            // not fill them.
            case Part::Kind::Width: value << fields.width; break;
            case Part::Kind::Height: value << fields.height; break;
            case Part::Kind::Date:
                // Without a date the token contributes nothing and the rest of the name is still
                // built.
                if (fields.haveDate) value = FormatDate(part.text, fields.date);
                break;
            // The last folder of the source path; a bare file name has none and gives an empty
            // value.
            case Part::Kind::Folder: value = file.GetDirs().empty() ? wxString() : file.GetDirs().Last(); break;
            case Part::Kind::Format: value = fields.format; break;
            case Part::Kind::Preset: value = fields.preset; break;
        }
        // Every value is checked, so a '/' from a preset name or a date format also stops the
        // name. The function returns empty, and sets the reason only when `problem` is given.
        if (value.Contains('/')) {
            if (problem)
                *problem = wxString::Format(_("the name template '%s' gives '%s' here, and a "
                                              "file name cannot hold '/'"),
                                            m_text, DisplayFileName(value));
            return wxString();
        }
        name += value;
    }
    // An empty name is returned empty too, so the caller tests emptiness alone and reads `problem`
    // for the reason.
    if (name.empty() && problem)
        *problem = wxString::Format(_("the name template '%s' gives an empty name here"), m_text);
    return name;
}

bool ParseExifDate(const wxString& text, std::tm& date) {
    // "YYYY:MM:DD HH:MM:SS", possibly padded with NULs or spaces by the camera.
    const wxString value = text.Strip(wxString::both);
    // Only the first 19 characters are checked; anything after them is ignored.
    if (value.length() < 19) return false;
    const char shape[] = "dddd:dd:dd dd:dd:dd";
    for (std::size_t i = 0; i < 19; ++i) {
        const wxUniChar c = value[i];
        // A 'd' in the shape demands a digit, and every other position demands that exact
        // character.
        if (shape[i] == 'd' ? (c < '0' || c > '9') : c != wxUniChar(shape[i])) return false;
    }
    long parts[6];
    const std::size_t at[6] = {0, 5, 8, 11, 14, 17};
    const std::size_t width[6] = {4, 2, 2, 2, 2, 2};
    // Each field has been checked to be all digits, so every ToLong here has a number to read.
    for (int k = 0; k < 6; ++k) value.substr(at[k], width[k]).ToLong(&parts[k]);
    // Year 0 and month 0 are refused and seconds may reach 60, but day 31 passes for every month.
    if (parts[0] < 1 || parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31 ||
        parts[3] > 23 || parts[4] > 59 || parts[5] > 60)
        return false;
    date = std::tm{};
    date.tm_year = static_cast<int>(parts[0] - 1900);
    date.tm_mon = static_cast<int>(parts[1] - 1);
    date.tm_mday = static_cast<int>(parts[2]);
    date.tm_hour = static_cast<int>(parts[3]);
    date.tm_min = static_cast<int>(parts[4]);
    date.tm_sec = static_cast<int>(parts[5]);
    date.tm_isdst = -1;
    // The weekday and day of the year, for %a, %j and the like.
    std::tm normalised = date;
    // mktime runs on a copy, so the parsed fields stay as given. When mktime fails, the weekday
    // and day of the year stay 0.
    if (std::mktime(&normalised) != static_cast<std::time_t>(-1)) {
        date.tm_wday = normalised.tm_wday;
        date.tm_yday = normalised.tm_yday;
    }
    return true;
}

bool FileModificationDate(const wxString& path, std::tm& date) {
    std::string bytes;
    struct stat info;
    // stat follows a symbolic link, so the date is that of the file it points to; a path that does
    // not convert to bytes gives false.
    if (!FileNameBytes(path, bytes) || stat(bytes.c_str(), &info) != 0) return false;
    const std::time_t when = info.st_mtime;
    // localtime_r writes into the caller's `date` instead of a shared buffer.
    return localtime_r(&when, &date) != nullptr;
}

wxString NumberedFileName(const wxString& fileName, int k) {
    // The number goes before the last dot: "a.tar.png" with k 2 gives "a.tar (2).png". When there
    // is no dot (-1), or the dot comes first as in ".png", the number is appended at the end.
    const int dot = fileName.Find('.', true);
    const wxString number = wxString::Format(" (%d)", k);
    if (dot <= 0) return fileName + number;
    return fileName.Left(dot) + number + fileName.Mid(dot);
}

}  // namespace mivora

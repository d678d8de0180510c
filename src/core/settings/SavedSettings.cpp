#include "settings/SavedSettings.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/utils.h>
#include <wx/wfstream.h>

#include "support/FileNames.h"
#include "support/LogCapture.h"
#include "settings/SettingsSchema.h"

namespace mivora {

namespace {

// The file's layout. A later version may add keys; the ones here keep their
// meaning.
constexpr long kSettingsVersion = 1;

// Notes the first value found wrong in `problem`.
void Wrong(const char* key, wxString& problem) {
    if (problem.empty()) problem = wxString::Format(_("the value of '%s' is not valid"), key);
}

// The row's value if the file holds one it accepts, or `fallback`.
long Number(const wxConfigBase& config, const SettingRow& row, long fallback, wxString& problem) {
    long value = 0;
    if (!config.Read(row.key, &value) || !row.Accepts(value)) {
        if (config.HasEntry(row.key)) Wrong(row.key, problem);
        return fallback;
    }
    return value;
}

wxString Text(const wxConfigBase& config, const char* key, const wxString& fallback,
              wxString& problem) {
    wxString value;
    // One line, as the panel's fields are read.
    if (!config.Read(key, &value) || value.Contains('\n') || value.Contains('\r')) {
        if (config.HasEntry(key)) Wrong(key, problem);
        return fallback;
    }
    return value;
}

}  // namespace

wxString SettingsFilePath() {
    wxString base;
    if (!wxGetEnv("XDG_CONFIG_HOME", &base) || base.empty())
        base = wxFileName::GetHomeDir() + "/.config";
    return base + "/mivora/mivora.conf";
}

namespace {

// Our own file is small; anything larger is not one.
constexpr std::size_t kMaxSettingsBytes = 1 << 20;

// Well-formed UTF-8 as Unicode defines it: no stray or missing continuation
// bytes, no overlong forms, no surrogates, nothing past U+10FFFF. (The
// toolkit's decoder lets the last through, and its encoder then asserts.)
bool IsWellFormedUtf8(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        std::size_t more;
        std::uint32_t code, least;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            more = 1, code = lead & 0x1Fu, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            more = 2, code = lead & 0x0Fu, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            more = 3, code = lead & 0x07u, least = 0x10000;
        } else {
            return false;
        }
        if (bytes.size() - i <= more) return false;
        for (std::size_t k = 1; k <= more; ++k) {
            const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += more + 1;
    }
    return true;
}

// The lines of `text` that the toolkit's parser can take without tripping
// its own checks: comments, group headers and "key = value" with a key.
// (A line "=value" makes it assert on an entry without a name.)
std::string ParsableLines(const std::string& text, bool& dropped) {
    dropped = false;
    std::string kept;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t first = line.find_first_not_of(" \t\r");
        const bool entry = first != std::string::npos && line[first] != '[' &&
                           line[first] != '#' && line[first] != ';';
        if (entry) {
            const std::size_t equals = line.find('=', first);
            const std::size_t key = line.find_first_not_of(" \t", first);
            if (equals == std::string::npos || key == equals) {
                dropped = true;
                continue;
            }
        }
        kept += line;
        kept += '\n';
    }
    return kept;
}

// The toolkit's parser checks its own state with assertions, and some of
// them a damaged file trips (a group header given twice, for one): harmless
// where they stand, but a sign that the file is not one we wrote. While
// alive, they are counted here instead of reported.
class ParseAssertions {
public:
    ParseAssertions() : m_previous(wxSetAssertHandler(&Count)) { s_count = 0; }
    ~ParseAssertions() { wxSetAssertHandler(m_previous); }
    ParseAssertions(const ParseAssertions&) = delete;
    ParseAssertions& operator=(const ParseAssertions&) = delete;
    bool Any() const { return s_count > 0; }

private:
    static void Count(const wxString&, int, const wxString&, const wxString&, const wxString&) {
        ++s_count;
    }
    static thread_local int s_count;
    wxAssertHandler_t m_previous;
};
thread_local int ParseAssertions::s_count = 0;

}  // namespace

RunSettings SettingsFromText(const std::string& bytes) {
    RunSettings settings;
    wxString problem;
    SettingsFromTextChecked(bytes, settings, problem);
    return settings;
}

bool SettingsFromTextChecked(const std::string& bytes, RunSettings& settings, wxString& problem) {
    const RunSettings defaults;
    settings = RunSettings();
    problem.clear();
    // We write UTF-8; a file that is not is not ours to guess at.
    if (bytes.empty() || bytes.size() > kMaxSettingsBytes ||
        bytes.find('\0') != std::string::npos || !IsWellFormedUtf8(bytes)) {
        problem = bytes.empty()                        ? _("the file is empty")
                  : bytes.size() > kMaxSettingsBytes ? _("the file is larger than 1 MiB")
                                                       : _("the file is not UTF-8 text");
        return false;
    }
    // Whatever is wrong with the file gives defaults, never a message box.
    wxLogNull quiet;
    bool dropped = false;
    const std::string parsable = ParsableLines(bytes, dropped);
    if (dropped) problem = _("a line of the file is not 'key = value'");
    wxMemoryInputStream in(parsable.data(), parsable.size());
    std::unique_ptr<wxFileConfig> parsed;
    {
        ParseAssertions assertions;
        parsed = std::make_unique<wxFileConfig>(in, wxConvUTF8);
        if (assertions.Any()) {
            problem = _("the file's groups or keys are not in order");
            return false;
        }
    }
    wxFileConfig& config = *parsed;
    // A folder named "$HOME/x" is that name, not the home folder.
    config.SetExpandEnvVars(false);
    for (const SettingRow& row : AllSettings()) {
        if (!row.key) continue;
        if (row.type == SettingType::Text)
            settings.*(row.text) = Text(config, row.key, defaults.*(row.text), problem);
        else
            row.set(settings, Number(config, row, row.Default(), problem));
    }
    // A file of before the box had its rules says only whether the box kept
    // the proportions.
    bool keptAspect = false;
    if (!config.HasEntry(FindSetting("boxRule")->key) &&
        config.Read("Menu/KeepAspect", &keptAspect) && keptAspect) {
        settings.boxRule = SizeRule::Fit;
        if (settings.sizeRule != SizeRule::Ratio) settings.sizeRule = SizeRule::Fit;
    }
    return problem.empty();
}

RunSettings LoadSettings(const wxString& path) {
    std::string name;
    if (!FileNameBytes(path, name)) return RunSettings();
    std::ifstream in(name, std::ios::binary);
    std::string bytes;
    char buffer[8192];
    while (in && bytes.size() <= kMaxSettingsBytes) {
        in.read(buffer, sizeof buffer);
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    return SettingsFromText(bytes);
}

bool SaveSettings(const wxString& path, const RunSettings& settings, wxString& error,
                  bool withOutputFolder) {
    const wxFileName file(path);
    wxArrayString log;
    LogCapture capture(log);
    if (!file.DirExists() && !wxFileName::Mkdir(file.GetPath(), 0700, wxPATH_MKDIR_FULL)) {
        error = wxString::Format("cannot create the folder '%s'", file.GetPath());
        return false;
    }
    // Built in memory and written whole to a temporary file that replaces
    // the old one, so that a failed write leaves the old settings intact.
    wxMemoryInputStream nothing("", 0);
    wxFileConfig config(nothing, wxConvUTF8);
    config.SetExpandEnvVars(false);
    config.Write("Version", kSettingsVersion);
    for (const SettingRow& row : AllSettings()) {
        if (!row.key || (!withOutputFolder && row.text == &RunSettings::outFolder)) continue;
        if (row.type == SettingType::Text)
            config.Write(row.key, settings.*(row.text));
        else
            config.Write(row.key, row.get(settings));
    }
    wxTempFileOutputStream out(path);
    if (!out.IsOk() || !config.Save(out, wxConvUTF8) || !out.Commit()) {
        error = log.empty() ? wxString::Format("cannot write '%s'", path) : log.Last();
        return false;
    }
    return true;
}

}  // namespace mivora

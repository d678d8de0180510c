#include "settings/Presets.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include <dirent.h>
#include <unistd.h>

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/utils.h>

#include "formats/TiffCodec.h"
#include "pipeline/ConversionPlan.h"
#include "settings/SavedSettings.h"
#include "settings/SettingsSchema.h"
#include "support/FileNames.h"

namespace mivora {

namespace {

constexpr const char* kPresetExtension = ".conf";
// A preset is a settings file; anything larger is not one.
constexpr std::size_t kMaxPresetBytes = 1 << 20;

// A built-in preset: what it changes from the defaults, as values of rows of
// the settings schema, so that it holds what a preset file can hold and is
// checked by the same rows.
struct PresetValue {
    const char* member;  // the row's member; nullptr ends the list
    long value;
};
struct BuiltIn {
    const char* name;         // UTF-8
    const char* description;  // English, translated when shown
    PresetValue values[12];
};

constexpr long kJpeg = 1, kTiff = 3;  // output indices of the format table

// The jobs a new user asks for first.
const BuiltIn kBuiltIns[] = {
    // A copy for a web page: the longer side at most 1600, smooth, JPEG 85,
    // progressive (a browser shows the whole picture early, and the
    // optimised tables make it smaller), nothing about the camera or the
    // place.
    {"ウェブ用",
     wxTRANSLATE("For a web page: JPEG 85, progressive, the longer side at most 1600, no metadata"),
     {{"formatIndex", kJpeg},
      {"sizeRule", static_cast<long>(SizeRule::Fit)},
      {"boxRule", static_cast<long>(SizeRule::Fit)},
      {"width", 1600},
      {"height", 1600},
      {"noEnlarge", 1},
      {"filter", static_cast<long>(ResizeFilter::High)},
      {"jpegQuality", 85},
      {"jpegProgressive", 1},
      {"keepMetadata", 0}}},
    // A square picture for a social network's feed: filled to 1080 x 1080
    // (cut to the square around the centre), smooth, JPEG 90, no metadata.
    {"SNS用 正方形",
     wxTRANSLATE("A square for a social network: cut to 1080 x 1080 around the centre, JPEG 90, no metadata"),
     {{"formatIndex", kJpeg},
      {"sizeRule", static_cast<long>(SizeRule::Fill)},
      {"boxRule", static_cast<long>(SizeRule::Fill)},
      {"width", 1080},
      {"height", 1080},
      {"filter", static_cast<long>(ResizeFilter::High)},
      {"jpegQuality", 90},
      {"keepMetadata", 0}}},
    // A thumbnail: filled to 320 x 320, smooth, JPEG 80, no metadata.
    {"サムネイル",
     wxTRANSLATE("A thumbnail: cut to 320 x 320 around the centre, JPEG 80, no metadata"),
     {{"formatIndex", kJpeg},
      {"sizeRule", static_cast<long>(SizeRule::Fill)},
      {"boxRule", static_cast<long>(SizeRule::Fill)},
      {"width", 320},
      {"height", 320},
      {"filter", static_cast<long>(ResizeFilter::High)},
      {"jpegQuality", 80},
      {"keepMetadata", 0}}},
    // To send by mail: a JPEG of at most 1 MB (1,000,000 bytes, under the
    // limits of every mail service), the longer side at most 1920.
    {"メール用",
     wxTRANSLATE("To send by mail: a JPEG of at most 1,000,000 bytes, the longer side at most 1920, no metadata"),
     {{"formatIndex", kJpeg},
      {"maxBytes", 1000000},
      {"sizeRule", static_cast<long>(SizeRule::Fit)},
      {"boxRule", static_cast<long>(SizeRule::Fit)},
      {"width", 1920},
      {"height", 1920},
      {"noEnlarge", 1},
      {"filter", static_cast<long>(ResizeFilter::High)},
      {"jpegQuality", 85},
      {"keepMetadata", 0}}},
    // For the printer: full size, a losslessly compressed TIFF at 300 dpi
    // (the resolution print shops expect), its colour profile carried and,
    // as in the other presets, no metadata, so no GPS position leaves with
    // a print order.
    {"印刷用",
     wxTRANSLATE("For the printer: full size, a losslessly compressed TIFF at 300 dpi, no metadata"),
     {{"formatIndex", kTiff},
      {"ratio", 100},
      {"sizeRule", static_cast<long>(SizeRule::Ratio)},
      {"dpi", 300},
      {"tiffCompression", static_cast<long>(TiffCompression::Deflate)},
      {"keepMetadata", 0}}},
};

// `preset` over the defaults; false when one of its values has no row or is
// outside its row's range (a fault of the table above, which the tests
// show).
bool ApplyBuiltIn(const BuiltIn& preset, RunSettings& settings) {
    settings = RunSettings();
    for (const PresetValue& entry : preset.values) {
        if (!entry.member) break;
        const SettingRow* row = FindSetting(entry.member);
        if (!row || !row->set || !row->Accepts(entry.value)) return false;
        row->set(settings, entry.value);
    }
    return true;
}

wxString FileOf(const wxString& name) { return PresetsFolder() + "/" + name + kPresetExtension; }

bool ReadFile(const wxString& path, std::string& bytes, bool& exists) {
    std::string name;
    exists = false;
    if (!FileNameBytes(path, name) || access(name.c_str(), F_OK) != 0) return false;
    exists = true;
    std::ifstream in(name, std::ios::binary);
    if (!in) return false;
    char buffer[8192];
    while (in && bytes.size() <= kMaxPresetBytes) {
        in.read(buffer, sizeof buffer);
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    return !in.bad();
}

const BuiltIn* FindBuiltIn(const wxString& name) {
    for (const BuiltIn& preset : kBuiltIns)
        if (name == wxString::FromUTF8(preset.name)) return &preset;
    return nullptr;
}

}  // namespace

wxString PresetsFolder() { return FolderOf(SettingsFilePath()) + "/presets"; }

wxArrayString BuiltInPresetNames() {
    wxArrayString names;
    for (const BuiltIn& preset : kBuiltIns) names.Add(wxString::FromUTF8(preset.name));
    return names;
}

bool IsBuiltInPreset(const wxString& name) { return BuiltInPresetNames().Index(name) != wxNOT_FOUND; }

bool UserPresetExists(const wxString& name) {
    std::string path;
    return !FindBuiltIn(name) && PresetNameProblem(name).empty() &&
           FileNameBytes(FileOf(name), path) && access(path.c_str(), F_OK) == 0;
}

wxString PresetDescription(const wxString& name) {
    if (const BuiltIn* preset = FindBuiltIn(name))
        return wxGetTranslation(wxString::FromUTF8(preset->description));
    // TRANSLATORS: the description of a preset the user saved; the file's name.
    return wxString::Format(_("your own preset (%s)"), DisplayFileName(FileOf(name)));
}

wxString PresetSaveProblem(const wxString& name) {
    const wxString problem = PresetNameProblem(name);
    if (!problem.empty()) return problem;
    if (FindBuiltIn(name))
        return wxString::Format(_("'%s' is the name of a built-in preset; choose another name"),
                                name);
    return wxString();
}

wxString PresetDeleteProblem(const wxString& name) {
    const wxString problem = PresetNameProblem(name);
    if (!problem.empty()) return problem;
    if (FindBuiltIn(name))
        return wxString::Format(_("the preset '%s' is built in and cannot be deleted"), name);
    if (!UserPresetExists(name))
        return wxString::Format(_("there is no preset '%s' of yours (see --list-presets)"), name);
    return wxString();
}

wxArrayString PresetNames() {
    wxArrayString names = BuiltInPresetNames();
    wxArrayString own;
    std::string folder;
    if (FileNameBytes(PresetsFolder(), folder)) {
        if (DIR* dir = opendir(folder.c_str())) {
            while (const dirent* entry = readdir(dir)) {
                const std::string file = entry->d_name;
                const std::size_t ext = std::strlen(kPresetExtension);
                if (file.size() <= ext || file.compare(file.size() - ext, ext, kPresetExtension) != 0)
                    continue;
                const wxString name = FileNameFromBytes(file.substr(0, file.size() - ext));
                if (PresetNameProblem(name).empty() && names.Index(name) == wxNOT_FOUND)
                    own.Add(name);
            }
            closedir(dir);
        }
    }
    own.Sort();
    for (const wxString& name : own) names.Add(name);
    return names;
}

wxString PresetNameProblem(const wxString& name) {
    if (name.empty()) return _("a preset needs a name");
    if (name.length() > 100) return _("a preset's name is at most 100 characters long");
    if (name.StartsWith(".")) return _("a preset's name cannot begin with '.'");
    for (const wxUniChar c : name)
        if (c == '/' || c < 0x20 || c == 0x7f)
            return wxString::Format(_("a preset's name cannot hold '/' or control characters: '%s'"),
                                    DisplayFileName(name));
    return wxString();
}

bool LoadPreset(const wxString& name, RunSettings& settings, wxString& error) {
    const wxString problem = PresetNameProblem(name);
    if (!problem.empty()) {
        error = problem;
        return false;
    }
    if (const BuiltIn* preset = FindBuiltIn(name)) {
        if (!ApplyBuiltIn(*preset, settings)) {
            error = wxString::Format(_("the built-in preset '%s' is damaged"), name);
            return false;
        }
    } else {
        const wxString path = FileOf(name);
        std::string bytes;
        bool exists = false;
        const bool read = ReadFile(path, bytes, exists);
        if (!exists) {
            error = wxString::Format(_("there is no preset '%s' (see --list-presets)"), name);
            return false;
        }
        wxString damage;
        RunSettings loaded;
        if (!read) damage = wxSysErrorMsgStr(errno);
        else if (!SettingsFromTextChecked(bytes, loaded, damage)) {}
        if (!damage.empty()) {
            error = wxString::Format(_("the preset '%s' (%s) is damaged: %s"), name,
                                     DisplayFileName(path), damage);
            return false;
        }
        settings = loaded;
    }
    settings.outFolder.clear();
    settings.presetName = name;
    return true;
}

bool SavePreset(const wxString& name, const RunSettings& settings, wxString& error) {
    error = PresetSaveProblem(name);
    if (!error.empty()) return false;
    // Every remembered setting but the output folder, which stays the job's.
    return SaveSettings(FileOf(name), settings, error, /*withOutputFolder=*/false);
}

bool DeletePreset(const wxString& name, wxString& error) {
    error = PresetDeleteProblem(name);
    if (!error.empty()) return false;
    std::string path;
    if (!FileNameBytes(FileOf(name), path) || unlink(path.c_str()) != 0) {
        error = wxString::Format(_("cannot delete the preset '%s': %s"), name,
                                 wxSysErrorMsgStr(errno));
        return false;
    }
    return true;
}

}  // namespace mivora

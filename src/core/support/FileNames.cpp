#include "support/FileNames.h"

#include <wx/strconv.h>

namespace mivora {

namespace {

// UTF-8 with each byte that is not part of a valid sequence mapped to the
// private-use character wxUnicodePUA + byte, and back: the conversion the
// toolkit's GTK port installs for file names in a UTF-8 environment.
const wxMBConv& FileNameConv() {
    static const wxMBConvUTF8 conv(wxMBConvUTF8::MAP_INVALID_UTF8_TO_PUA);
    return conv;
}

// Where the conversion puts a stray byte b: U+100000 + b.
constexpr wxUint32 kPuaFirst = 0x100000;

}  // namespace

wxString FileNameFromBytes(const std::string& bytes) {
    if (bytes.empty()) return wxString();
    return wxString(bytes.c_str(), FileNameConv(), bytes.size());
}

bool FileNameBytes(const wxString& name, std::string& bytes) {
    bytes.clear();
    if (name.empty() || name.find(wxUniChar(0)) != wxString::npos) return false;
    const wxCharBuffer buffer = name.mb_str(FileNameConv());
    if (!buffer.data() || buffer.length() == 0) return false;
    bytes.assign(buffer.data(), buffer.length());
    return true;
}

wxString DisplayFileName(const wxString& name) {
    wxString shown;
    for (wxString::const_iterator it = name.begin(); it != name.end(); ++it) {
        const wxUint32 c = (*it).GetValue();
        if (c >= kPuaFirst && c <= kPuaFirst + 0xFF)
            shown += wxString::Format("\\x%02X", static_cast<unsigned>(c - kPuaFirst));
        else
            shown += *it;
    }
    return shown;
}

wxString FolderOf(const wxString& path) {
    const int slash = path.Find('/', true);
    if (slash == wxNOT_FOUND) return ".";
    if (slash == 0) return "/";
    return path.Left(slash);
}

}  // namespace mivora

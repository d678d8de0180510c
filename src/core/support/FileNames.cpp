#include "support/FileNames.h"

#include <climits>

#include <unistd.h>

#include <wx/intl.h>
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

// The most bytes a file name may have in `folder`'s file system.
long NameMax(const wxString& folder) {
    std::string name;
    long max = -1;
    if (FileNameBytes(folder, name)) max = pathconf(name.c_str(), _PC_NAME_MAX);
    return max > 0 ? max : NAME_MAX;
}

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

wxString FileNameProblem(const wxString& path, const wxString& shownName) {
    std::string nameBytes;
    if (!FileNameBytes(path.AfterLast('/'), nameBytes))
        return wxString::Format(_("'%s' cannot be a file name"), DisplayFileName(shownName));
    const long nameMax = NameMax(FolderOf(path));
    if (static_cast<long>(nameBytes.size()) > nameMax)
        return wxString::Format(_("the output name '%s' is %zu bytes long; the file system "
                                  "allows at most %ld"),
                                DisplayFileName(shownName), nameBytes.size(), nameMax);
    return wxString();
}

}  // namespace mivora

// A fresh folder under the system's temporary directory, removed with all its
// contents when the object goes away (also folders a test made read-only).
#pragma once

#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/string.h>

namespace mivora::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's absolute path, without a trailing slash.
    const wxString& Path() const { return m_path; }
    // Path() + "/" + relative.
    wxString File(const wxString& relative) const;
    // Creates the sub-folder `relative` (and its parents); returns its path.
    wxString MakeDir(const wxString& relative) const;
    // Writes `bytes` to the file `relative`; returns its path.
    wxString WriteFile(const wxString& relative, const std::string& bytes) const;
    // Saves `image` as the file `relative`, the format chosen by its
    // extension; returns its path. Throws when the toolkit cannot save it.
    wxString WriteImage(const wxString& relative, const wxImage& image) const;

private:
    wxString m_path;
};

// The file's bytes, or an empty string when it cannot be read.
std::string ReadFileBytes(const wxString& path);
bool FileExists(const wxString& path);
// The names in `folder` (not "." and ".."), sorted; hidden ones included.
std::vector<wxString> ListDir(const wxString& folder);

}  // namespace mivora::test

// The sources of a batch, and where they come from: paths one by one, folders
// walked recursively, lists of names read from a file.
//
// A batch of millions of files must not cost a front end kilobytes a file, so
// the list keeps each path as its file-name bytes in one shared buffer (the
// bytes plus 12 a source) and makes a wxString only for the file at hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

namespace mivora {

class SourceList {
public:
    SourceList() = default;
    explicit SourceList(const wxArrayString& paths);

    // Appends `path` (file-name bytes). `subfolderBytes` is the length of
    // the folders in front of its file name that its output mirrors under
    // the output folder ("a/b" of "photos/a/b/x.png" found under "photos"):
    // 0 for a source given on its own.
    void AddBytes(const std::string& path, std::size_t subfolderBytes = 0);
    // Appends `path` as the program holds names (see FileNameFromBytes).
    void Add(const wxString& path, std::size_t subfolderBytes = 0);

    std::size_t size() const { return m_ends.size(); }
    bool empty() const { return m_ends.empty(); }

    wxString Path(std::size_t index) const;
    std::string PathBytes(std::size_t index) const;
    // The mirrored folders of source `index` ("a/b"), empty when none.
    wxString Subfolder(std::size_t index) const;
    // Its length in bytes, as given to AddBytes.
    std::size_t SubfolderBytes(std::size_t index) const { return m_subfolder[index]; }
    wxArrayString ToArray() const;

private:
    std::string m_bytes;                   // every path, one after another
    std::vector<std::uint64_t> m_ends;     // where each path ends in m_bytes
    std::vector<std::uint32_t> m_subfolder;  // bytes of its mirrored folders
};

// The lower-case file extensions of the image formats the program reads,
// from the format table, in its order (the order the handlers are
// registered in); a format's row lists every spelling of its files.
wxArrayString ReadableImageExtensions();
// The same as bytes, for AddFolderTree and HasImageExtension.
std::vector<std::string> ReadableImageExtensionBytes();

// Whether `name` (a file name or path, in bytes) ends in ".ext" for one of
// `extensions` (lower case), compared without regard to ASCII case.
bool HasImageExtension(const std::string& name, const std::vector<std::string>& extensions);

// The image files under a folder, as a recursive run finds them.
//
// Appends to `list` the files under the folder `folder` (bytes) whose
// extension is one of `extensions` (lower case): the entries of each folder
// in byte order of their names, a sub-folder's files in its place (depth
// first), each with its path below `folder` as the folders its output
// mirrors. Symbolic links to files are taken as files; symbolic links to
// folders are not followed, so a link loop cannot trap the walk. A folder
// that cannot be read is handed to `problem` with the reason, and the walk
// goes on with the rest. A folder that is `skip` (the output folder, when
// it lies inside the tree: its files are the run's outputs, not sources) is
// left out. Returns the number of files appended.
using FolderProblemFn = std::function<void(const wxString& folder, const wxString& reason)>;
std::size_t AddFolderTree(const std::string& folder, const std::vector<std::string>& extensions,
                          SourceList& list, const FolderProblemFn& problem,
                          const std::string& skip = std::string());

// For a listed source `path` below the folder `base` (both bytes, compared
// as written): the length of the folders between them that its output
// mirrors ("a/b" of "photos/a/b/x.png" below "photos": 3; 0 for a file
// directly in it). npos when `path` is not below `base`, or a folder between
// them is empty, "." or "..", which would put the output elsewhere.
std::size_t MirroredFolderBytes(const std::string& path, const std::string& base);

// Whether `path` (bytes) names a folder, following a symbolic link.
bool IsFolder(const std::string& path);

// Appends the names of a list file, read from `in` to its end: one name a
// line (`separator` '\n') or NUL-separated ('\0'), each exactly as its
// bytes (nothing is trimmed or unquoted: a name is never read as anything
// but a name); empty entries are skipped. Each name goes to `add`. False with the reason in `error` when
// reading fails.
bool ReadNameList(std::FILE* in, char separator, const std::function<void(std::string&&)>& add,
                  wxString& error);

}  // namespace mivora

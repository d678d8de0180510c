/*
 * Keeps source paths packed into one byte string with their end offsets and, for each, the length
 * of its mirrored folder part; it also builds such lists from folder trees and name lists. Add
 * turns a wxString into file-name bytes and AddBytes appends them, while PathBytes cuts a path
 * back out by its offsets, which Path and Subfolder convert back to wxString. AddFolderTree walks
 * a folder in sorted name order, adding files with a readable image extension and their folder
 * length below the top folder. MirroredFolderBytes gives that length for a path under a chosen
 * base, or npos.
 */
#include "batch/SourceList.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include "formats/FormatTable.h"
#include "support/FileNames.h"

namespace mivora {

namespace fs = std::filesystem;

SourceList::SourceList(const wxArrayString& paths) {
    m_ends.reserve(paths.size());
    m_subfolder.reserve(paths.size());
    for (const wxString& path : paths) Add(path);
}

// Path i ends at m_ends[i]; e.g. adding "a/b.png" then "c.png" gives ends 7 and 12. The folder
// length is capped at the path's own length.
void SourceList::AddBytes(const std::string& path, std::size_t subfolderBytes) {
    m_bytes += path;
    m_ends.push_back(m_bytes.size());
    m_subfolder.push_back(static_cast<std::uint32_t>(std::min<std::size_t>(subfolderBytes, path.size())));
}

void SourceList::Add(const wxString& path, std::size_t subfolderBytes) {
    std::string bytes;
    // A name that is no file name (empty, or with a NUL) is kept as well as
    // it can be, to fail at its turn like any file that cannot be opened.
    if (!FileNameBytes(path, bytes)) bytes = std::string(path.utf8_str());
    AddBytes(bytes, subfolderBytes);
}

std::string SourceList::PathBytes(std::size_t index) const {
    // Index 0 starts at offset 0; with ends 7 and 12, index 1 is bytes 7 to 12. The index is not
    // checked and must be below size().
    const std::uint64_t begin = index == 0 ? 0 : m_ends[index - 1];
    return m_bytes.substr(begin, m_ends[index] - begin);
}

wxString SourceList::Path(std::size_t index) const { return FileNameFromBytes(PathBytes(index)); }

wxString SourceList::Subfolder(std::size_t index) const {
    // The stored length counts the folder bytes just before the last slash: "/p/top/x/y/a.png"
    // with length 3 gives "x/y".
    const std::uint32_t length = m_subfolder[index];
    if (length == 0) return wxString();
    const std::string path = PathBytes(index);
    const std::size_t slash = path.rfind('/');
    // The folders end right before the slash in front of the file name.
    if (slash == std::string::npos || slash < length) return wxString();
    return FileNameFromBytes(path.substr(slash - length, length));
}

wxArrayString SourceList::ToArray() const {
    wxArrayString paths;
    paths.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) paths.Add(Path(i));
    return paths;
}

wxArrayString ReadableImageExtensions() {
    wxArrayString extensions;
    const auto add = [&extensions](const wxString& ext) {
        // Extensions are lowercased and kept once each; HasImageExtension relies on that lowercase
        // form.
        if (!ext.empty() && extensions.Index(ext.Lower()) == wxNOT_FOUND) extensions.Add(ext.Lower());
    };
    for (const FormatRow& format : FormatTable())
        if (format.read)
            for (const char* ext : format.extensions) add(ext);
    return extensions;
}

std::vector<std::string> ReadableImageExtensionBytes() {
    std::vector<std::string> extensions;
    for (const wxString& ext : ReadableImageExtensions())
        extensions.push_back(std::string(ext.utf8_str()));
    return extensions;
}

// Only a dot after the last slash counts, and ASCII capitals in the name are folded, so
// "PHOTO.JPG" matches "jpg".
bool HasImageExtension(const std::string& name, const std::vector<std::string>& extensions) {
    const std::size_t dot = name.rfind('.');
    const std::size_t slash = name.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    const std::size_t length = name.size() - dot - 1;
    for (const std::string& ext : extensions) {
        if (ext.size() != length) continue;
        bool same = true;
        for (std::size_t i = 0; i < length && same; ++i) {
            char c = name[dot + 1 + i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == ext[i];
        }
        if (same) return true;
    }
    return false;
}

bool IsFolder(const std::string& path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

namespace {

struct Walk {
    const std::vector<std::string>& extensions;
    SourceList& list;
    const FolderProblemFn& problem;
    std::size_t rootBytes;  // of the top folder and its slash
    bool haveSkip = false;
    dev_t skipDevice = 0;
    ino_t skipInode = 0;
    std::size_t added = 0;

    bool Skipped(const std::string& path) const {
        struct stat info;
        return haveSkip && stat(path.c_str(), &info) == 0 && info.st_dev == skipDevice &&
               info.st_ino == skipInode;
    }

    // Entries are gathered and sorted by name bytes before any is visited, so the list order does
    // not depend on the directory's own order.
    void Folder(const std::string& folder) {
        std::vector<std::pair<std::string, bool>> entries;  // name, is a folder
        std::error_code error;
        fs::directory_iterator it(fs::path(folder), error);
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            const fs::directory_entry& entry = *it;
            std::error_code typeError;
            // symlink_status does not follow links, so a link to a folder is never counted as a
            // folder and descended.
            const fs::file_status own = entry.symlink_status(typeError);
            if (typeError) continue;  // gone meanwhile
            std::string name = entry.path().filename().native();
            if (fs::is_directory(own)) {
                entries.emplace_back(std::move(name), true);
            } else if (HasImageExtension(name, extensions)) {
                // A link is taken as a file unless it leads to a folder,
                // which is never followed.
                if (fs::is_symlink(own) && fs::is_directory(entry.status(typeError))) continue;
                if (fs::is_regular_file(own) || fs::is_symlink(own))
                    entries.emplace_back(std::move(name), false);
            }
        }
        // A read error midway reports the folder, yet the entries read before it are still added.
        if (error && problem)
            problem(FileNameFromBytes(folder), wxString::FromUTF8(error.message().c_str()));
        std::sort(entries.begin(), entries.end());
        const std::string prefix = folder.back() == '/' ? folder : folder + "/";
        for (const auto& [name, isFolder] : entries) {
            const std::string path = prefix + name;
            if (isFolder) {
                if (!Skipped(path)) Folder(path);
            } else {
                const std::size_t slash = path.rfind('/');
                // The folder part runs from after the top folder's slash to the file's slash: top
                // "/p/top" (rootBytes 7) and "/p/top/x/a.png" give 1, while "/p/top/a.png" gives
                // 0.
                list.AddBytes(path, slash > rootBytes ? slash - rootBytes : 0);
                ++added;
            }
        }
    }
};

}  // namespace

std::size_t AddFolderTree(const std::string& folder, const std::vector<std::string>& extensions,
                          SourceList& list, const FolderProblemFn& problem,
                          const std::string& skip) {
    if (folder.empty()) return 0;
    // rootBytes counts the top folder plus one slash, whether or not the given name ends with one.
    Walk walk{extensions, list, problem, folder.back() == '/' ? folder.size() : folder.size() + 1};
    struct stat info;
    // The skipped folder is matched by device and inode, so any name of it inside the tree is left
    // out; a skip path that cannot be stat()ed skips nothing.
    if (!skip.empty() && stat(skip.c_str(), &info) == 0) {
        walk.haveSkip = true;
        walk.skipDevice = info.st_dev;
        walk.skipInode = info.st_ino;
    }
    // When the top folder is itself the skipped one, nothing is added.
    if (walk.Skipped(folder)) return 0;
    walk.Folder(folder);
    return walk.added;
}

bool ReadNameList(std::FILE* in, char separator, const std::function<void(std::string&&)>& add,
                  wxString& error) {
    char* line = nullptr;
    std::size_t capacity = 0;
    ssize_t got;
    errno = 0;
    // Each piece ends at the separator, which is cut off; empty pieces are dropped and a last
    // piece with no separator is still added.
    while ((got = getdelim(&line, &capacity, separator, in)) >= 0) {
        std::size_t length = static_cast<std::size_t>(got);
        if (length > 0 && line[length - 1] == separator) --length;
        if (length > 0) add(std::string(line, length));
    }
    // ferror tells a read error from the end of input; with errno unset the reason is EIO. Names
    // read before the error have already gone to add.
    const int readError = std::ferror(in) ? (errno ? errno : EIO) : 0;
    std::free(line);
    if (readError) {
        error = wxString::FromUTF8(std::strerror(readError));
        return false;
    }
    return true;
}

std::size_t MirroredFolderBytes(const std::string& path, const std::string& base) {
    // The base loses its trailing slashes (except for "/") and gets one back, and the path must
    // reach past it: base "/in/" and "/in/a/b/c.jpg" give "a/b", so 3; "/in/c.jpg" gives 0.
    std::string prefix = base;
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    if (prefix != "/") prefix += '/';
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
        return std::string::npos;
    const std::string rest = path.substr(prefix.size());
    const std::size_t slash = rest.rfind('/');
    if (slash == std::string::npos) return 0;
    const std::string folders = rest.substr(0, slash);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = folders.find('/', start);
        const std::string part = folders.substr(start, end - start);
        // An empty, "." or ".." folder part, as in "/in/./c.jpg" or "/in//a/c.jpg", makes the path
        // not mirrored: npos.
        if (part.empty() || part == "." || part == "..") return std::string::npos;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return folders.size();
}

}  // namespace mivora

/*
 * Gathers the image files under a folder, keeping only names whose extension some registered image
 * handler claims. Walk reads a folder's names, sorts them by bytes and goes into each subfolder as
 * it meets it, so files come out depth-first in sorted order. Only regular files, or links to
 * them, are kept.
 */
#include "SourceFolders.h"

#include <algorithm>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include <wx/image.h>

#include "FileNames.h"

namespace mivora {

wxArrayString ReadableExtensions() {
    // Lower-cased and without duplicates, each handler's main extension ahead of its alternatives.
    wxArrayString extensions;
    for (wxList::compatibility_iterator node = wxImage::GetHandlers().GetFirst(); node;
         node = node->GetNext()) {
        const auto* handler = static_cast<const wxImageHandler*>(node->GetData());
        wxArrayString all = handler->GetAltExtensions();
        all.Insert(handler->GetExtension(), 0);
        for (const wxString& ext : all)
            if (!ext.empty() && extensions.Index(ext.Lower()) == wxNOT_FOUND)
                extensions.Add(ext.Lower());
    }
    return extensions;
}

namespace {

void Walk(const wxString& folder, const wxArrayString& extensions, wxArrayString& files) {
    std::string bytes;
    if (!FileNameBytes(folder, bytes)) return;
    DIR* dir = opendir(bytes.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    closedir(dir);
    // Byte order puts "B.png" before "a.png".
    std::sort(names.begin(), names.end());

    // Avoids a double slash when the folder already ends with one.
    const std::string prefix = bytes + (bytes.back() == '/' ? "" : "/");
    for (const std::string& name : names) {
        const std::string path = prefix + name;
        struct stat link, target;
        if (lstat(path.c_str(), &link) != 0) continue;
        // lstat does not follow links, so only a real folder is descended into.
        if (S_ISDIR(link.st_mode)) {
            Walk(FileNameFromBytes(path), extensions, files);
            continue;
        }
        // A link counts as what it points to; a link to a folder is not followed.
        if (stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) continue;
        const std::size_t dot = name.rfind('.');
        // A name with no dot has no extension to match.
        if (dot == std::string::npos || dot == 0) continue;
        // Case-insensitive: "IMG.JPG" matches a handler's "jpg".
        if (extensions.Index(FileNameFromBytes(name.substr(dot + 1)).Lower()) == wxNOT_FOUND)
            continue;
        files.Add(FileNameFromBytes(path));
    }
}

}  // namespace

wxArrayString ImageFilesInFolder(const wxString& folder) {
    wxArrayString files;
    Walk(folder, ReadableExtensions(), files);
    return files;
}

}  // namespace mivora

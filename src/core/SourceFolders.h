// Folders given as sources (on the desktop program's command line): the
// image files in them, found without decoding a byte of any of them.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

namespace mivora {

// The extensions, in lower case, of every format a registered image handler
// reads ("png", "jpg", "jpeg", ...).
wxArrayString ReadableExtensions();

// The image files in `folder` and its sub-folders: files whose extension
// (in any case) is one of ReadableExtensions(), each folder's entries in
// name order with a sub-folder's files where its name falls (depth first).
// Hidden entries (a name beginning with '.') and folders reached through a
// symbolic link are left out, so a link cannot make the walk loop; a
// symbolic link to a file is listed. A folder that cannot be read adds
// nothing. Paths are `folder` + "/" + the names below it.
wxArrayString ImageFilesInFolder(const wxString& folder);

}  // namespace mivora

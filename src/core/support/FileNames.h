// File names as the file system stores them (bytes) and as the program holds
// them (wxString), converted the same way in every front end.
//
// Linux file names are bytes, normally UTF-8 but not always (a name copied
// from an old archive or a FAT stick can hold Latin-1 bytes). The desktop
// program's toolkit converts file names as UTF-8 with each invalid byte mapped
// to a private-use character, which round-trips; a console program's default
// conversion instead reads such a name as Latin-1 and writes it back as
// UTF-8, which names a different file. The core therefore converts every path
// with the round-tripping conversion, whatever the process, so that a name
// which is not valid UTF-8 is converted like any other, and shows it in
// messages with the odd bytes escaped.
#pragma once

#include <string>

#include <wx/string.h>

namespace mivora {

// The name `bytes` as a wxString; never empty for a non-empty name. Front ends
// pass names that arrive as bytes (command-line arguments, dropped file
// lists, directory listings) through this.
wxString FileNameFromBytes(const std::string& bytes);

// The bytes of `name` for system calls; the inverse of FileNameFromBytes. False
// when `name` is empty or holds a character that cannot be part of a file
// name (a NUL).
bool FileNameBytes(const wxString& name, std::string& bytes);

// `name` for a message: valid characters as they are, every byte that was not
// valid UTF-8 as "\xHH" (so "caf\xE9.png").
wxString DisplayFileName(const wxString& name);

// The folder a file at `path` lives in: everything before the last "/"; "/"
// for a file at the root ("/a.png"), "." for a bare name ("a.png"). A name
// that itself holds a "/" (an affix such as "small/") counts the part before
// it as folders, as the file system does, so a temporary file made there is
// renamed within one folder.
wxString FolderOf(const wxString& path);

// Why a file cannot be made at `path` in its folder, named `shownName` in
// the message: its last part is no file name (a NUL), or it has more bytes
// than the folder's file system allows in a name (255 on most). Empty when
// the name fits; a file made there would otherwise fail only at the end
// ("File name too long").
wxString FileNameProblem(const wxString& path, const wxString& shownName);

}  // namespace mivora

// Drop target of the source list: every dropped path is appended, in drop
// order, to the path array and its label to the list box. A dropped folder
// gives the image files under it (as mivora-batch -R finds them); files are
// not filtered.
#pragma once

#include <wx/arrstr.h>
#include <wx/dnd.h>

class wxListBox;

class DnDFiles : public wxFileDropTarget {
public:
    // Neither the list box nor the path array is owned.
    DnDFiles(wxListBox* listBox, wxArrayString* paths);

    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& filenames) override;

private:
    wxListBox* m_listBox;
    wxArrayString* m_paths;
};

// The label a source is listed under: its base name, ".", and its extension
// ("readme" is listed as "readme.", "a.b.png" as "a.b.png").
wxString SourceLabel(const wxString& path);

// `paths` with every folder among them replaced by the image files under it,
// recursively, in the order of a recursive mivora-batch run (names in byte
// order, folders depth first, links to folders not followed). A folder that
// cannot be read is logged as a warning and left out.
wxArrayString ExpandFolders(const wxArrayString& paths);

// Appends `paths` to `paths array` and their labels to `listBox`, the list
// redrawn once for all of them however many there are.
void AppendSources(wxListBox* listBox, wxArrayString* pathArray, const wxArrayString& paths);

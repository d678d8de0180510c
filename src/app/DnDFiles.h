// Drop target of the source list: every dropped path is appended, in drop
// order, to the path array and its label to the list box. Nothing is filtered.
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

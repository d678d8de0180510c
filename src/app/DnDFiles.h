// Drop target of the source list: every dropped path is appended, in drop
// order, to the path array and its label to the list box. A dropped folder
// gives the image files under it (as mivora-batch -R finds them); files are
// not filtered.
#pragma once

#include <functional>

#include <wx/arrstr.h>
#include <wx/dnd.h>

#include "batch/SourceList.h"

class wxListBox;

class DnDFiles : public wxFileDropTarget {
public:
    // Neither the list box nor the path array is owned.
    DnDFiles(wxListBox* listBox, wxArrayString* paths);

    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& filenames) override;

    // With a sink, a drop hands it the sources (folders expanded, each file
    // with the folders it mirrors) instead of appending them itself; the
    // sink lists them. `skipFolder` gives the folder a walk leaves out (the
    // output folder).
    using Sink = std::function<void(const mivora::SourceList&)>;
    void SetSink(Sink sink, std::function<wxString()> skipFolder) {
        m_sink = std::move(sink);
        m_skipFolder = std::move(skipFolder);
    }

private:
    wxListBox* m_listBox;
    wxArrayString* m_paths;
    Sink m_sink;
    std::function<wxString()> m_skipFolder;
};

// The label a source is listed under: its base name, ".", and its extension
// ("readme" is listed as "readme.", "a.b.png" as "a.b.png").
wxString SourceLabel(const wxString& path);

// `paths` with every folder among them replaced by the image files under it,
// recursively, in the order of a recursive mivora-batch run (names in byte
// order, folders depth first, links to folders not followed). A folder that
// cannot be read is logged as a warning and left out.
wxArrayString ExpandFolders(const wxArrayString& paths);
// The same as sources whose outputs mirror the folders below the folder they
// were found in ("a/b" of "photos/a/b/x.png" in a dropped "photos"), as
// mivora-batch -R writes them; the folder `skip` (the output folder, if it
// lies in a walked tree) is left out. A path that is no folder mirrors none.
mivora::SourceList ExpandFolderSources(const wxArrayString& paths,
                                       const wxString& skip = wxString());

// Appends `paths` to `paths array` and their labels to `listBox`, the list
// redrawn once for all of them however many there are.
void AppendSources(wxListBox* listBox, wxArrayString* pathArray, const wxArrayString& paths);

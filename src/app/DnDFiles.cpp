#include "DnDFiles.h"

#include <wx/filename.h>
#include <wx/listbox.h>

DnDFiles::DnDFiles(wxListBox* listBox, wxArrayString* paths) : m_listBox(listBox), m_paths(paths) {}

bool DnDFiles::OnDropFiles(wxCoord, wxCoord, const wxArrayString& filenames) {
    if (!m_listBox) return true;
    for (const wxString& path : filenames) {
        m_listBox->Append(SourceLabel(path));
        if (m_paths) m_paths->Add(path);
    }
    return true;
}

wxString SourceLabel(const wxString& path) {
    const wxFileName name(path);
    return name.GetName() + "." + name.GetExt();
}

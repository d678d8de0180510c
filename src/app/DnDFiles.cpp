#include "DnDFiles.h"

#include <string>
#include <vector>

#include <wx/filename.h>
#include <wx/listbox.h>
#include <wx/log.h>

#include "FileNames.h"
#include "SourceList.h"

DnDFiles::DnDFiles(wxListBox* listBox, wxArrayString* paths) : m_listBox(listBox), m_paths(paths) {}

bool DnDFiles::OnDropFiles(wxCoord, wxCoord, const wxArrayString& filenames) {
    if (!m_listBox) return true;
    AppendSources(m_listBox, m_paths, ExpandFolders(filenames));
    return true;
}

wxString SourceLabel(const wxString& path) {
    const wxFileName name(path);
    return name.GetName() + "." + name.GetExt();
}

wxArrayString ExpandFolders(const wxArrayString& paths) {
    std::vector<std::string> extensions;
    wxArrayString expanded;
    expanded.reserve(paths.size());
    for (const wxString& path : paths) {
        std::string bytes;
        if (!mivora::FileNameBytes(path, bytes) || !mivora::IsFolder(bytes)) {
            expanded.Add(path);
            continue;
        }
        if (extensions.empty()) extensions = mivora::ReadableImageExtensionBytes();
        mivora::SourceList found;
        mivora::AddFolderTree(bytes, extensions, found,
                              [](const wxString& folder, const wxString& reason) {
                                  wxLogWarning(wxString::FromUTF8("フォルダ「%s」を読めません: %s"),
                                               mivora::DisplayFileName(folder), reason);
                              });
        for (std::size_t i = 0; i < found.size(); ++i) expanded.Add(found.Path(i));
    }
    return expanded;
}

void AppendSources(wxListBox* listBox, wxArrayString* pathArray, const wxArrayString& paths) {
    if (paths.empty()) return;
    wxArrayString labels;
    labels.reserve(paths.size());
    for (const wxString& path : paths) labels.Add(SourceLabel(path));
    if (listBox) {
        listBox->Freeze();
        listBox->Append(labels);
        listBox->Thaw();
    }
    if (pathArray) {
        pathArray->reserve(pathArray->size() + paths.size());
        for (const wxString& path : paths) pathArray->Add(path);
    }
}

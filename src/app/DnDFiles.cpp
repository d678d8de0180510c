#include "DnDFiles.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/log.h>

#include "support/FileNames.h"
#include "batch/SourceList.h"

DnDFiles::DnDFiles(wxListBox* listBox, wxArrayString* paths) : m_listBox(listBox), m_paths(paths) {}

bool DnDFiles::OnDropFiles(wxCoord, wxCoord, const wxArrayString& filenames) {
    if (!m_listBox) return true;
    if (m_sink) {
        m_sink(ExpandFolderSources(filenames, m_skipFolder ? m_skipFolder() : wxString()));
        return true;
    }
    AppendSources(m_listBox, m_paths, ExpandFolders(filenames));
    return true;
}

wxString SourceLabel(const wxString& path) {
    const wxFileName name(path);
    return name.GetName() + "." + name.GetExt();
}

wxArrayString ExpandFolders(const wxArrayString& paths) {
    return ExpandFolderSources(paths).ToArray();
}

mivora::SourceList ExpandFolderSources(const wxArrayString& paths, const wxString& skip) {
    std::vector<std::string> extensions;
    std::string skipBytes;
    if (!skip.empty() && !mivora::FileNameBytes(skip, skipBytes)) skipBytes.clear();
    mivora::SourceList expanded;
    for (const wxString& path : paths) {
        std::string bytes;
        if (!mivora::FileNameBytes(path, bytes) || !mivora::IsFolder(bytes)) {
            expanded.Add(path);
            continue;
        }
        if (extensions.empty()) extensions = mivora::ReadableImageExtensionBytes();
        mivora::AddFolderTree(bytes, extensions, expanded,
                              [](const wxString& folder, const wxString& reason) {
                                  wxLogWarning(_("cannot read the folder '%s': %s"),
                                               mivora::DisplayFileName(folder), reason);
                              },
                              skipBytes);
    }
    return expanded;
}

namespace {

// The width in pixels the widest of `labels` needs, with the cell's margins:
// measured on the 200 longest (by characters; a name of wide characters is
// among them long before it is the widest), which is quick for any number.
int WidestLabel(wxWindow* window, const wxArrayString& labels) {
    std::vector<const wxString*> longest;
    longest.reserve(labels.size());
    for (const wxString& label : labels) longest.push_back(&label);
    const std::size_t measured = std::min<std::size_t>(200, longest.size());
    std::partial_sort(longest.begin(), longest.begin() + static_cast<std::ptrdiff_t>(measured),
                      longest.end(), [](const wxString* a, const wxString* b) {
                          return a->length() > b->length();
                      });
    int widest = 0;
    for (std::size_t i = 0; i < measured; ++i)
        widest = std::max(widest, window->GetTextExtent(*longest[i]).GetWidth());
    return widest + 16;
}

}  // namespace

void AppendSources(wxListBox* listBox, wxArrayString* pathArray, const wxArrayString& paths) {
    if (paths.empty()) return;
    wxArrayString labels;
    labels.reserve(paths.size());
    for (const wxString& path : paths) labels.Add(SourceLabel(path));
    if (listBox) {
        // GTK's tree view lays out and signals every row inserted into the
        // model it shows (about 0.2 ms a row, seconds for a large drop): the
        // rows go into the model while the view is detached from it, and the
        // view takes them all in one go when it gets the model back.
        GtkTreeView* view = listBox->m_treeview;
        // Rows of one height and a column of a set width, so that the view
        // need not measure every row before it shows any (seconds for tens
        // of thousands of rows, the window stalled meanwhile). The column
        // grows, as it would by itself, to the widest new label, judged by
        // the longest ones.
        if (view) {
            const int width = WidestLabel(listBox, labels);
            for (unsigned c = 0; c < gtk_tree_view_get_n_columns(view); ++c) {
                GtkTreeViewColumn* column = gtk_tree_view_get_column(view, static_cast<int>(c));
                if (gtk_tree_view_column_get_sizing(column) != GTK_TREE_VIEW_COLUMN_FIXED) {
                    gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
                    gtk_tree_view_column_set_fixed_width(column, 1);
                }
                if (gtk_tree_view_column_get_fixed_width(column) < width)
                    gtk_tree_view_column_set_fixed_width(column, width);
            }
            gtk_tree_view_set_fixed_height_mode(view, TRUE);
        }
        GtkTreeModel* model = view ? gtk_tree_view_get_model(view) : nullptr;
        if (model) {
            // The selection changes as the view lets go of its model; the
            // list box must not read it back meanwhile (the view has no rows
            // to read it from).
            listBox->GTKDisableEvents();
            g_object_ref(model);
            gtk_tree_view_set_model(view, nullptr);
        }
        // A list of several selections reads back every row's selection
        // after an insertion, through the view, which has no model now: it
        // is told it has one selection while the rows go in (appended rows
        // change no selected position).
        const long style = listBox->GetWindowStyleFlag();
        const long multiple = style & (wxLB_EXTENDED | wxLB_MULTIPLE);
        if (model && multiple) listBox->SetWindowStyleFlag((style & ~multiple) | wxLB_SINGLE);
        listBox->Append(labels);
        if (model && multiple) listBox->SetWindowStyleFlag(style);
        if (model) {
            gtk_tree_view_set_model(view, model);
            g_object_unref(model);
            listBox->GTKEnableEvents();
        }
    }
    if (pathArray) {
        pathArray->reserve(pathArray->size() + paths.size());
        for (const wxString& path : paths) pathArray->Add(path);
    }
}

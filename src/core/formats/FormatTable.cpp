#include "formats/FormatTable.h"

#include "formats/DecoderSupport.h"

#include <algorithm>

#include "formats/FormatRows.h"

namespace mivora {

const std::vector<FormatRow>& FormatTable() {
    static const std::vector<FormatRow> table = [] {
        std::vector<FormatRow> rows;
        for (const auto source : kFormatRowSources)
            for (FormatRow& row : source()) rows.push_back(std::move(row));
        return rows;
    }();
    return table;
}

const FormatRow* FindFormat(wxBitmapType type) {
    for (const FormatRow& row : FormatTable())
        if (row.type == type) return &row;
    return nullptr;
}

const std::vector<const FormatRow*>& OutputFormats() {
    static const std::vector<const FormatRow*> outputs = [] {
        std::vector<const FormatRow*> written;
        for (const FormatRow& row : FormatTable())
            if (row.Written()) written.push_back(&row);
        std::sort(written.begin(), written.end(), [](const FormatRow* a, const FormatRow* b) {
            return a->outputIndex < b->outputIndex;
        });
        return written;
    }();
    return outputs;
}

const FormatRow* OutputFormat(int index) {
    const std::vector<const FormatRow*>& outputs = OutputFormats();
    return index >= 0 && static_cast<std::size_t>(index) < outputs.size() ? outputs[index] : nullptr;
}

const FormatRow* OutputFormatNamed(const wxString& name) {
    for (const FormatRow* row : OutputFormats())
        for (const char* own : row->names)
            if (name.IsSameAs(own, false)) return row;
    return nullptr;
}

wxString OutputFormatNames() {
    wxString names;
    for (const FormatRow* row : OutputFormats())
        for (const char* name : row->names) names << (names.empty() ? "" : ", ") << name;
    return names;
}

void InitImageHandlers() {
    wxInitAllImageHandlers();
    for (const FormatRow& row : FormatTable())
        // A row of a format the toolkit reads too puts its handler in the
        // toolkit's place.
        if (row.makeHandler) ReplaceImageHandler(row.makeHandler());
}

bool FlattensTransparency(wxBitmapType type) {
    const FormatRow* row = FindFormat(type);
    return row && !row->alpha;
}

bool FormatHoldsProfile(wxBitmapType format) {
    const FormatRow* row = FindFormat(format);
    return row && row->profile && row->metadataWriting != MetadataWriting::None;
}

bool EncoderEmbedsMetadata(wxBitmapType format) {
    const FormatRow* row = FindFormat(format);
    return row && row->metadataWriting == MetadataWriting::Embedded;
}

bool SaveWithMetadata(wxImage& image, wxBitmapType format, wxOutputStream& out,
                      const EmbeddedMetadata& embed, wxArrayString& log) {
    if (!image.IsOk()) return false;
    const FormatRow* row = FindFormat(format);
    return row && row->encodeWithMetadata && row->encodeWithMetadata(image, out, embed, log);
}

ContainerMetadata ReadContainerMetadata(const void* data, std::size_t size) {
    for (const FormatRow& row : FormatTable()) {
        if (!row.readMetadata) continue;
        ContainerMetadata found = row.readMetadata(data, size);
        if (found.recognised) return found;
    }
    return ContainerMetadata();
}

}  // namespace mivora

/*
 * Gathers the format table once from the row sources and answers lookups over it: output formats
 * by index and name, encoder settings by member, and which quality a size limit searches. The
 * later static lists hold pointers into that first vector, which is const and built once, so those
 * pointers stay valid for the program's run. EncoderValues is defined here as well: it checks each
 * member against the declarations and keeps only values that differ from their defaults. The
 * metadata and handler functions each find the row for a type and act on its declared fields.
 */
#include "formats/FormatTable.h"

#include "formats/DecoderSupport.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "formats/FormatRows.h"

namespace mivora {

const std::vector<FormatRow>& FormatTable() {
    // Built on the first call only; later calls return the same vector. Row order follows
    // kFormatRowSources.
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
        // Ordered by outputIndex, not table order: rows with indices 2, 0, 1 come out as 0, 1, 2.
        std::sort(written.begin(), written.end(), [](const FormatRow* a, const FormatRow* b) {
            return a->outputIndex < b->outputIndex;
        });
        return written;
    }();
    return outputs;
}

const FormatRow* OutputFormat(int index) {
    const std::vector<const FormatRow*>& outputs = OutputFormats();
    // A negative or too-large index gives null, for example -1, the index of a format that is only
    // read.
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

const std::vector<const EncoderSetting*>& EncoderSettings() {
    static const std::vector<const EncoderSetting*> settings = [] {
        std::vector<const EncoderSetting*> all;
        for (const FormatRow& row : FormatTable())
            for (const EncoderSetting& setting : row.encoderSettings) all.push_back(&setting);
        return all;
    }();
    return settings;
}

const EncoderSetting* FindEncoderSetting(std::string_view member) {
    for (const EncoderSetting* setting : EncoderSettings())
        if (member == setting->member) return setting;
    return nullptr;
}

const EncoderSetting* QualityOf(const FormatRow& row) {
    for (const EncoderSetting& setting : row.encoderSettings)
        if (setting.IsQuality()) return &setting;
    return nullptr;
}

const EncoderSetting* SearchedQuality(const FormatRow& row, const EncoderValues& values) {
    for (const EncoderSetting& setting : row.encoderSettings)
        if (setting.lossless && values.Get(setting.member) != 0) return nullptr;
    return QualityOf(row);
}

void ApplyImageOptions(wxImage& image, const EncoderValues& values) {
    for (const EncoderSetting* setting : EncoderSettings()) {
        if (!setting->imageOption) continue;
        const long value = values.Get(setting->member);
        // A default value leaves the option unset, so the encoder keeps its own default.
        if (value == setting->defaultValue) continue;
        const std::vector<int>& mapped = setting->imageValues;
        // A Choice index is mapped through imageValues; a value outside that list, or any value
        // when it is empty, is passed as it is. Value 1 with imageValues {4, 2} sets 2.
        image.SetOption(setting->imageOption,
                        value >= 0 && static_cast<std::size_t>(value) < mapped.size()
                            ? mapped[static_cast<std::size_t>(value)]
                            : static_cast<int>(value));
    }
}

namespace {

const EncoderSetting& Declared(std::string_view member) {
    const EncoderSetting* setting = FindEncoderSetting(member);
    if (!setting)
        throw std::logic_error("no format declares the encoder setting " + std::string(member));
    return *setting;
}

}  // namespace

long EncoderValues::Get(std::string_view member) const {
    const auto found = m_values.find(member);
    // A member never set reads as its declared default; an undeclared member throws from Declared,
    // even here.
    return found != m_values.end() ? found->second : Declared(member).defaultValue;
}

void EncoderValues::Set(std::string_view member, long value) {
    const EncoderSetting& setting = Declared(member);
    // Only what differs from the default is kept, so that equal values
    // compare equal however they were reached.
    if (value == setting.defaultValue) m_values.erase(std::string(member));
    else m_values[std::string(member)] = value;
}

bool EncoderValues::operator==(const EncoderValues& other) const {
    // Comparing the stored entries is enough, because Set erases every value equal to its default.
    return m_values == other.m_values;
}

void InitImageHandlers() {
    wxInitAllImageHandlers();
    // This runs after wxInitAllImageHandlers, so a row's handler can take the toolkit's place.
    for (const FormatRow& row : FormatTable())
        // A row of a format the toolkit reads too puts its handler in the
        // toolkit's place.
        if (row.makeHandler) ReplaceImageHandler(row.makeHandler());
}

bool FlattensTransparency(wxBitmapType type) {
    const FormatRow* row = FindFormat(type);
    // An unknown type gives false.
    return row && !row->alpha;
}

bool FormatHoldsProfile(wxBitmapType format) {
    const FormatRow* row = FindFormat(format);
    // The format needs both a profile and some way of writing metadata.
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
        // The first row, in table order, that recognises the bytes wins; if none does, the result
        // has recognised false.
        ContainerMetadata found = row.readMetadata(data, size);
        if (found.recognised) return found;
    }
    return ContainerMetadata();
}

}  // namespace mivora

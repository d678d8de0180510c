/*
 * Builds the JSON-lines report. JsonReportLine turns one FileResult into a one-line object, and
 * JsonFolderLine writes a folder failure with the same keys. JsonReport writes each line to a file
 * opened by Open. Names go through JsonString, which turns each byte the file-name conversion
 * could not decode into U+FFFD, so such a name also gets a hex field with its raw bytes. WriteLine
 * keeps only the first write error and Close reports it, so the writes go between Open and Close.
 */
#include "JsonReport.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "support/FileNames.h"

namespace mivora::cli {

namespace {

// Where the file-name conversion puts a byte that is not valid UTF-8.
constexpr wxUint32 kPuaFirst = 0x100000;

// Encodes a code point as 1 to 4 UTF-8 bytes, chosen by its range; for example, 0xFFFD becomes EF
// BF BD.
void AppendUtf8(std::string& out, wxUint32 c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Gives the size as a JSON number, or the literal null when the path is empty, cannot become
// bytes, cannot be stat'ed, or is not a regular file such as a folder.
std::string Size(const wxString& path) {
    std::string bytes;
    struct stat info;
    if (path.empty() || !FileNameBytes(path, bytes) || stat(bytes.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode))
        return "null";
    return std::to_string(static_cast<long long>(info.st_size));
}

const char* StatusName(FileResult::Status status) {
    switch (status) {
        case FileResult::Status::Written: return "written";
        case FileResult::Status::Failed: return "failed";
        case FileResult::Status::Skipped: return "skipped";
        case FileResult::Status::Kept: return "kept";
    }
    // Reached only for a value outside the four enumerators.
    return "failed";
}

}  // namespace

std::string JsonString(const wxString& text) {
    std::string out = "\"";
    for (const wxUniChar ch : text) {
        const wxUint32 c = ch.GetValue();
        char escape[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else if (c >= kPuaFirst && c <= kPuaFirst + 0xFF) {
            AppendUtf8(out, 0xFFFD);  // a byte that is not UTF-8
        } else {
            AppendUtf8(out, c);
        }
    }
    return out + "\"";
}

// True when no character stands for an undecodable byte, so JsonString's text is the exact name.
static bool IsExactText(const wxString& name) {
    for (const wxUniChar ch : name)
        if (ch.GetValue() >= kPuaFirst && ch.GetValue() <= kPuaFirst + 0xFF) return false;
    return true;
}

// Writes the name's file-system bytes as two lowercase hex digits each, so the byte 0xE9 gives
// "e9".
static std::string HexBytes(const wxString& name) {
    std::string bytes;
    FileNameBytes(name, bytes);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return "\"" + hex + "\"";
}

// Both sizes are read from disk when the line is built, so the line shows the files as they are at
// that moment.
std::string JsonReportLine(const FileResult& result) {
    // A written file's messages are its warnings, also each one by itself.
    const bool written = result.status == FileResult::Status::Written;
    wxString reason;
    // Joins the messages as the first one, then ": ", then the rest separated by spaces: ["a",
    // "b", "c"] gives "a: b c".
    for (std::size_t i = 0; i < result.messages.size(); ++i)
        reason << (i == 0 ? "" : i == 1 ? ": " : " ") << result.messages[i];
    std::string warnings = "[";
    for (std::size_t i = 0; written && i < result.messages.size(); ++i)
        warnings += (i == 0 ? "" : ", ") + JsonString(result.messages[i]);
    warnings += "]";
    // The output is null only when outName is empty, but the path written is outputPath.
    const bool hasOutput = !result.outName.empty();
    // A Failed or Skipped result gets output_size null even when a file exists at outputPath.
    const bool outputIsOurs = result.status == FileResult::Status::Written ||
                              result.status == FileResult::Status::Kept;
    std::string line = "{\"source\": " + JsonString(result.sourcePath) + ", \"output\": " +
                       (hasOutput ? JsonString(result.outputPath) : std::string("null")) +
                       ", \"status\": \"" + StatusName(result.status) + "\", \"reason\": " +
                       JsonString(reason) + ", \"source_size\": " + Size(result.sourcePath) +
                       ", \"output_size\": " +
                       (outputIsOurs ? Size(result.outputPath) : std::string("null")) +
                       ", \"warnings\": " + warnings + ", \"quality\": " +
                       (written && result.quality > 0 ? std::to_string(result.quality)
                                                      : std::string("null")) +
                       ", \"shrunk\": " + (result.shrunk ? "true" : "false");
    if (!IsExactText(result.sourcePath)) line += ", \"source_hex\": " + HexBytes(result.sourcePath);
    if (hasOutput && !IsExactText(result.outputPath))
        line += ", \"output_hex\": " + HexBytes(result.outputPath);
    return line + "}";
}

// Keeps the key set and order of JsonReportLine, so readers can parse every line the same way.
std::string JsonFolderLine(const wxString& folder, const wxString& reason) {
    return "{\"source\": " + JsonString(folder) +
           ", \"output\": null, \"status\": \"failed\", \"reason\": " + JsonString(reason) +
           ", \"source_size\": null, \"output_size\": null, \"warnings\": [], "
           "\"quality\": null, \"shrunk\": false" +
           (IsExactText(folder) ? std::string() : ", \"source_hex\": " + HexBytes(folder)) + "}";
}

// Closes a report that Close never saw, so any write error is lost.
JsonReport::~JsonReport() {
    if (m_file) std::fclose(m_file);
}

// Mode "w" empties an existing report. A name that has no byte form fails before any file is
// touched.
bool JsonReport::Open(const wxString& path, wxString& error) {
    std::string bytes;
    if (!FileNameBytes(path, bytes)) {
        error = wxString::Format("'%s' cannot be a file name", DisplayFileName(path));
        return false;
    }
    m_file = std::fopen(bytes.c_str(), "w");
    if (!m_file) {
        error = wxString::Format("cannot write the report '%s': %s", DisplayFileName(path),
                                 wxString::FromUTF8(std::strerror(errno)));
        return false;
    }
    return true;
}

// The flush after each line keeps the file complete up to the last result written. Only the first
// errno is kept, with EIO when errno is 0.
void JsonReport::WriteLine(const std::string& line) {
    if (!m_file) return;
    if ((std::fwrite(line.data(), 1, line.size(), m_file) != line.size() ||
         std::fputc('\n', m_file) == EOF || std::fflush(m_file) != 0) &&
        m_errno == 0)
        m_errno = errno ? errno : EIO;
}

// A report that was never opened counts as success. Clearing m_file stops the destructor from
// closing it twice.
bool JsonReport::Close(wxString& error) {
    if (!m_file) return true;
    const bool closed = std::fclose(m_file) == 0;
    if (!closed && m_errno == 0) m_errno = errno ? errno : EIO;
    m_file = nullptr;
    if (m_errno == 0) return true;
    error = wxString::Format("the report could not be written completely: %s",
                             wxString::FromUTF8(std::strerror(m_errno)));
    return false;
}

}  // namespace mivora::cli

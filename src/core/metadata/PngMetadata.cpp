// PNG's metadata: read from its iCCP, eXIf and text chunks (XMP in iTXt,
// IPTC as a raw profile), and written as new chunks after IHDR.
#include "metadata/MetadataBlocks.h"
#include "metadata/PngExif.h"

#include <algorithm>
#include <cstring>

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/zstream.h>

namespace mivora::metadata_io {

namespace {

// The bytes of an ImageMagick-style raw profile ("\n<type>\n<length>\n<hex>"),
// as exiv2 and ImageMagick write IPTC into PNG text chunks.
bool DecodeRawProfile(const std::string& text, std::string& out) {
    // Skips the leading newlines and the type's line, then the newlines and spaces before the
    // decimal length. For example, "\niptc\n       4\n01020304\n" gives the four bytes 01 02 03
    // 04.
    std::size_t at = 0;
    while (at < text.size() && text[at] == '\n') ++at;
    at = text.find('\n', at);  // past the type's name
    if (at == std::string::npos) return false;
    while (at < text.size() && (text[at] == '\n' || text[at] == ' ')) ++at;
    unsigned long long length = 0;
    bool digits = false;
    // Digits stop being read once the length has passed the bound, so it cannot overflow: it is at
    // most 10 x 16 MiB + 9.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' &&
           length <= kMaxMetadataBlockBytes) {
        length = length * 10 + static_cast<unsigned>(text[at++] - '0');
        digits = true;
    }
    // Each byte needs two hex digits, so a claim above half the text's size cannot be met and is
    // rejected before any memory is reserved.
    if (!digits || length > kMaxMetadataBlockBytes || length > text.size() / 2) return false;
    out.clear();
    out.reserve(static_cast<std::size_t>(length));
    int high = -1;
    for (; at < text.size() && out.size() < length; ++at) {
        const char c = text[at];
        const int v = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        // Characters that are not hex digits, such as the newlines between lines, are skipped; an
        // odd digit left over at the end is dropped.
        if (v < 0) continue;
        if (high < 0)
            high = v;
        else
            out += static_cast<char>(high << 4 | v), high = -1;
    }
    // Fewer digits than the claimed length gives false; digits beyond it are ignored.
    return out.size() == length;
}

// A PNG text chunk's keyword and its text as stored (tEXt, zTXt, iTXt);
// false when it is malformed.
bool PngTextParts(const std::string& type, Span data, std::string& keyword, Span& text,
                  bool& compressed) {
    // The keyword ends at the first NUL; a chunk without one is malformed.
    const Byte* nul = static_cast<const Byte*>(std::memchr(data.data, 0, data.size));
    if (!nul) return false;
    keyword.assign(reinterpret_cast<const char*>(data.data),
                   static_cast<std::size_t>(nul - data.data));
    Span rest{nul + 1, data.size - static_cast<std::size_t>(nul + 1 - data.data)};
    compressed = type == "zTXt";
    // zTXt has no compression flag and is always compressed; its one method byte must be 0
    // (deflate).
    if (type == "zTXt") {
        if (rest.size < 1 || rest.data[0] != 0) return false;
        rest = {rest.data + 1, rest.size - 1};
    } else if (type == "iTXt") {
        // iTXt has a compression flag, then a method byte that must be 0. After them come the
        // language tag and the translated keyword, each ending in a NUL.
        if (rest.size < 2 || rest.data[1] != 0) return false;
        compressed = rest.data[0] != 0;
        rest = {rest.data + 2, rest.size - 2};
        for (int skip = 0; skip < 2; ++skip) {  // language, translated keyword
            const Byte* end = static_cast<const Byte*>(std::memchr(rest.data, 0, rest.size));
            if (!end) return false;
            rest = {end + 1, rest.size - static_cast<std::size_t>(end + 1 - rest.data)};
        }
    }
    text = rest;
    return true;
}

// The text of a PNG text chunk, inflated when it is compressed; false when
// it is damaged or inflates past the bound.
bool PngTextOf(Span text, bool compressed, std::string& out) {
    if (!compressed) {
        out = ToString(text);
        return true;
    }
    // Damaged data and data that inflates past 16 MiB are both reported as false.
    return Inflate(text, kMaxMetadataBlockBytes, out) == Inflated::Ok;
}

// An iCCP chunk's profile, inflated: the first 132 bytes give the size the
// profile claims, which is checked against the bound before any more is
// inflated, and inflation stops one byte past the claim.
void PngProfile(Span data, Found& found) {
    // Set first, so that any problem recorded below makes Read drop the profile with a warning
    // instead of ignoring the chunk.
    found.hasProfile = true;
    const Byte* nul =
        static_cast<const Byte*>(std::memchr(data.data, 0, std::min<std::size_t>(data.size, 80)));
    // The name's NUL must fall within the first 80 bytes, followed by a method byte that must be
    // 0. For the name "ICC profile", the NUL is at 11, the method at 12 and the zlib data at 13.
    // Without a NUL, start is past the end and the chunk counts as malformed.
    const std::size_t start = nul ? static_cast<std::size_t>(nul - data.data) + 2 : data.size + 1;
    if (start > data.size || data.data[start - 1] != 0) {
        found.profileProblem = _("its iCCP chunk is malformed");
        return;
    }
    // Keeps wx's zlib stream from logging its own errors; each failure is reported through
    // profileProblem instead.
    wxLogNull quiet;
    wxMemoryInputStream source(data.data + start, data.size - start);
    wxZlibInputStream z(source, wxZLIB_ZLIB);
    std::string profile;
    // 132 bytes are the 128-byte ICC header plus its tag count; the first four bytes give the
    // profile's size, big-endian.
    ReadUpTo(z, profile, 132);
    if (profile.size() < 132) {
        found.profileProblem = _("its compressed data is damaged or too short");
        return;
    }
    const std::uint32_t declared = Be32(reinterpret_cast<const Byte*>(profile.data()));
    if (declared > kMaxProfileBytes) {
        found.profileProblem = wxString::Format(_("it claims %u bytes, more than the %zu accepted"),
                                                declared, kMaxProfileBytes);
        return;
    }
    if (declared < 132) {
        found.profileProblem = _("it is not an ICC profile");
        return;
    }
    profile.reserve(declared);
    ReadUpTo(z, profile, declared);
    if (profile.size() < declared) {
        found.profileProblem = _("its compressed data is damaged or shorter than it claims");
        return;
    }
    // ReadUpTo stopped at the claimed size, so one more byte available means the stream holds more
    // than it claims.
    if (!AtEnd(z)) {
        found.profileProblem =
            wxString::Format(_("it inflates to more than the %u bytes it claims"), declared);
        return;
    }
    found.profile = std::move(profile);
}

// Builds a PNG chunk: the length, then the type and data, then a CRC over the type and data only.
std::string PngChunk(const char* type, const std::string& data) {
    std::string s;
    PutBe32(s, static_cast<std::uint32_t>(data.size()));
    std::string body(type, 4);
    body += data;
    s += body;
    PutBe32(s, Crc32(reinterpret_cast<const Byte*>(body.data()), body.size()));
    return s;
}

// Writes the text that DecodeRawProfile reads, 36 bytes (72 hex digits) a line; the length is
// right-aligned to eight characters. The bytes AB 01 FF give "\niptc\n       3\nab01ff\n".
std::string RawProfileText(const char* type, const std::string& bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string text =
        std::string("\n") + type + "\n" + wxString::Format("%8zu", bytes.size()).ToStdString();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 36 == 0) text += '\n';
        text += hex[static_cast<Byte>(bytes[i]) >> 4];
        text += hex[static_cast<Byte>(bytes[i]) & 0x0F];
    }
    return text + "\n";
}

}  // namespace

void ReadPng(Span file, bool withBlocks, Found& found, wxArrayString& warnings) {
    // Chunks start after the 8-byte signature; each chunk adds 12 bytes of length, type and CRC to
    // its data.
    std::size_t at = 8;
    bool seenData = false, seenProfile = false;
    while (at + 12 <= file.size) {
        const std::uint64_t length = Be32(file.data + at);
        // The length is widened to 64 bits so that the sum cannot wrap. A length above PNG's 2^31
        // - 1 limit, or a chunk that runs past the file, ends the walk.
        if (length > 0x7FFFFFFF || at + 12 + length > file.size) break;
        const std::string type(reinterpret_cast<const char*>(file.data) + at + 4, 4);
        const Span data{file.data + at + 8, static_cast<std::size_t>(length)};
        const std::size_t next = at + 12 + static_cast<std::size_t>(length);
        // Only the first iCCP before the first IDAT, the first eXIf and, with withBlocks, the text
        // chunks are wanted; no other chunk's CRC is checked.
        const bool wanted = (type == "iCCP" && !seenData && !seenProfile) ||
                            (type == "eXIf" && found.exif.empty() && !found.exifDropped) ||
                            (withBlocks && (type == "iTXt" || type == "zTXt" || type == "tEXt"));
        if (wanted &&
            Crc32(file.data + at + 4, 4 + data.size) != Be32(file.data + at + 8 + data.size)) {
            // The decoder discards an ancillary chunk whose CRC does not match.
            if (type == "iCCP" || type == "eXIf")
                warnings.Add(
                    wxString::Format(_("the %s chunk is damaged (its CRC does not match); "
                                     "it is left out"),
                                     type));
            // A damaged iCCP or eXIf still counts as seen, so a later chunk of that type cannot
            // replace it.
            if (type == "iCCP") seenProfile = true;
            if (type == "eXIf") found.exifDropped = true;
            at = next;
            continue;
        }
        if (type == "IEND") break;
        // seenData is set after `wanted` is computed, so each iCCP that comes after the first IDAT
        // is ignored.
        if (type == "IDAT") seenData = true;
        if (!wanted) {
            at = next;
            continue;
        }
        if (type == "iCCP") {
            seenProfile = true;
            PngProfile(data, found);
        } else if (type == "eXIf") {
            if (data.size > kMaxMetadataBlockBytes) {
                warnings.Add(_("the EXIF data is larger than 16 MiB; it is left out"));
                found.exifDropped = true;
            } else {
                // Skips the "Exif\0\0" prefix that some writers put before the TIFF structure.
                const std::size_t start = PngExifStart(data.data, data.size);
                found.exif = {data.data + start, data.size - start};
            }
        } else {
            // Only the first XMP and IPTC chunks are inflated, whatever
            // else a file compresses.
            std::string keyword, text;
            Span stored;
            bool compressed = false;
            const bool parsed = PngTextParts(type, data, keyword, stored, compressed);
            // hasXmp is set even when the packet is damaged, so a later iTXt cannot stand in for
            // the first one.
            if (keyword == "XML:com.adobe.xmp" && type == "iTXt" && !found.hasXmp) {
                found.hasXmp = true;
                if (parsed && PngTextOf(stored, compressed, text))
                    found.xmp = std::move(text);
                else
                    warnings.Add(
                        _("the XMP data is damaged (its iTXt chunk does not inflate); it is "
                        "left out"));
            } else if (keyword == "Raw profile type iptc" && !found.hasIptc) {
                // The hex text may hold Photoshop resources or plain datasets. The resources are
                // tried first; if they fail or hold no IPTC, the decoded bytes are taken as
                // datasets.
                found.hasIptc = true;
                std::string bytes;
                if (!parsed || !PngTextOf(stored, compressed, text) ||
                    !DecodeRawProfile(text, bytes))
                    found.iptcProblem = _("its raw profile text is malformed");
                else if (!IptcFromResources(
                             {reinterpret_cast<const Byte*>(bytes.data()), bytes.size()},
                             found.iptc) ||
                         found.iptc.empty())
                    found.iptc = bytes;  // plain datasets, without Photoshop resources
            }
        }
        at = next;
    }
}

bool AttachPng(const std::string& encoded, std::string& out, const SourceMetadata& source,
               const AttachOptions& options, bool profile, bool blocks, wxArrayString& warnings) {
    const Byte* p = reinterpret_cast<const Byte*>(encoded.data());
    // 33 bytes are the signature plus an IHDR chunk: length 13, the type, 13 bytes of data and the
    // CRC. Width and height are IHDR's first two big-endian fields.
    if (encoded.size() < 33 || std::memcmp(p, "\x89PNG\r\n\x1A\n", 8) != 0 || Be32(p + 8) != 13 ||
        std::memcmp(p + 12, "IHDR", 4) != 0) {
        warnings.Add(_("cannot add the metadata: the PNG file does not begin with its header"));
        return false;
    }
    const long width = static_cast<long>(Be32(p + 16)), height = static_cast<long>(Be32(p + 20));
    std::string chunks;
    if (profile)
        chunks += PngChunk("iCCP", std::string("ICC profile\0\0", 13) + Deflate(source.iccProfile));
    if (blocks) {
        Prepared prepared;
        Prepare(source, options, width, height, prepared, warnings);
        if (!prepared.exif.empty()) chunks += PngChunk("eXIf", prepared.exif);
        if (!prepared.xmp.empty())
            chunks +=
                PngChunk("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + prepared.xmp);
        if (!prepared.iptc.empty()) {
            // The IPTC is wrapped in Photoshop resources by exiv2, written as a hex raw profile
            // and deflated into a zTXt; its 21-character keyword, NUL and method 0 make 23 bytes.
            // A negative buffer size counts as empty.
            const Exiv2::DataBuf resources =
                Exiv2::Photoshop::setIptcIrb(nullptr, 0, prepared.iptcData);
            const std::string bytes(reinterpret_cast<const char*>(resources.pData_),
                                    static_cast<std::size_t>(std::max(0L, resources.size_)));
            if (!bytes.empty())
                chunks += PngChunk("zTXt", std::string("Raw profile type iptc\0\0", 23) +
                                               Deflate(RawProfileText("iptc", bytes)));
        }
    }
    out.reserve(encoded.size() + chunks.size());
    // The new chunks go straight after IHDR, ahead of PLTE and IDAT, where PNG requires iCCP to
    // be.
    out.assign(encoded, 0, 33);
    out += chunks;
    out.append(encoded, 33, std::string::npos);
    return true;
}

}  // namespace mivora::metadata_io

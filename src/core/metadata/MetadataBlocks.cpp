/*
 * Shared machinery for metadata blocks: a CRC-32, zlib inflation and deflation through wxWidgets
 * streams, exiv2 logging routed per thread, IPTC taken out of Photoshop resources, and the checks
 * that keep or drop a source's EXIF, XMP and IPTC. The Keep functions parse a block with exiv2
 * inside an Exiv2Scope and store it in SourceMetadata only when it parses, warning otherwise.
 * Prepare later parses the kept blocks again and rewrites orientation and sizes for the output,
 * leaving both parsed and encoded forms in Prepared.
 */
#include "metadata/MetadataBlocks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <mutex>

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/zstream.h>

namespace mivora::metadata_io {

// The reflected CRC-32 with polynomial 0xEDB88320, as zlib and PNG use; `crc` is the result so
// far, so a run can be checksummed in pieces by passing each result on, and starting from 0 gives
// the plain CRC.
std::uint32_t Crc32(const Byte* p, std::size_t n, std::uint32_t crc) {
    // Built once, on the first call; a function-local static is initialised safely across threads.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// ------------------------------------------------------------ zlib

void ReadUpTo(wxInputStream& z, std::string& out, std::size_t want) {
    // Reads until `want` bytes are held or the stream yields nothing; a short result can mean
    // either the end of the data or an error, which the caller tells apart by the stream's last
    // error.
    char buffer[1 << 16];
    while (out.size() < want) {
        z.Read(buffer, std::min(sizeof buffer, want - out.size()));
        const std::size_t got = z.LastRead();
        if (got == 0) return;
        out.append(buffer, got);
    }
}

// Consumes one byte to learn whether data lies beyond what has been read; only asked once `limit`
// bytes are held.
bool AtEnd(wxInputStream& z) {
    char extra;
    z.Read(&extra, 1);
    return z.LastRead() == 0;
}

// Output of exactly `limit` bytes is Ok only when nothing follows it; with a limit of 0, any data
// at all gives TooLong.
Inflated Inflate(Span in, std::size_t limit, std::string& out) {
    wxLogNull quiet;  // the toolkit logs an error for damaged data
    wxMemoryInputStream source(in.data, in.size);
    wxZlibInputStream z(source, wxZLIB_ZLIB);
    out.clear();
    ReadUpTo(z, out, limit);
    if (out.size() == limit && !AtEnd(z)) return Inflated::TooLong;
    return z.GetLastError() == wxSTREAM_EOF || z.GetLastError() == wxSTREAM_NO_ERROR
               ? Inflated::Ok
               : Inflated::Damaged;
}

std::string Deflate(const std::string& in) {
    wxMemoryOutputStream sink;
    {
        // Closed and destroyed in its own block, so the whole zlib stream, trailer included, is in
        // sink before its length is taken.
        wxZlibOutputStream z(sink, wxZ_DEFAULT_COMPRESSION, wxZLIB_ZLIB);
        z.Write(in.data(), in.size());
        z.Close();
    }
    std::string out(static_cast<std::size_t>(sink.GetLength()), '\0');
    sink.CopyTo(out.data(), out.size());
    return out;
}

// ------------------------------------------------------------ exiv2

namespace {

// What exiv2 logs on this thread while an Exiv2Scope is alive.
thread_local std::string* t_exiv2Log = nullptr;

// Drops trailing newlines and spaces and joins messages with "; "; messages that arrive while no
// scope is alive on this thread are discarded.
void Exiv2Handler(int, const char* text) {
    if (!t_exiv2Log || !text) return;
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    if (line.empty()) return;
    if (!t_exiv2Log->empty()) *t_exiv2Log += "; ";
    *t_exiv2Log += line;
}

}  // namespace

// Saves the thread's current target so that nested scopes restore it in turn; scopes must
// therefore end in the reverse order of their creation.
Exiv2Scope::Exiv2Scope() : m_previous(t_exiv2Log) {
    static std::once_flag once;
    // The log level and handler are process-wide, set once by whichever scope is made first on any
    // thread.
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::error);
        Exiv2::LogMsg::setHandler(Exiv2Handler);
        Exiv2::XmpParser::initialize();  // not thread-safe: once, first
    });
    t_exiv2Log = &m_text;
}

Exiv2Scope::~Exiv2Scope() { t_exiv2Log = m_previous; }

// An empty exception text falls back to a fixed phrase, so the warning still names a cause.
wxString What(const std::exception& e) {
    const wxString text = wxString::FromUTF8(e.what());
    return text.empty() ? wxString("exiv2 failed") : text;
}

// ------------------------------------------------------------ the blocks, kept

bool IptcFromResources(Span resources, std::string& iptc) {
    // Appends the data of every IPTC resource in the block to `iptc`, in order; an empty block
    // returns true with nothing added.
    const Byte* at = resources.data;
    long left = static_cast<long>(resources.size);
    while (left > 0) {
        const Exiv2::byte* record = nullptr;
        std::uint32_t header = 0, size = 0;
        const int found = Exiv2::Photoshop::locateIptcIrb(at, left, &record, &header, &size);
        if (found < 0) return false;  // a resource runs past the end
        if (found != 0) break;        // no more IPTC
        // Where the data begins relative to `at`: the resource's offset plus its header length.
        const std::size_t start = static_cast<std::size_t>(record - at) + header;
        if (start + size > static_cast<std::size_t>(left)) return false;
        iptc.append(reinterpret_cast<const char*>(record + header), size);
        // Resource data is padded to an even length: a 5-byte record with a 12-byte header at
        // offset 0 is skipped as 18 bytes.
        const std::size_t skip = start + size + (size & 1);
        // A skip that reaches the end leaves nothing more to search.
        if (skip >= static_cast<std::size_t>(left)) break;
        at += skip;
        left -= static_cast<long>(skip);
    }
    return true;
}

namespace {

// The tags of the first directory that describe how the source stored its
// pixels, or what they measure on paper, rather than the photograph: the
// output's saver writes its own. In EXIF, ImageWidth and ImageLength stay,
// to be set to the output's size; in a TIFF file they are its structure.
bool IsStructureTag(std::uint16_t tag, bool isFile) {
    if (tag == 256 || tag == 257) return isFile;
    static const std::uint16_t tags[] = {
        254, 255, 258, 259, 262, 263, 264, 265, 266, 273, 277, 278,   279,   280,  281,
        282, 283, 284, 288, 289, 290, 291, 292, 293, 296, 301, 317,   318,   319,  320,
        321, 322, 323, 324, 325, 330, 332, 338, 339, 340, 341, 347,   512,   513,  514,
        515, 517, 518, 519, 520, 521, 529, 530, 531, 532, 700, 33723, 34377, 34675};
    return std::find(std::begin(tags), std::end(tags), tag) != std::end(tags);
}

}  // namespace

void KeepExif(Span block, bool isFile, SourceMetadata& meta, wxArrayString& warnings) {
    Exiv2Scope scope;
    try {
        Exiv2::ExifData data;
        const Exiv2::ByteOrder order =
            Exiv2::ExifParser::decode(data, block.data, static_cast<std::uint32_t>(block.size));
        const auto taken = data.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
        if (taken != data.end() && taken->typeId() == Exiv2::asciiString)
            meta.dateTaken = taken->toString().substr(0, 64);
        for (auto it = data.begin(); it != data.end();) {
            const std::string group = it->groupName();
            const bool image = group == "Image";
            if (group == "Thumbnail" || group == "Image2" || group == "Image3" ||
                group.compare(0, 8, "SubImage") == 0 ||
                (image && IsStructureTag(it->tag(), isFile)))
                it = data.erase(it);
            else
                ++it;
        }
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(
            blob, order == Exiv2::invalidByteOrder ? Exiv2::littleEndian : order, data);
        if (!data.empty()) meta.exif.assign(blob.begin(), blob.end());
    } catch (const std::exception& e) {
        meta.exif.clear();
        warnings.Add(wxString::Format(_("the EXIF data is damaged (%s); it is left out"), What(e)));
    }
}

// Keeps the packet exactly as given, not re-encoded, when it parses and holds at least one
// property; the size cap is checked before exiv2 sees the packet.
void KeepXmp(const std::string& packet, SourceMetadata& meta, wxArrayString& warnings) {
    if (packet.size() > kMaxMetadataBlockBytes) {
        warnings.Add(_("the XMP data is larger than 16 MiB; it is left out"));
        return;
    }
    Exiv2Scope scope;
    try {
        Exiv2::XmpData data;
        if (Exiv2::XmpParser::decode(data, packet) != 0) {
            warnings.Add(wxString::Format(_("the XMP data is damaged (%s); it is left out"),
                                          scope.Said(wxTRANSLATE("it does not parse"))));
            return;
        }
        if (!data.empty()) meta.xmp = packet;
    } catch (const std::exception& e) {
        warnings.Add(wxString::Format(_("the XMP data is damaged (%s); it is left out"), What(e)));
    }
}

// Unlike XMP, what is kept is exiv2's re-encoding of the datasets, and only when that is
// non-empty.
void KeepIptc(const std::string& datasets, SourceMetadata& meta, wxArrayString& warnings) {
    if (datasets.size() > kMaxMetadataBlockBytes) {
        warnings.Add(_("the IPTC data is larger than 16 MiB; it is left out"));
        return;
    }
    Exiv2Scope scope;
    try {
        Exiv2::IptcData data;
        if (Exiv2::IptcParser::decode(data, reinterpret_cast<const Byte*>(datasets.data()),
                                      static_cast<std::uint32_t>(datasets.size())) != 0) {
            warnings.Add(wxString::Format(_("the IPTC data is damaged (%s); it is left out"),
                                          scope.Said(wxTRANSLATE("it does not parse"))));
            return;
        }
        const Exiv2::DataBuf encoded = Exiv2::IptcParser::encode(data);
        if (encoded.size_ > 0)
            meta.iptc.assign(reinterpret_cast<const char*>(encoded.pData_),
                             static_cast<std::size_t>(encoded.size_));
    } catch (const std::exception& e) {
        warnings.Add(wxString::Format(_("the IPTC data is damaged (%s); it is left out"), What(e)));
    }
}

// ------------------------------------------------------------ writing

void Prepare(const SourceMetadata& source, const AttachOptions& options, long width, long height,
             Prepared& out, wxArrayString& warnings) {
    // With options.turned set the value is 1; otherwise the source's value is clamped to 1..8, so
    // 0 becomes 1 and 9 becomes 8.
    const std::uint16_t orientation =
        static_cast<std::uint16_t>(options.turned ? 1 : std::clamp(source.orientation, 1, 8));
    // The parsed forms stay in `out` beside the encoded bytes; AttachJpeg builds its IPTC
    // resources from out.iptcData.
    if (!source.exif.empty()) {
        Exiv2::ExifData& data = out.exifData;
        const Exiv2::ByteOrder order =
            Exiv2::ExifParser::decode(data, reinterpret_cast<const Byte*>(source.exif.data()),
                                      static_cast<std::uint32_t>(source.exif.size()));
        // The thumbnail is removed together with its tags before the data is encoded again.
        Exiv2::ExifThumb(data).erase();
        data["Exif.Image.Orientation"] = orientation;
        data["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(width);
        data["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(height);
        // ImageWidth and ImageLength are updated only when already present, while orientation and
        // the pixel dimensions are always written.
        for (const char* key : {"Exif.Image.ImageWidth", "Exif.Image.ImageLength"}) {
            auto it = data.findKey(Exiv2::ExifKey(key));
            if (it != data.end())
                *it = static_cast<std::uint32_t>(
                    std::strcmp(key, "Exif.Image.ImageWidth") == 0 ? width : height);
        }
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(
            blob, order == Exiv2::invalidByteOrder ? Exiv2::littleEndian : order, data);
        out.exif.assign(blob.begin(), blob.end());
    }
    if (!source.xmp.empty()) {
        Exiv2::XmpData& data = out.xmpData;
        if (Exiv2::XmpParser::decode(data, source.xmp) != 0) {
            warnings.Add(_("the XMP data does not parse; it is left out"));
        } else {
            // Every key under Xmp.xmp.Thumbnails goes, matched by its 18-character prefix.
            for (auto it = data.begin(); it != data.end();) {
                if (it->key().compare(0, 18, "Xmp.xmp.Thumbnails") == 0)
                    it = data.erase(it);
                else
                    ++it;
            }
            // The XMP orientation and size keys are changed only where they already exist; none is
            // added.
            const auto setIfPresent = [&data](const char* key, long value) {
                auto it = data.findKey(Exiv2::XmpKey(key));
                if (it != data.end()) it->setValue(std::to_string(value));
            };
            setIfPresent("Xmp.tiff.Orientation", orientation);
            setIfPresent("Xmp.exif.PixelXDimension", width);
            setIfPresent("Xmp.exif.PixelYDimension", height);
            setIfPresent("Xmp.tiff.ImageWidth", width);
            setIfPresent("Xmp.tiff.ImageLength", height);
            // Next to no padding (0 asks for the toolkit's 2 KiB): a JPEG segment
            // holds at most 65502 bytes of XMP.
            if (Exiv2::XmpParser::encode(out.xmp, data, Exiv2::XmpParser::useCompactFormat, 1) !=
                0) {
                out.xmp.clear();
                warnings.Add(_("the XMP data cannot be written again; it is left out"));
            }
        }
    }
    // The IPTC bytes are carried over unchanged; the decode fills out.iptcData and decides whether
    // they are kept.
    if (!source.iptc.empty() &&
        Exiv2::IptcParser::decode(out.iptcData, reinterpret_cast<const Byte*>(source.iptc.data()),
                                  static_cast<std::uint32_t>(source.iptc.size())) == 0)
        out.iptc = source.iptc;
}

}  // namespace mivora::metadata_io

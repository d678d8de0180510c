// What the metadata code of the formats shares, within src/core/metadata:
// the blocks a source's container holds before they are judged (Found),
// zlib, exiv2's log, the judging of the EXIF, XMP and IPTC blocks to keep,
// their preparation for an output (Prepare), and the reader and the
// attacher of each format, one file a format (JpegMetadata.cpp,
// PngMetadata.cpp, TiffMetadata.cpp, BmpMetadata.cpp), which
// PhotoMetadata.cpp chooses between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <wx/arrstr.h>
#include <wx/intl.h>
#include <wx/stream.h>
#include <wx/string.h>

// exiv2 0.27 hands out its images and streams as std::auto_ptr; the files
// that include this header use them.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include "metadata/Bytes.h"
#include "metadata/PhotoMetadata.h"
#include "metadata/TiffWalker.h"

namespace mivora::metadata_io {

// The CRC of PNG chunks (ISO 3309, as zlib's crc32).
std::uint32_t Crc32(const Byte* p, std::size_t n, std::uint32_t crc = 0);

// Reads from `z` until `out` holds `want` bytes or the stream ends.
void ReadUpTo(wxInputStream& z, std::string& out, std::size_t want);
// Whether `z` has no byte left to give.
bool AtEnd(wxInputStream& z);
enum class Inflated { Ok, Damaged, TooLong };
// The zlib stream `in` inflated into `out`, never more than `limit` bytes:
// inflation stops at limit + 1, so a bomb costs no more than that.
Inflated Inflate(Span in, std::size_t limit, std::string& out);
std::string Deflate(const std::string& in);

// exiv2 logs through one process-wide handler; while one of these is alive
// on a thread, what exiv2 logs on that thread (errors only) is collected
// here, to join the warning of the block it concerns.
class Exiv2Scope {
public:
    Exiv2Scope();
    ~Exiv2Scope();
    Exiv2Scope(const Exiv2Scope&) = delete;
    Exiv2Scope& operator=(const Exiv2Scope&) = delete;

    // What was logged since the scope began, or `fallback` when nothing was.
    wxString Said(const char* fallback) const {
        return m_text.empty() ? wxGetTranslation(fallback) : wxString::FromUTF8(m_text.c_str());
    }

private:
    std::string* m_previous;
    std::string m_text;
};

// What exiv2 said when it threw.
wxString What(const std::exception& e);

// The raw blocks found in a source's container, before they are judged.
struct Found {
    Span exif;                 // a TIFF structure
    bool exifIsFile = false;   // the whole TIFF file
    bool exifDropped = false;  // the container showed it damaged, and said so
    bool hasXmp = false;
    std::string xmp;   // the packet
    std::string iptc;  // IIM datasets (from Photoshop resources, a PNG raw profile, TIFF)
    bool hasIptc = false;
    wxString iptcProblem;
    bool hasProfile = false;
    std::string profile;
    wxString profileProblem;
};

// The IPTC datasets of a run of Photoshop image resources (every 0x0404
// resource, in order); false when a resource runs past the end.
bool IptcFromResources(Span resources, std::string& iptc);

// The blocks kept, judged by exiv2: each one that does not parse is left out
// with a warning. The EXIF loses its thumbnail and the tags of the source's
// storage (a TIFF file's structure when `isFile`).
void KeepExif(Span block, bool isFile, SourceMetadata& meta, wxArrayString& warnings);
void KeepXmp(const std::string& packet, SourceMetadata& meta, wxArrayString& warnings);
void KeepIptc(const std::string& datasets, SourceMetadata& meta, wxArrayString& warnings);

// The blocks to write, prepared for an output of width x height.
struct Prepared {
    std::string exif;  // TIFF structure
    Exiv2::ExifData exifData;
    Exiv2::XmpData xmpData;
    std::string xmp;  // packet
    Exiv2::IptcData iptcData;
    std::string iptc;  // IIM datasets
};

// The kept blocks with the output's orientation and size and no thumbnail.
// Throws what exiv2 throws.
void Prepare(const SourceMetadata& source, const AttachOptions& options, long width, long height,
             Prepared& out, wxArrayString& warnings);

// Each format's reader: what `file` holds, into `found`.
void ReadJpeg(Span file, bool withBlocks, Found& found);
void ReadPng(Span file, bool withBlocks, Found& found, wxArrayString& warnings);
void ReadBmp(Span file, Found& found, wxArrayString& warnings);
// A TIFF file's profile, XMP and IPTC, where the walk of its tags (`facts`)
// found them.
void ReadTiffBlocks(Span file, const TiffFacts& facts, bool withBlocks, Found& found,
                    wxArrayString& warnings);

// Each format's attacher: writes into `out` the file `encoded` with the
// metadata added, or returns false with a warning. Throws what exiv2 throws.
bool AttachJpeg(const std::string& encoded, std::string& out, const SourceMetadata& source,
                const AttachOptions& options, bool profile, bool blocks, wxArrayString& warnings);
bool AttachPng(const std::string& encoded, std::string& out, const SourceMetadata& source,
               const AttachOptions& options, bool profile, bool blocks, wxArrayString& warnings);
bool AttachTiff(const std::string& encoded, std::string& out, const SourceMetadata& source,
                const AttachOptions& options, bool profile, bool blocks, wxArrayString& warnings);

}  // namespace mivora::metadata_io

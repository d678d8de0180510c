// JPEG's metadata: read from its APP1 (EXIF, XMP), APP2 (the ICC profile in
// numbered segments) and APP13 (IPTC in Photoshop resources) segments, and
// written into new segments after SOI and a JFIF APP0.
#include "metadata/MetadataBlocks.h"

#include <vector>

#include <wx/intl.h>

namespace mivora::metadata_io {

// Walks the segments from just after SOI until the first scan, the end marker, a byte that is not
// a marker, or a segment that would run past the file. Only the first EXIF and, with withBlocks,
// the first XMP are taken; ICC parts and Photoshop payloads are gathered during the walk and
// checked after it.
void ReadJpeg(Span file, bool withBlocks, Found& found) {
    struct IccPart {
        unsigned seq, count;
        Span bytes;
    };
    std::vector<IccPart> parts;
    bool tooMany = false;
    std::string photoshop;
    bool photoshopTooLarge = false;
    std::size_t at = 2;
    while (at + 4 <= file.size) {
        if (file.data[at] != 0xFF) break;  // not a marker: the walk ends
        const unsigned marker = file.data[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // Markers that stand alone with no length field: 0x01, the restart markers D0 to D7, and
        // SOI.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) break;  // the end, or the first scan
        // The length counts its own two bytes but not the marker: a length of 16 gives a 14-byte
        // payload, and the next marker lies 18 bytes on.
        const std::size_t length = Be16(file.data + at + 2);
        if (length < 2 || at + 2 + length > file.size) break;
        const Span payload{file.data + at + 4, length - 2};
        at += 2 + length;
        if (marker == 0xE1 && found.exif.empty() && StartsWith(payload, "Exif\0", 5) &&
            payload.size >= 6) {
            // EXIF follows "Exif" and two zero bytes, hence the 6 skipped; the span points into
            // `file`, so that buffer must stay alive while found.exif is used.
            found.exif = {payload.data + 6, payload.size - 6};
        } else if (marker == 0xE1 && withBlocks && !found.hasXmp &&
                   StartsWith(payload, "http://ns.adobe.com/xap/1.0/\0", 29)) {
            found.hasXmp = true;
            found.xmp = ToString({payload.data + 29, payload.size - 29});
        } else if (marker == 0xE2 && StartsWith(payload, "ICC_PROFILE\0", 12) &&
                   payload.size >= 14) {
            // A chain's count byte cannot exceed 255, so a 256th part marks the chain as broken.
            if (parts.size() == 255) {
                tooMany = true;
                continue;
            }
            // The two bytes after the signature are the part's number and the chain's count; the
            // rest is its piece of the profile.
            parts.push_back(
                {payload.data[12], payload.data[13], {payload.data + 14, payload.size - 14}});
        } else if (marker == 0xED && withBlocks && StartsWith(payload, "Photoshop 3.0\0", 14)) {
            // The payloads of several APP13 segments are joined into one resource stream, each
            // after its 14-byte signature.
            if (photoshop.size() + payload.size > kMaxMetadataBlockBytes)
                photoshopTooLarge = true;
            else
                photoshop.append(reinterpret_cast<const char*>(payload.data) + 14,
                                 payload.size - 14);
        }
    }

    if (!parts.empty()) {
        found.hasProfile = true;
        // The segments carry their place in the chain; a chain is whole when
        // it has each number from 1 to its count exactly once, in any order.
        const unsigned count = parts.front().count;
        // Indexed by part number with slot 0 unused; a filled slot means a duplicate. Parts
        // numbered 2 then 1 with count 2 make a whole chain; 1 and 1 do not, nor does a count of
        // 0.
        std::vector<const IccPart*> chain(count + 1, nullptr);
        std::size_t total = 0;
        bool whole = !tooMany && count >= 1 && parts.size() == count;
        for (const IccPart& part : parts) {
            if (!whole) break;
            if (part.count != count || part.seq < 1 || part.seq > count || chain[part.seq]) {
                whole = false;
                break;
            }
            chain[part.seq] = &part;
            total += part.bytes.size;
        }
        if (!whole)
            found.profileProblem =
                tooMany ? wxString("more than 255 segments carry it")
                        : wxString::Format(_("its %zu segments are not numbered 1 to %u once each"),
                                           parts.size(), count);
        else if (total > kMaxProfileBytes)
            found.profileProblem = wxString::Format(_("it is %zu bytes, more than the %zu accepted"),
                                                    total, kMaxProfileBytes);
        else {
            // Pieces are joined in number order, not file order.
            found.profile.reserve(total);
            for (unsigned seq = 1; seq <= count; ++seq)
                found.profile.append(reinterpret_cast<const char*>(chain[seq]->bytes.data),
                                     chain[seq]->bytes.size);
        }
    }
    // hasIptc is set when IPTC was found or is reported damaged; resources holding no IPTC dataset
    // leave it false.
    if (photoshopTooLarge) {
        found.hasIptc = true;
        found.iptcProblem = _("its Photoshop resources are larger than 16 MiB");
    } else if (!photoshop.empty()) {
        std::string iptc;
        if (!IptcFromResources({reinterpret_cast<const Byte*>(photoshop.data()), photoshop.size()},
                               iptc)) {
            found.hasIptc = true;
            found.iptcProblem = _("its Photoshop resources are damaged");
        } else if (!iptc.empty()) {
            found.hasIptc = true;
            found.iptc = std::move(iptc);
        }
    }
}

namespace {

// The length field counts itself plus header and body; nothing here checks that it fits in 16
// bits, so callers cap the body.
std::string JpegSegment(unsigned marker, const std::string& header, const std::string& body) {
    std::string s;
    s += '\xFF';
    s += static_cast<char>(marker);
    PutBe16(s, static_cast<std::uint32_t>(2 + header.size() + body.size()));
    return s + header + body;
}

// Where new segments go (after SOI and a JFIF APP0) and the frame's size.
bool JpegLayout(const std::string& file, std::size_t& insertAt, long& width, long& height) {
    const Byte* p = reinterpret_cast<const Byte*>(file.data());
    if (file.size() < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
    insertAt = 2;
    std::size_t at = 2;
    bool first = true;
    while (at + 4 <= file.size() && p[at] == 0xFF) {
        const unsigned marker = p[at + 1];
        if (marker == 0xD9 || marker == 0xDA) break;
        const std::size_t length = Be16(p + at + 2);
        if (length < 2 || at + 2 + length > file.size()) break;
        // New segments go after APP0 only when it is the first segment; otherwise they go straight
        // after SOI.
        if (first && marker == 0xE0) insertAt = at + 2 + length;
        first = false;
        // The start-of-frame markers C0 to CF, less DHT (C4), JPG (C8) and DAC (CC).
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && length >= 7) {
            // After the length come a precision byte, then height and width of two bytes each; a
            // length of at least 7 keeps them inside the segment.
            height = static_cast<long>(Be16(p + at + 5));
            width = static_cast<long>(Be16(p + at + 7));
            return true;
        }
        at += 2 + length;
    }
    // No frame header before the first scan or the end gives false, and width and height are left
    // as they were.
    return false;
}

}  // namespace

bool AttachJpeg(const std::string& encoded, std::string& out, const SourceMetadata& source,
                const AttachOptions& options, bool profile, bool blocks, wxArrayString& warnings) {
    std::size_t insertAt = 0;
    long width = 0, height = 0;
    if (!JpegLayout(encoded, insertAt, width, height)) {
        warnings.Add(_("cannot add the metadata: the JPEG file has no frame header"));
        return false;
    }
    std::string segments;
    if (blocks) {
        Prepared prepared;
        Prepare(source, options, width, height, prepared, warnings);
        // 65527 is 65535 less the two length bytes and the six of the "Exif" header.
        if (prepared.exif.size() > 65527)
            warnings.Add(
                wxString::Format(_("the EXIF data is %zu bytes, more than a JPEG segment "
                                 "holds; it is left out"),
                                 prepared.exif.size()));
        else if (!prepared.exif.empty())
            segments += JpegSegment(0xE1, std::string("Exif\0\0", 6), prepared.exif);
        if (prepared.xmp.size() > 65502)
            warnings.Add(
                wxString::Format(_("the XMP data is %zu bytes, more than a JPEG segment "
                                 "holds; it is left out"),
                                 prepared.xmp.size()));
        else if (!prepared.xmp.empty())
            segments +=
                JpegSegment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29), prepared.xmp);
        if (!prepared.iptc.empty()) {
            // Builds a new resource block that holds only the IPTC record, from no existing
            // resources.
            const Exiv2::DataBuf resources =
                Exiv2::Photoshop::setIptcIrb(nullptr, 0, prepared.iptcData);
            if (resources.size_ > 65533 - 14)
                warnings.Add(_("the IPTC data is more than a JPEG segment holds; it is left out"));
            else if (resources.size_ > 0)
                segments += JpegSegment(0xED, std::string("Photoshop 3.0\0", 14),
                                        std::string(reinterpret_cast<const char*>(resources.pData_),
                                                    static_cast<std::size_t>(resources.size_)));
        }
    }
    if (profile) {
        // 65535 less the length bytes, the 12-byte signature and the two bytes of number and
        // count. A 70000-byte profile makes two parts, of 65519 and 4481 bytes; an empty profile
        // makes none.
        const std::size_t chunk = 65519;
        const std::size_t count = (source.iccProfile.size() + chunk - 1) / chunk;
        std::string icc;
        for (std::size_t i = 0; i < count; ++i) {
            std::string header("ICC_PROFILE\0", 12);
            header += static_cast<char>(i + 1);
            header += static_cast<char>(count);
            icc += JpegSegment(0xE2, header, source.iccProfile.substr(i * chunk, chunk));
        }
        // After the EXIF and XMP of APP1, before the IPTC of APP13.
        const std::size_t app13 = segments.find("\xFF\xED");
        segments.insert(app13 == std::string::npos ? segments.size() : app13, icc);
    }
    // The output is the encoded file up to insertAt, then the new segments, then the rest of the
    // file unchanged.
    out.reserve(encoded.size() + segments.size());
    out.assign(encoded, 0, insertAt);
    out += segments;
    out.append(encoded, insertAt, std::string::npos);
    return true;
}

}  // namespace mivora::metadata_io

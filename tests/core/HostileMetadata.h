// Byte-exact builders for the metadata of photographs, valid and hostile,
// shared by the metadata tests and the fuzzing seed corpus: TIFF structures
// (EXIF blocks and whole TIFF files), JPEG segments, PNG chunks, the zlib
// streams inside them, and colour profiles made with LittleCMS.
//
// Each hostile builder makes one class of metadata that ReadSourceMetadata
// must drop with a warning while the file itself still decodes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <lcms2.h>

#include "HostileFiles.h"

namespace mivora::hostile {

// ---------------------------------------------------------------- TIFF structures

// One directory entry of a little-endian TIFF structure.
struct TiffEntry {
    std::uint16_t tag = 0, type = 3;
    std::uint32_t count = 1;
    std::string value;      // the value's bytes; past 4 bytes stored after the directory
    long long offset = -1;  // >= 0: the value field holds this offset and nothing is stored
    int ifd = -1;           // >= 0: the value is the offset of directory `ifd`
    bool tail = false;      // the value is the offset of the tail
};

inline TiffEntry Short(std::uint16_t tag, unsigned v) {
    std::string s;
    Put16le(s, v);
    return {tag, 3, 1, s};
}
inline TiffEntry Long(std::uint16_t tag, std::uint32_t v) {
    std::string s;
    Put32le(s, v);
    return {tag, 4, 1, s};
}
inline TiffEntry Ascii(std::uint16_t tag, const std::string& text) {
    return {tag, 2, static_cast<std::uint32_t>(text.size() + 1), text + '\0'};
}
inline TiffEntry Undefined(std::uint16_t tag, const std::string& bytes) {
    return {tag, 7, static_cast<std::uint32_t>(bytes.size()), bytes};
}
// A LONG pointing at directory `ifd` (the EXIF 0x8769, GPS 0x8825 and
// interoperability 0xA005 pointers).
inline TiffEntry Pointer(std::uint16_t tag, int ifd) { return {tag, 4, 1, "", -1, ifd}; }
// An entry of `count` values of `type` said to lie at `offset`.
inline TiffEntry At(std::uint16_t tag, std::uint16_t type, std::uint32_t count, long long offset) {
    return {tag, type, count, "", offset};
}
// A LONG holding the offset of the tail.
inline TiffEntry TailOffset(std::uint16_t tag) { return {tag, 4, 1, "", -1, -1, true}; }

struct TiffIfd {
    std::vector<TiffEntry> entries;
    int next = -1;         // the next directory's index; -1: none
    long long claim = -1;  // >= 0: the entry count written instead of the true one
};

// A TIFF structure: the header, each directory in turn followed by its
// values, then `tail`. `firstIfd` >= 0 replaces the offset of the first
// directory in the header.
inline std::string Tiff(const std::vector<TiffIfd>& ifds, const std::string& tail = {},
                        long long firstIfd = -1) {
    std::vector<std::uint32_t> at(ifds.size());
    std::uint32_t pos = 8;
    for (std::size_t k = 0; k < ifds.size(); ++k) {
        at[k] = pos;
        pos += 2 + 12 * static_cast<std::uint32_t>(ifds[k].entries.size()) + 4;
        for (const TiffEntry& e : ifds[k].entries)
            if (e.value.size() > 4) pos += static_cast<std::uint32_t>((e.value.size() + 1) & ~1u);
    }
    const std::uint32_t tailAt = pos;
    std::string s = "II*";
    s += '\0';
    Put32le(s, firstIfd >= 0 ? static_cast<std::uint32_t>(firstIfd) : at.empty() ? 0 : at[0]);
    for (std::size_t k = 0; k < ifds.size(); ++k) {
        const TiffIfd& d = ifds[k];
        Put16le(s, d.claim >= 0 ? static_cast<unsigned>(d.claim)
                                : static_cast<unsigned>(d.entries.size()));
        std::uint32_t valueAt = at[k] + 2 + 12 * static_cast<std::uint32_t>(d.entries.size()) + 4;
        std::string values;
        for (const TiffEntry& e : d.entries) {
            Put16le(s, e.tag);
            Put16le(s, e.type);
            Put32le(s, e.count);
            if (e.ifd >= 0)
                Put32le(s, at[static_cast<std::size_t>(e.ifd)]);
            else if (e.tail)
                Put32le(s, tailAt);
            else if (e.offset >= 0)
                Put32le(s, static_cast<std::uint32_t>(e.offset));
            else if (e.value.size() <= 4)
                s += e.value + std::string(4 - e.value.size(), '\0');
            else {
                Put32le(s, valueAt);
                std::string v = e.value;
                if (v.size() % 2) v += '\0';
                values += v;
                valueAt += static_cast<std::uint32_t>(v.size());
            }
        }
        Put32le(s, d.next >= 0 ? at[static_cast<std::size_t>(d.next)] : 0);
        s += values;
    }
    return s + tail;
}

// An EXIF block with just an orientation.
inline std::string ExifOrientation(unsigned orientation) {
    return Tiff({{{Short(274, orientation)}}});
}

// An uncompressed 8-bit RGB TIFF file of `image` in one strip, with `extra`
// entries in its directory; `loop` points the directory's next pointer back
// at itself.
inline std::string TiffFile(const wxImage& image, std::vector<TiffEntry> extra = {},
                            bool loop = false) {
    const std::uint32_t w = static_cast<std::uint32_t>(image.GetWidth());
    const std::uint32_t h = static_cast<std::uint32_t>(image.GetHeight());
    std::string bits;
    for (int i = 0; i < 3; ++i) Put16le(bits, 8);
    std::vector<TiffEntry> entries = {
        Long(256, w),    Long(257, h),  {258, 3, 3, bits}, Short(259, 1),        Short(262, 2),
        TailOffset(273), Short(277, 3), Long(278, h),      Long(279, w * h * 3), Short(284, 1)};
    entries.insert(entries.end(), extra.begin(), extra.end());
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
    TiffIfd ifd{entries};
    if (loop) ifd.next = 0;
    return Tiff({ifd}, std::string(reinterpret_cast<const char*>(image.GetData()), w * h * 3));
}

// ---- hostile EXIF blocks; each also says orientation 6, which must not be believed

// A value (the camera's make, 40 bytes) said to lie 2 GiB into the block.
inline std::string ExifValueOutside() {
    return Tiff({{{At(0x010F, 2, 40, 0x7FFFFF00), Short(274, 6)}}});
}
// The first directory points at the EXIF directory, whose interoperability
// pointer points back at the first.
inline std::string ExifPointerLoop() {
    return Tiff({{{Short(274, 6), Pointer(0x8769, 1)}}, {{Pointer(0xA005, 0)}}});
}
// The first directory's next pointer leads to a second whose next pointer
// leads back.
inline std::string ExifChainLoop() {
    TiffIfd first{{Short(274, 6)}, 1}, second{{Short(259, 6)}, 0};
    return Tiff({first, second});
}
// The header points 64 KiB past the end of the block.
inline std::string ExifFirstDirectoryOutside() { return Tiff({{{Short(274, 6)}}}, "", 0x10000); }
// A directory of 2 entries that claims 4000.
inline std::string ExifEntryCountPastEnd() {
    TiffIfd ifd{{Short(274, 6), Short(0x0128, 2)}};
    ifd.claim = 4000;
    return Tiff({ifd});
}
// The thumbnail of the second directory claims a gigabyte.
inline std::string ExifThumbnailPastEnd() {
    TiffIfd first{{Short(274, 6)}, 1};
    TiffIfd second{{Short(259, 6), TailOffset(0x201), Long(0x202, 1u << 30)}};
    return Tiff({first, second}, "\xFF\xD8\xFF\xD9");
}

// ---------------------------------------------------------------- JPEG

inline std::string JpegSegment(unsigned marker, const std::string& payload) {
    std::string s = "\xFF";
    s += static_cast<char>(marker);
    Put16be(s, static_cast<unsigned>(payload.size() + 2));
    return s + payload;
}
// `jpeg` with `segments` right after its SOI marker.
inline std::string JpegWith(const std::string& jpeg, const std::string& segments) {
    return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}
inline std::string ExifSegment(const std::string& tiff) {
    return JpegSegment(0xE1, std::string("Exif\0\0", 6) + tiff);
}
inline std::string IccSegment(unsigned seq, unsigned count, const std::string& part) {
    std::string payload("ICC_PROFILE\0", 12);
    payload += static_cast<char>(seq);
    payload += static_cast<char>(count);
    return JpegSegment(0xE2, payload + part);
}
// `profile` cut into segments of `chunk` bytes, numbered 1, 2, ... in order.
inline std::vector<std::string> IccChain(const std::string& profile, std::size_t chunk) {
    const std::size_t count = (profile.size() + chunk - 1) / chunk;
    std::vector<std::string> segments;
    for (std::size_t i = 0; i < count; ++i)
        segments.push_back(IccSegment(static_cast<unsigned>(i + 1), static_cast<unsigned>(count),
                                      profile.substr(i * chunk, chunk)));
    return segments;
}
// `profile` cut into `count` segments of nearly equal size.
inline std::vector<std::string> IccChainOf(const std::string& profile, unsigned count) {
    std::vector<std::string> segments;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t from = profile.size() * i / count, to = profile.size() * (i + 1) / count;
        segments.push_back(IccSegment(i + 1, count, profile.substr(from, to - from)));
    }
    return segments;
}
inline std::string Concat(const std::vector<std::string>& parts) {
    std::string s;
    for (const std::string& part : parts) s += part;
    return s;
}

// ---------------------------------------------------------------- PNG and zlib

inline std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}
inline std::string PngChunk(const std::string& type, const std::string& data) {
    std::string s;
    Put32be(s, static_cast<std::uint32_t>(data.size()));
    s += type + data;
    Put32be(s, Crc32(type + data));
    return s;
}
// `png` with `chunks` right after its IHDR chunk.
inline std::string PngWith(const std::string& png, const std::string& chunks) {
    return png.substr(0, 33) + chunks + png.substr(33);
}

inline std::uint32_t Adler32(const std::string& bytes, std::uint64_t zeros = 0) {
    std::uint64_t a = 1, b = 0;
    for (unsigned char c : bytes) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    b = (b + a * (zeros % 65521)) % 65521;
    return static_cast<std::uint32_t>(b << 16 | a);
}
// A zlib stream of stored (uncompressed) deflate blocks.
inline std::string ZlibStored(const std::string& bytes) {
    std::string s = "\x78\x01";
    std::size_t at = 0;
    do {
        const std::size_t n = std::min<std::size_t>(65535, bytes.size() - at);
        s += static_cast<char>(at + n == bytes.size() ? 1 : 0);
        Put16le(s, static_cast<unsigned>(n));
        Put16le(s, static_cast<unsigned>(~n & 0xFFFF));
        s += bytes.substr(at, n);
        at += n;
    } while (at < bytes.size());
    Put32be(s, Adler32(bytes));
    return s;
}
// A zlib bomb: `prefix`, then `zeros` zero bytes, in one fixed-Huffman
// block of 13 bits per 258 zeros (1 GiB of zeros in 6.5 MiB).
inline std::string ZlibZeros(const std::string& prefix, std::uint64_t zeros) {
    std::string s = "\x78\x01";
    unsigned bits = 0, used = 0;
    auto put = [&](unsigned code, unsigned length) {  // a Huffman code, first bit first
        for (unsigned i = length; i-- > 0;) {
            bits |= (code >> i & 1) << used;
            if (++used == 8) {
                s += static_cast<char>(bits);
                bits = used = 0;
            }
        }
    };
    auto literal = [&](unsigned char c) { c < 144 ? put(0x30 + c, 8) : put(0x190 + c - 144, 9); };
    put(1, 1);             // the final block
    put(1, 1), put(0, 1);  // fixed Huffman codes (type 1, low bit first)
    for (unsigned char c : prefix) literal(c);
    std::uint64_t left = zeros;
    if (left > 0) literal(0), --left;
    for (; left >= 258; left -= 258) {
        put(0xC5, 8);  // length 258 (code 285)
        put(0, 5);     // distance 1 (code 0)
    }
    for (; left > 0; --left) literal(0);
    put(0, 7);  // end of block
    if (used > 0) s += static_cast<char>(bits);
    Put32be(s, Adler32(prefix, zeros));
    return s;
}
// The data of an iCCP chunk of the zlib stream `z`.
inline std::string Iccp(const std::string& z) { return std::string("ICC profile\0\0", 13) + z; }

// ---------------------------------------------------------------- colour profiles

// The bytes of `profile`, which is closed.
inline std::string ProfileBytes(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    std::string bytes;
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size)) {
        bytes.resize(size);
        cmsSaveProfileToMem(profile, bytes.data(), &size);
    }
    if (profile) cmsCloseProfile(profile);
    return bytes;
}
// An RGB display profile with the given primaries and one gamma for all
// three channels (gamma 1: linear light).
inline std::string RgbProfile(cmsCIExyYTRIPLE primaries, double gamma) {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const std::string bytes = ProfileBytes(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return bytes;
}
inline cmsCIExyYTRIPLE SrgbPrimaries() {
    return {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
}
inline cmsCIExyYTRIPLE WidePrimaries() {
    return {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
}
// A wide-gamut RGB profile whose curves are tables of `entries` values
// each, to make the profile as large as a test needs.
inline std::string LargeProfile(unsigned entries) {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsCIExyYTRIPLE primaries = WidePrimaries();
    std::vector<cmsUInt16Number> table(entries);
    cmsToneCurve* curves[3];
    for (int c = 0; c < 3; ++c) {
        for (unsigned i = 0; i < entries; ++i)
            table[i] = static_cast<cmsUInt16Number>(
                65535.0 * std::pow(i / double(entries - 1), 2.2 + 0.01 * c) + 0.5);
        curves[c] = cmsBuildTabulatedToneCurve16(nullptr, entries, table.data());
    }
    const std::string bytes = ProfileBytes(cmsCreateRGBProfile(&white, &primaries, curves));
    for (cmsToneCurve* curve : curves) cmsFreeToneCurve(curve);
    return bytes;
}
inline std::string GreyProfile() {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    const std::string bytes = ProfileBytes(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return bytes;
}
// `profile` with its header claiming `size` bytes.
inline std::string ProfileClaiming(std::string profile, std::uint32_t size) {
    std::string field;
    Put32be(field, size);
    return profile.replace(0, 4, field);
}
// `profile` with its tag table claiming 2^31 - 1 tags.
inline std::string ProfileWithBrokenTagTable(std::string profile) {
    return profile.replace(128, 4, "\x7F\xFF\xFF\xFF");
}
// The 132 bytes of a profile header claiming `size` bytes, RGB display.
inline std::string ProfileHeader(std::uint32_t size) {
    std::string h;
    Put32be(h, size);
    h += std::string(8, '\0');
    h += "mntrRGB XYZ ";
    h += std::string(36 - h.size(), '\0');
    h += "acsp";
    h += std::string(132 - h.size(), '\0');
    return h;
}


// ---------------------------------------------------------------- the hostile classes

// One class of hostile metadata in a whole file: ReadSourceMetadata drops it
// with one warning that contains `warning`, and the file still decodes.
struct HostileMetadataClass {
    const char* what;
    wxBitmapType format;
    std::string file;
    const char* warning;
};

// Every class, for the metadata tests and the fuzzing seed corpus.
inline std::vector<HostileMetadataClass> HostileMetadataClasses() {
    const wxImage picture = SmallImage(7, 5);
    const std::string jpeg = Encode(picture, wxBITMAP_TYPE_JPEG);
    const std::string png = Encode(picture, wxBITMAP_TYPE_PNG);
    const std::string wide = RgbProfile(WidePrimaries(), 2.2);
    std::vector<std::string> shuffled = IccChain(wide, 40);
    std::swap(shuffled[1], shuffled[4]);
    shuffled[2] = shuffled[5];  // one number twice, one missing
    std::vector<std::string> tooMany;
    for (unsigned i = 0; i < 300; ++i)
        tooMany.push_back(IccSegment(i % 255 + 1, 255, wide.substr(0, 8)));
    std::string badCrc = PngChunk("eXIf", ExifOrientation(6));
    badCrc[badCrc.size() - 1] ^= 0x5A;
    const std::string xmp =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
        "xmlns:x='adobe:ns:meta/'><rdf:RDF><unclosed></x:xmpmeta>";
    std::string deep =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
        "xmlns:dc='http://purl.org/dc/elements/1.1/'>";
    for (int i = 0; i < 100000; ++i) deep += "<dc:x rdf:parseType='Resource'>";
    for (int i = 0; i < 100000; ++i) deep += "</dc:x>";
    deep += "</rdf:Description></rdf:RDF></x:xmpmeta>";
    // A caption dataset that claims 32752 bytes and has 5, in a Photoshop resource.
    const std::string dataset = std::string("\x1C\x02\x78\x7F\xF0", 5) + "short";
    std::string resource = std::string("8BIM\x04\x04\0\0", 8);
    Put32be(resource, static_cast<std::uint32_t>(dataset.size()));
    const std::string iptc = std::string("Photoshop 3.0\0", 14) + resource + dataset;

    return {
        {"EXIF value outside its block", wxBITMAP_TYPE_JPEG, JpegWith(jpeg, ExifSegment(ExifValueOutside())),
         "outside the block"},
        {"EXIF directories in a loop", wxBITMAP_TYPE_JPEG, JpegWith(jpeg, ExifSegment(ExifPointerLoop())),
         "loop"},
        {"EXIF chain of directories in a loop", wxBITMAP_TYPE_PNG,
         PngWith(png, PngChunk("eXIf", ExifChainLoop())), "loop"},
        {"EXIF first directory outside", wxBITMAP_TYPE_JPEG,
         JpegWith(jpeg, ExifSegment(ExifFirstDirectoryOutside())), "directory lies outside"},
        {"EXIF directory claiming 4000 entries", wxBITMAP_TYPE_JPEG,
         JpegWith(jpeg, ExifSegment(ExifEntryCountPastEnd())), "4000 entries"},
        {"EXIF thumbnail larger than the file", wxBITMAP_TYPE_JPEG,
         JpegWith(jpeg, ExifSegment(ExifThumbnailPastEnd())), "thumbnail"},
        {"TIFF directories in a loop", wxBITMAP_TYPE_TIFF, TiffFile(picture, {Short(274, 6)}, true), "loop"},
        {"eXIf with a wrong CRC", wxBITMAP_TYPE_PNG, PngWith(png, badCrc), "CRC"},
        {"profile claiming a gigabyte", wxBITMAP_TYPE_JPEG,
         JpegWith(jpeg, IccSegment(1, 1, ProfileClaiming(wide, 1u << 30))), "claims 1073741824"},
        {"TIFF profile tag claiming a gigabyte", wxBITMAP_TYPE_TIFF,
         TiffFile(picture, {At(34675, 7, 1u << 30, 8)}), "34675"},
        {"iCCP bomb claiming a gigabyte", wxBITMAP_TYPE_PNG,
         PngWith(png, PngChunk("iCCP", Iccp(ZlibZeros(ProfileHeader(1u << 30), 1u << 30)))),
         "claims 1073741824"},
        {"iCCP bomb inflating past its claim", wxBITMAP_TYPE_PNG,
         PngWith(png, PngChunk("iCCP", Iccp(ZlibZeros(ProfileHeader(4000), 1u << 30)))),
         "more than the 4000"},
        {"iCCP of damaged zlib data", wxBITMAP_TYPE_PNG,
         PngWith(png, PngChunk("iCCP", Iccp(ZlibStored(wide).substr(0, 300)))), "damaged"},
        {"300 APP2 segments", wxBITMAP_TYPE_JPEG, JpegWith(jpeg, Concat(tooMany)), "more than 255"},
        {"APP2 segments duplicated and missing", wxBITMAP_TYPE_JPEG, JpegWith(jpeg, Concat(shuffled)),
         "not numbered 1 to"},
        {"profile with a damaged tag table", wxBITMAP_TYPE_JPEG,
         JpegWith(jpeg, IccSegment(1, 1, ProfileWithBrokenTagTable(wide))), "LittleCMS"},
        {"grey profile", wxBITMAP_TYPE_PNG, PngWith(png, PngChunk("iCCP", Iccp(ZlibStored(GreyProfile())))),
         "not RGB"},
        {"XMP that does not parse", wxBITMAP_TYPE_JPEG,
         JpegWith(jpeg, JpegSegment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + xmp)),
         "XMP"},
        {"XMP nested 100000 deep", wxBITMAP_TYPE_PNG,
         PngWith(png, PngChunk("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + deep)),
         "XMP"},
        {"IPTC cut short", wxBITMAP_TYPE_JPEG, JpegWith(jpeg, JpegSegment(0xED, iptc)), "IPTC"},
    };
}

}  // namespace mivora::hostile

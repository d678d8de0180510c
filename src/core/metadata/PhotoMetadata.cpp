#include "metadata/PhotoMetadata.h"

#include "metadata/PngExif.h"
#include "formats/ModernFormats.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <lcms2.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/zstream.h>

// exiv2 0.27 hands out its images and streams as std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace mivora {

namespace {

using Byte = unsigned char;

// A run of bytes inside a buffer that outlives it.
struct Span {
    const Byte* data = nullptr;
    std::size_t size = 0;
    bool empty() const { return size == 0; }
};

std::uint32_t Be16(const Byte* p) { return static_cast<std::uint32_t>(p[0]) << 8 | p[1]; }
std::uint32_t Be32(const Byte* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
void PutBe16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v >> 8 & 0xFF);
    s += static_cast<char>(v & 0xFF);
}
void PutBe32(std::string& s, std::uint32_t v) {
    PutBe16(s, v >> 16);
    PutBe16(s, v & 0xFFFF);
}

bool StartsWith(Span s, const char* prefix, std::size_t n) {
    return s.size >= n && std::memcmp(s.data, prefix, n) == 0;
}
std::string ToString(Span s) { return std::string(reinterpret_cast<const char*>(s.data), s.size); }

// The CRC of PNG chunks (ISO 3309, as zlib's crc32).
std::uint32_t Crc32(const Byte* p, std::size_t n, std::uint32_t crc = 0) {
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

// Reads from `z` until `out` holds `want` bytes or the stream ends.
void ReadUpTo(wxInputStream& z, std::string& out, std::size_t want) {
    char buffer[1 << 16];
    while (out.size() < want) {
        z.Read(buffer, std::min(sizeof buffer, want - out.size()));
        const std::size_t got = z.LastRead();
        if (got == 0) return;
        out.append(buffer, got);
    }
}

// Whether `z` has no byte left to give.
bool AtEnd(wxInputStream& z) {
    char extra;
    z.Read(&extra, 1);
    return z.LastRead() == 0;
}

enum class Inflated { Ok, Damaged, TooLong };

// The zlib stream `in` inflated into `out`, never more than `limit` bytes:
// inflation stops at limit + 1, so a bomb costs no more than that.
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
        wxZlibOutputStream z(sink, wxZ_DEFAULT_COMPRESSION, wxZLIB_ZLIB);
        z.Write(in.data(), in.size());
        z.Close();
    }
    std::string out(static_cast<std::size_t>(sink.GetLength()), '\0');
    sink.CopyTo(out.data(), out.size());
    return out;
}

// ------------------------------------------------------------ exiv2

// exiv2 logs through one process-wide handler; while one of these is alive
// on a thread, what exiv2 logs on that thread (errors only) is collected
// here, to join the warning of the block it concerns.
thread_local std::string* t_exiv2Log = nullptr;

void Exiv2Handler(int, const char* text) {
    if (!t_exiv2Log || !text) return;
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    if (line.empty()) return;
    if (!t_exiv2Log->empty()) *t_exiv2Log += "; ";
    *t_exiv2Log += line;
}

class Exiv2Scope {
public:
    Exiv2Scope() : m_previous(t_exiv2Log) {
        static std::once_flag once;
        std::call_once(once, [] {
            Exiv2::LogMsg::setLevel(Exiv2::LogMsg::error);
            Exiv2::LogMsg::setHandler(Exiv2Handler);
            Exiv2::XmpParser::initialize();  // not thread-safe: once, first
        });
        t_exiv2Log = &m_text;
    }
    ~Exiv2Scope() { t_exiv2Log = m_previous; }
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

wxString What(const std::exception& e) {
    const wxString text = wxString::FromUTF8(e.what());
    return text.empty() ? wxString("exiv2 failed") : text;
}

// ------------------------------------------------------------ TIFF structures

// A value that a TIFF file keeps among the tags of its first directory.
struct TiffValue {
    bool present = false;
    bool inside = false;  // all of it lies within the file
    std::uint64_t offset = 0, size = 0;
};

struct TiffFacts {
    int orientation = 0;       // tag 274 of the first directory; 0 when absent
    TiffValue icc, xmp, iptc;  // tags 34675, 700, 33723 (walking a file only)
};

// Walks the directories of a TIFF structure that EXIF uses (the first one,
// its EXIF, GPS and interoperability directories, and the next three in the
// chain with the thumbnail's data) and checks that every one of them and
// every value lies inside the block, and that no directory is reached twice.
class TiffWalker {
public:
    TiffWalker(Span block, bool isFile, TiffFacts& facts)
        : m_block(block), m_isFile(isFile), m_facts(facts) {}

    // False with `problem` when the structure does not hold together.
    bool Walk(wxString& problem) {
        if (m_block.size < 8) return Fail(problem, "it is too short for its header");
        const Byte* p = m_block.data;
        if (std::memcmp(p, "II*\0", 4) == 0)
            m_little = true;
        else if (std::memcmp(p, "MM\0*", 4) == 0)
            m_little = false;
        else
            return Fail(problem, "it does not begin with a TIFF header");
        return Directory(U32(4), Kind::Ifd0, problem);
    }

private:
    enum class Kind { Ifd0, Exif, Gps, Interop, Ifd1, Ifd2, Ifd3 };

    std::uint32_t U16(std::uint64_t at) const {
        const Byte* p = m_block.data + at;
        return m_little ? static_cast<std::uint32_t>(p[1]) << 8 | p[0] : Be16(p);
    }
    std::uint32_t U32(std::uint64_t at) const {
        const Byte* p = m_block.data + at;
        return m_little ? static_cast<std::uint32_t>(p[3]) << 24 |
                              static_cast<std::uint32_t>(p[2]) << 16 |
                              static_cast<std::uint32_t>(p[1]) << 8 | p[0]
                        : Be32(p);
    }
    // The first value at `at` of a SHORT or LONG entry; 0 for other types.
    std::uint32_t Number(std::uint32_t type, std::uint64_t at) const {
        return type == 3 ? U16(at) : type == 4 ? U32(at) : 0;
    }
    static bool Fail(wxString& problem, const wxString& why) {
        problem = why;
        return false;
    }
    static unsigned TypeSize(std::uint32_t type) {
        static const unsigned sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
        return type < sizeof sizes / sizeof sizes[0] ? sizes[type] : 0;
    }

    bool Directory(std::uint64_t offset, Kind kind, wxString& problem) {
        if (!m_seen.insert(offset).second) return Fail(problem, "its directories form a loop");
        if (offset < 8 || offset + 2 > m_block.size)
            return Fail(problem, "a directory lies outside the block");
        const std::uint64_t count = U16(offset);
        if (offset + 2 + 12 * count + 4 > m_block.size)
            return Fail(problem, wxString::Format(_("a directory of %llu entries runs past the end "
                                                  "of the block"),
                                                  static_cast<unsigned long long>(count)));
        std::vector<std::pair<std::uint64_t, Kind>> children;
        std::uint64_t thumbOffset = 0, thumbLength = 0;
        bool hasThumbOffset = false, hasThumbLength = false;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t entry = offset + 2 + 12 * i;
            const std::uint32_t tag = U16(entry), type = U16(entry + 2), n = U32(entry + 4);
            const unsigned unit = TypeSize(type);
            if (unit == 0) continue;  // a type nobody reads
            const std::uint64_t bytes = static_cast<std::uint64_t>(n) * unit;
            const std::uint64_t at = bytes <= 4 ? entry + 8 : U32(entry + 8);
            const bool inside = at + bytes <= m_block.size;
            if (m_isFile && kind == Kind::Ifd0 && (tag == 34675 || tag == 700 || tag == 33723)) {
                TiffValue& value = tag == 34675 ? m_facts.icc
                                   : tag == 700 ? m_facts.xmp
                                                : m_facts.iptc;
                value = {true, inside, at, bytes};
                continue;  // judged on its own, as its own block
            }
            if (!inside)
                return Fail(problem,
                            wxString::Format(_("the value of tag %u lies outside the block"), tag));
            if (kind == Kind::Ifd0 && tag == 274 && n >= 1)
                m_facts.orientation = static_cast<int>(Number(type, at));
            const bool pointer = (kind == Kind::Ifd0 && (tag == 0x8769 || tag == 0x8825)) ||
                                 (kind == Kind::Exif && tag == 0xA005);
            if (pointer) {
                if ((type != 4 && type != 13) || n != 1)
                    return Fail(problem, wxString::Format(_("the directory pointer of tag %u is "
                                                          "malformed"),
                                                          tag));
                children.emplace_back(U32(entry + 8), tag == 0x8769   ? Kind::Exif
                                                      : tag == 0x8825 ? Kind::Gps
                                                                      : Kind::Interop);
            }
            if (kind == Kind::Ifd1 && tag == 0x201 && n == 1)
                hasThumbOffset = true, thumbOffset = Number(type, at);
            if (kind == Kind::Ifd1 && tag == 0x202 && n == 1)
                hasThumbLength = true, thumbLength = Number(type, at);
        }
        if (hasThumbOffset && hasThumbLength && thumbOffset + thumbLength > m_block.size)
            return Fail(problem, wxString::Format(_("its thumbnail of %llu bytes lies outside the "
                                                  "block of %zu"),
                                                  static_cast<unsigned long long>(thumbLength),
                                                  m_block.size));
        for (const auto& [childOffset, childKind] : children)
            if (!Directory(childOffset, childKind, problem)) return false;
        const std::uint32_t next = U32(offset + 2 + 12 * count);
        const Kind nextKind = kind == Kind::Ifd0   ? Kind::Ifd1
                              : kind == Kind::Ifd1 ? Kind::Ifd2
                                                   : Kind::Ifd3;
        const bool chained = kind == Kind::Ifd0 || kind == Kind::Ifd1 || kind == Kind::Ifd2;
        if (chained && next != 0) return Directory(next, nextKind, problem);
        // The end of the chain that EXIF readers follow; a pointer back into
        // it is still a loop for the readers that go on.
        if (kind == Kind::Ifd3 && next != 0 && m_seen.count(next))
            return Fail(problem, "its directories form a loop");
        return true;
    }

    Span m_block;
    bool m_isFile;
    TiffFacts& m_facts;
    bool m_little = true;
    std::set<std::uint64_t> m_seen;
};

// The turn left for the pixels of a TIFF after the toolkit's decoder, which
// reads them through libtiff's RGBA interface oriented to the top left: it
// flips 2, 3 and 4 upright and treats 5, 6, 7 and 8 as 1, 2, 3 and 4.
int TiffOrientationLeft(int orientation) {
    static const int left[] = {1, 1, 1, 1, 1, 5, 7, 5, 7};
    return orientation >= 1 && orientation <= 8 ? left[orientation] : 1;
}

// ------------------------------------------------------------ colour profiles

// A LittleCMS context of its own for each use, so that its errors reach the
// warning of the profile they concern and no other thread's.
class Lcms {
public:
    Lcms() : m_context(cmsCreateContext(nullptr, &m_errors)) {
        if (m_context) cmsSetLogErrorHandlerTHR(m_context, Handler);
    }
    ~Lcms() {
        if (m_srgb) cmsCloseProfile(m_srgb);
        if (m_context) cmsDeleteContext(m_context);
    }
    Lcms(const Lcms&) = delete;
    Lcms& operator=(const Lcms&) = delete;

    cmsContext Context() const { return m_context; }
    cmsHPROFILE Srgb() {
        if (!m_srgb && m_context) m_srgb = cmsCreate_sRGBProfileTHR(m_context);
        return m_srgb;
    }
    // What LittleCMS reported, or `fallback`.
    wxString Said(const char* fallback) const {
        return m_errors.empty() ? wxGetTranslation(fallback) : wxString::FromUTF8(m_errors.c_str());
    }

private:
    static void Handler(cmsContext context, cmsUInt32Number, const char* text) {
        auto* errors = static_cast<std::string*>(cmsGetContextUserData(context));
        if (!errors || !text) return;
        if (!errors->empty()) *errors += "; ";
        *errors += text;
    }

    std::string m_errors;
    cmsContext m_context;
    cmsHPROFILE m_srgb = nullptr;
};

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;
using TransformPtr = std::unique_ptr<void, TransformDeleter>;

wxString Signature(const Byte* p) {
    wxString s;
    for (int i = 0; i < 4; ++i) s += p[i] >= 0x20 && p[i] < 0x7F ? wxUniChar(p[i]) : wxUniChar('?');
    return s.Strip(wxString::trailing);
}

// The transform from `profile` to sRGB after the header checks, or null with
// `problem`. `profile` is trimmed to the size its header gives. Building the
// transform reads every tag it needs (LittleCMS reads tags when they are
// used, not when the profile opens), so it is the test that the profile
// parses; `forPixels` false skips the optimisation that only pixels repay.
TransformPtr ProfileTransform(Lcms& lcms, std::string& profile, bool forPixels, wxString& problem) {
    if (profile.size() > kMaxProfileBytes) {
        problem = wxString::Format(_("it is %zu bytes, more than the %zu accepted"), profile.size(),
                                   kMaxProfileBytes);
        return nullptr;
    }
    if (profile.size() < 132) {
        problem = wxString::Format(_("it is %zu bytes, too short for a profile"), profile.size());
        return nullptr;
    }
    const Byte* p = reinterpret_cast<const Byte*>(profile.data());
    const std::uint32_t declared = Be32(p);
    if (declared > profile.size()) {
        problem = wxString::Format(_("it claims %u bytes but holds %zu"), declared, profile.size());
        return nullptr;
    }
    if (declared < 132 || std::memcmp(p + 36, "acsp", 4) != 0) {
        problem = _("it is not an ICC profile");
        return nullptr;
    }
    if (std::memcmp(p + 16, "RGB ", 4) != 0) {
        problem = wxString::Format(_("it describes %s colours, not RGB"), Signature(p + 16));
        return nullptr;
    }
    if (std::memcmp(p + 12, "mntr", 4) != 0 && std::memcmp(p + 12, "scnr", 4) != 0 &&
        std::memcmp(p + 12, "spac", 4) != 0) {
        problem = wxString::Format(
            _("it is a '%s' profile, not a display, input or colour-space "
            "profile"),
            Signature(p + 12));
        return nullptr;
    }
    profile.resize(declared);  // JPEG chains may pad the last segment
    if (!lcms.Context() || !lcms.Srgb()) {
        problem = _("LittleCMS is not available");
        return nullptr;
    }
    ProfilePtr source(cmsOpenProfileFromMemTHR(lcms.Context(), profile.data(),
                                               static_cast<cmsUInt32Number>(profile.size())));
    if (!source) {
        problem = wxString::Format(_("LittleCMS cannot read it: %s"), lcms.Said(wxTRANSLATE("damaged")));
        return nullptr;
    }
    TransformPtr transform(cmsCreateTransformTHR(
        lcms.Context(), source.get(), TYPE_RGB_8, lcms.Srgb(), TYPE_RGB_8, INTENT_PERCEPTUAL,
        cmsFLAGS_BLACKPOINTCOMPENSATION |
            (forPixels ? 0 : cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE)));
    if (!transform) problem = wxString::Format(_("LittleCMS cannot convert from it: %s"), lcms.Said(wxTRANSLATE("damaged")));
    return transform;
}

void DropProfile(SourceMetadata& meta, const wxString& why, wxArrayString& warnings) {
    meta.iccProfile.clear();
    warnings.Add(wxString::Format(_("the embedded colour profile is unusable (%s); it is left out"), why));
}

// Keeps `profile` as the source's when it is usable.
void TakeProfile(std::string profile, SourceMetadata& meta, wxArrayString& warnings) {
    Lcms lcms;
    wxString problem;
    if (!ProfileTransform(lcms, profile, false, problem))
        return DropProfile(meta, problem, warnings);
    meta.iccProfile = std::move(profile);
}

// ------------------------------------------------------------ what a source holds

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

// ---- JPEG

// The IPTC datasets of a run of Photoshop image resources (every 0x0404
// resource, in order).
bool IptcFromResources(Span resources, std::string& iptc) {
    const Byte* at = resources.data;
    long left = static_cast<long>(resources.size);
    while (left > 0) {
        const Exiv2::byte* record = nullptr;
        std::uint32_t header = 0, size = 0;
        const int found = Exiv2::Photoshop::locateIptcIrb(at, left, &record, &header, &size);
        if (found < 0) return false;  // a resource runs past the end
        if (found != 0) break;        // no more IPTC
        const std::size_t start = static_cast<std::size_t>(record - at) + header;
        if (start + size > static_cast<std::size_t>(left)) return false;
        iptc.append(reinterpret_cast<const char*>(record + header), size);
        const std::size_t skip = start + size + (size & 1);
        if (skip >= static_cast<std::size_t>(left)) break;
        at += skip;
        left -= static_cast<long>(skip);
    }
    return true;
}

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
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) break;  // the end, or the first scan
        const std::size_t length = Be16(file.data + at + 2);
        if (length < 2 || at + 2 + length > file.size) break;
        const Span payload{file.data + at + 4, length - 2};
        at += 2 + length;
        if (marker == 0xE1 && found.exif.empty() && StartsWith(payload, "Exif\0", 5) &&
            payload.size >= 6) {
            found.exif = {payload.data + 6, payload.size - 6};
        } else if (marker == 0xE1 && withBlocks && !found.hasXmp &&
                   StartsWith(payload, "http://ns.adobe.com/xap/1.0/\0", 29)) {
            found.hasXmp = true;
            found.xmp = ToString({payload.data + 29, payload.size - 29});
        } else if (marker == 0xE2 && StartsWith(payload, "ICC_PROFILE\0", 12) &&
                   payload.size >= 14) {
            if (parts.size() == 255) {
                tooMany = true;
                continue;
            }
            parts.push_back(
                {payload.data[12], payload.data[13], {payload.data + 14, payload.size - 14}});
        } else if (marker == 0xED && withBlocks && StartsWith(payload, "Photoshop 3.0\0", 14)) {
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
            found.profile.reserve(total);
            for (unsigned seq = 1; seq <= count; ++seq)
                found.profile.append(reinterpret_cast<const char*>(chain[seq]->bytes.data),
                                     chain[seq]->bytes.size);
        }
    }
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

// ---- PNG

// The bytes of an ImageMagick-style raw profile ("\n<type>\n<length>\n<hex>"),
// as exiv2 and ImageMagick write IPTC into PNG text chunks.
bool DecodeRawProfile(const std::string& text, std::string& out) {
    std::size_t at = 0;
    while (at < text.size() && text[at] == '\n') ++at;
    at = text.find('\n', at);  // past the type's name
    if (at == std::string::npos) return false;
    while (at < text.size() && (text[at] == '\n' || text[at] == ' ')) ++at;
    unsigned long long length = 0;
    bool digits = false;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' &&
           length <= kMaxMetadataBlockBytes) {
        length = length * 10 + static_cast<unsigned>(text[at++] - '0');
        digits = true;
    }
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
        if (v < 0) continue;
        if (high < 0)
            high = v;
        else
            out += static_cast<char>(high << 4 | v), high = -1;
    }
    return out.size() == length;
}

// A PNG text chunk's keyword and its text as stored (tEXt, zTXt, iTXt);
// false when it is malformed.
bool PngTextParts(const std::string& type, Span data, std::string& keyword, Span& text,
                  bool& compressed) {
    const Byte* nul = static_cast<const Byte*>(std::memchr(data.data, 0, data.size));
    if (!nul) return false;
    keyword.assign(reinterpret_cast<const char*>(data.data),
                   static_cast<std::size_t>(nul - data.data));
    Span rest{nul + 1, data.size - static_cast<std::size_t>(nul + 1 - data.data)};
    compressed = type == "zTXt";
    if (type == "zTXt") {
        if (rest.size < 1 || rest.data[0] != 0) return false;
        rest = {rest.data + 1, rest.size - 1};
    } else if (type == "iTXt") {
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
    return Inflate(text, kMaxMetadataBlockBytes, out) == Inflated::Ok;
}

// An iCCP chunk's profile, inflated: the first 132 bytes give the size the
// profile claims, which is checked against the bound before any more is
// inflated, and inflation stops one byte past the claim.
void PngProfile(Span data, Found& found) {
    found.hasProfile = true;
    const Byte* nul =
        static_cast<const Byte*>(std::memchr(data.data, 0, std::min<std::size_t>(data.size, 80)));
    const std::size_t start = nul ? static_cast<std::size_t>(nul - data.data) + 2 : data.size + 1;
    if (start > data.size || data.data[start - 1] != 0) {
        found.profileProblem = _("its iCCP chunk is malformed");
        return;
    }
    wxLogNull quiet;
    wxMemoryInputStream source(data.data + start, data.size - start);
    wxZlibInputStream z(source, wxZLIB_ZLIB);
    std::string profile;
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
    if (!AtEnd(z)) {
        found.profileProblem =
            wxString::Format(_("it inflates to more than the %u bytes it claims"), declared);
        return;
    }
    found.profile = std::move(profile);
}

void ReadPng(Span file, bool withBlocks, Found& found, wxArrayString& warnings) {
    std::size_t at = 8;
    bool seenData = false, seenProfile = false;
    while (at + 12 <= file.size) {
        const std::uint64_t length = Be32(file.data + at);
        if (length > 0x7FFFFFFF || at + 12 + length > file.size) break;
        const std::string type(reinterpret_cast<const char*>(file.data) + at + 4, 4);
        const Span data{file.data + at + 8, static_cast<std::size_t>(length)};
        const std::size_t next = at + 12 + static_cast<std::size_t>(length);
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
            if (type == "iCCP") seenProfile = true;
            if (type == "eXIf") found.exifDropped = true;
            at = next;
            continue;
        }
        if (type == "IEND") break;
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
            if (keyword == "XML:com.adobe.xmp" && type == "iTXt" && !found.hasXmp) {
                found.hasXmp = true;
                if (parsed && PngTextOf(stored, compressed, text))
                    found.xmp = std::move(text);
                else
                    warnings.Add(
                        _("the XMP data is damaged (its iTXt chunk does not inflate); it is "
                        "left out"));
            } else if (keyword == "Raw profile type iptc" && !found.hasIptc) {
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

// ---- TIFF

void ReadTiffValue(Span file, const TiffValue& value, const char* what, std::string& out,
                   wxString& problem, std::size_t limit) {
    if (!value.inside)
        problem = wxString::Format(_("tag %s claims %llu bytes, past the end of the file"), what,
                                   static_cast<unsigned long long>(value.size));
    else if (value.size > limit)
        problem = wxString::Format(_("it is %llu bytes, more than the %zu accepted"),
                                   static_cast<unsigned long long>(value.size), limit);
    else
        out.assign(reinterpret_cast<const char*>(file.data) + value.offset,
                   static_cast<std::size_t>(value.size));
}

// ------------------------------------------------------------ the blocks, kept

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

// ---- BMP

// A BMP with a V5 header (124 bytes) may embed a colour profile: its colour
// space is "MBED", and the profile lies at the offset the header gives from
// its own start. One that names a profile in another file ("LINK") is
// said, not followed.
void ReadBmp(Span file, Found& found, wxArrayString& warnings) {
    auto le32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(file.data[at] | file.data[at + 1] << 8 |
                                          file.data[at + 2] << 16 |
                                          static_cast<std::uint32_t>(file.data[at + 3]) << 24);
    };
    if (file.size < 14 + 124 || le32(14) != 124) return;
    const std::uint32_t space = le32(14 + 56);
    if (space == 0x4C494E4B) {  // 'LINK'
        warnings.Add(_("the BMP names a colour profile in another file, which is not read; its "
                       "colours are taken as sRGB"));
        return;
    }
    if (space != 0x4D424544) return;  // 'MBED'
    found.hasProfile = true;
    const std::uint64_t at = 14ull + le32(14 + 112), length = le32(14 + 116);
    if (length == 0 || at > file.size || length > file.size - at)
        found.profileProblem = _("its BMP header places it outside the file");
    else if (length > kMaxProfileBytes)
        found.profileProblem = _("it is larger than the largest profile accepted");
    else
        found.profile.assign(reinterpret_cast<const char*>(file.data + at),
                             static_cast<std::size_t>(length));
}

SourceMetadata Read(Span file, bool withBlocks, wxArrayString& warnings) {
    SourceMetadata meta;
    Found found;
    const bool jpeg = file.size >= 3 && std::memcmp(file.data, "\xFF\xD8\xFF", 3) == 0;
    const bool png = file.size >= 8 && std::memcmp(file.data, "\x89PNG\r\n\x1A\n", 8) == 0;
    const bool tiff = file.size >= 4 && (std::memcmp(file.data, "II*\0", 4) == 0 ||
                                         std::memcmp(file.data, "MM\0*", 4) == 0);
    if (jpeg) ReadJpeg(file, withBlocks, found);
    if (png) ReadPng(file, withBlocks, found, warnings);
    const bool bmp = file.size >= 2 && std::memcmp(file.data, "BM", 2) == 0;
    if (bmp) ReadBmp(file, found, warnings);
    if (tiff) {
        found.exif = file;
        found.exifIsFile = true;
    }
    // WebP and HEIF keep them in chunks and items of their own.
    ContainerMetadata container;
    if (!jpeg && !png && !tiff && !bmp) container = ReadContainerMetadata(file.data, file.size);
    if (container.recognised) {
        // A container that cannot be read at all is the decoder's to report.
        found.exif = {reinterpret_cast<const Byte*>(container.exif.data()), container.exif.size()};
        if (!container.iccProfile.empty()) {
            found.hasProfile = true;
            found.profile = container.iccProfile;
        }
        if (withBlocks) found.xmp = container.xmp;
    }

    TiffFacts facts;
    if (!found.exif.empty()) {
        wxString problem;
        TiffWalker walker(found.exif, found.exifIsFile, facts);
        if (!walker.Walk(problem)) {
            warnings.Add(
                (found.exifIsFile ? "the TIFF tags are damaged (" : "the EXIF data is damaged (") +
                problem +
                (found.exifIsFile ? "); their EXIF data is left out" : "); it is left out"));
        } else {
            const int o = facts.orientation >= 1 && facts.orientation <= 8 ? facts.orientation : 1;
            meta.orientation = found.exifIsFile ? TiffOrientationLeft(o) : o;
            // libheif has turned the picture by the file's own transformations.
            if (container.orientationApplied) meta.orientation = 1;
            if (withBlocks) KeepExif(found.exif, found.exifIsFile, meta, warnings);
        }
    }
    if (tiff) {
        if (facts.icc.present) {
            found.hasProfile = true;
            ReadTiffValue(file, facts.icc, "34675", found.profile, found.profileProblem,
                          kMaxProfileBytes);
        }
        if (withBlocks && facts.xmp.present) {
            wxString problem;
            ReadTiffValue(file, facts.xmp, "700", found.xmp, problem, kMaxMetadataBlockBytes);
            if (!problem.empty())
                warnings.Add(wxString::Format(_("the XMP data is damaged (%s); it is left out"), problem));
        }
        if (withBlocks && facts.iptc.present) {
            found.hasIptc = true;
            ReadTiffValue(file, facts.iptc, "33723", found.iptc, found.iptcProblem,
                          kMaxMetadataBlockBytes);
        }
    }

    if (found.hasProfile) {
        if (!found.profileProblem.empty())
            DropProfile(meta, found.profileProblem, warnings);
        else
            TakeProfile(std::move(found.profile), meta, warnings);
    }
    if (withBlocks) {
        if (!found.xmp.empty()) KeepXmp(found.xmp, meta, warnings);
        if (found.hasIptc) {
            if (!found.iptcProblem.empty())
                warnings.Add(wxString::Format(_("the IPTC data is damaged (%s); it is left out"), found.iptcProblem));
            else if (!found.iptc.empty())
                KeepIptc(found.iptc, meta, warnings);
        }
    }
    return meta;
}

// ------------------------------------------------------------ writing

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
             Prepared& out, wxArrayString& warnings) {
    const std::uint16_t orientation =
        static_cast<std::uint16_t>(options.turned ? 1 : std::clamp(source.orientation, 1, 8));
    if (!source.exif.empty()) {
        Exiv2::ExifData& data = out.exifData;
        const Exiv2::ByteOrder order =
            Exiv2::ExifParser::decode(data, reinterpret_cast<const Byte*>(source.exif.data()),
                                      static_cast<std::uint32_t>(source.exif.size()));
        Exiv2::ExifThumb(data).erase();
        data["Exif.Image.Orientation"] = orientation;
        data["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(width);
        data["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(height);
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
            for (auto it = data.begin(); it != data.end();) {
                if (it->key().compare(0, 18, "Xmp.xmp.Thumbnails") == 0)
                    it = data.erase(it);
                else
                    ++it;
            }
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
    if (!source.iptc.empty() &&
        Exiv2::IptcParser::decode(out.iptcData, reinterpret_cast<const Byte*>(source.iptc.data()),
                                  static_cast<std::uint32_t>(source.iptc.size())) == 0)
        out.iptc = source.iptc;
}

// ---- JPEG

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
        if (first && marker == 0xE0) insertAt = at + 2 + length;
        first = false;
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && length >= 7) {
            height = static_cast<long>(Be16(p + at + 5));
            width = static_cast<long>(Be16(p + at + 7));
            return true;
        }
        at += 2 + length;
    }
    return false;
}

// Each of these writes into `out` the file `encoded` with the metadata
// added, or returns false with a warning.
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
    out.reserve(encoded.size() + segments.size());
    out.assign(encoded, 0, insertAt);
    out += segments;
    out.append(encoded, insertAt, std::string::npos);
    return true;
}

// ---- PNG

std::string PngChunk(const char* type, const std::string& data) {
    std::string s;
    PutBe32(s, static_cast<std::uint32_t>(data.size()));
    std::string body(type, 4);
    body += data;
    s += body;
    PutBe32(s, Crc32(reinterpret_cast<const Byte*>(body.data()), body.size()));
    return s;
}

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

bool AttachPng(const std::string& encoded, std::string& out, const SourceMetadata& source,
               const AttachOptions& options, bool profile, bool blocks, wxArrayString& warnings) {
    const Byte* p = reinterpret_cast<const Byte*>(encoded.data());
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
    out.assign(encoded, 0, 33);
    out += chunks;
    out.append(encoded, 33, std::string::npos);
    return true;
}

// ---- TIFF

bool AttachTiff(const std::string& encoded, std::string& out, const SourceMetadata& source,
                const AttachOptions& options, bool profile, bool blocks, wxArrayString& warnings) {
    // A copy of its own: opened on the caller's buffer, exiv2 would write
    // into it.
    Exiv2::BasicIo::AutoPtr io(new Exiv2::MemIo);
    if (io->write(reinterpret_cast<const Byte*>(encoded.data()),
                  static_cast<long>(encoded.size())) != static_cast<long>(encoded.size()))
        throw Exiv2::Error(Exiv2::kerMallocFailed);
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
    if (!image.get() || image->imageType() != Exiv2::ImageType::tiff) {
        warnings.Add(_("cannot add the metadata: exiv2 does not read the TIFF file"));
        return false;
    }
    image->readMetadata();
    if (profile) {
        Exiv2::DataBuf bytes(reinterpret_cast<const Byte*>(source.iccProfile.data()),
                             static_cast<long>(source.iccProfile.size()));
        image->setIccProfile(bytes, true);
    }
    if (blocks) {
        Prepared prepared;
        Prepare(source, options, image->pixelWidth(), image->pixelHeight(), prepared, warnings);
        Exiv2::ExifData& tags = image->exifData();
        for (const Exiv2::Exifdatum& datum : prepared.exifData) {
            // The pointers to the EXIF, GPS and interoperability directories
            // are the writer's to place.
            if (datum.key() == "Exif.Image.ExifTag" || datum.key() == "Exif.Image.GPSTag" ||
                datum.key() == "Exif.Photo.InteroperabilityTag")
                continue;
            auto it = tags.findKey(Exiv2::ExifKey(datum.key()));
            if (it != tags.end()) tags.erase(it);
            tags.add(datum);
        }
        if (!prepared.xmp.empty()) {
            image->setXmpPacket(prepared.xmp);
            image->writeXmpFromPacket(true);
        }
        if (!prepared.iptc.empty()) image->setIptcData(prepared.iptcData);
    }
    image->writeMetadata();
    Exiv2::BasicIo& written = image->io();
    if (written.open() != 0 || written.size() <= 0) {
        warnings.Add(_("cannot add the metadata: exiv2 wrote no TIFF file"));
        return false;
    }
    const Byte* bytes = written.mmap();
    if (!bytes) {
        warnings.Add(_("cannot add the metadata: exiv2 wrote no TIFF file"));
        return false;
    }
    out.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(written.size()));
    written.munmap();
    written.close();
    return true;
}

}  // namespace

SourceMetadata ReadSourceMetadata(const void* data, std::size_t size, bool withBlocks,
                                  wxArrayString& warnings) {
    if (!data || size == 0) return SourceMetadata();
    try {
        return Read({static_cast<const Byte*>(data), size}, withBlocks, warnings);
    } catch (const std::exception& e) {
        warnings.Add(wxString::Format(_("the metadata cannot be read (%s); it is left out"), What(e)));
    } catch (...) {
        warnings.Add(_("the metadata cannot be read; it is left out"));
    }
    return SourceMetadata();
}

namespace {

// "+09:00" or "-05:30" as seconds east of UTC.
bool ParseOffset(const std::string& text, long& seconds) {
    int hours = 0, minutes = 0;
    char sign = 0;
    if (text.size() < 6 || std::sscanf(text.c_str(), "%c%2d:%2d", &sign, &hours, &minutes) != 3 ||
        (sign != '+' && sign != '-') || hours > 14 || minutes > 59)
        return false;
    seconds = (sign == '-' ? -1 : 1) * (hours * 3600L + minutes * 60L);
    return true;
}

}  // namespace

bool ExifDateTaken(const std::string& exif, long long& seconds) {
    if (exif.empty()) return false;
    Exiv2Scope scope;
    try {
        Exiv2::ExifData data;
        Exiv2::ExifParser::decode(data, reinterpret_cast<const Byte*>(exif.data()),
                                  static_cast<std::uint32_t>(exif.size()));
        const auto taken = data.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
        if (taken == data.end()) return false;
        const std::string text = taken->toString();
        std::tm when{};
        if (text.size() < 19 ||
            std::sscanf(text.c_str(), "%4d:%2d:%2d %2d:%2d:%2d", &when.tm_year, &when.tm_mon,
                        &when.tm_mday, &when.tm_hour, &when.tm_min, &when.tm_sec) != 6 ||
            when.tm_year < 1900 || when.tm_mon < 1 || when.tm_mon > 12 || when.tm_mday < 1 ||
            when.tm_mday > 31 || when.tm_hour > 23 || when.tm_min > 59 || when.tm_sec > 60)
            return false;
        when.tm_year -= 1900;
        when.tm_mon -= 1;
        const auto offset = data.findKey(Exiv2::ExifKey("Exif.Photo.OffsetTimeOriginal"));
        long east = 0;
        if (offset != data.end() && ParseOffset(offset->toString(), east)) {
            seconds = static_cast<long long>(timegm(&when)) - east;
        } else {
            when.tm_isdst = -1;
            seconds = static_cast<long long>(std::mktime(&when));
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

EmbeddedMetadata MetadataToEmbed(const SourceMetadata& source, const AttachOptions& options,
                                 long width, long height, wxArrayString& warnings) {
    EmbeddedMetadata embed;
    if (options.profile) embed.iccProfile = source.iccProfile;
    if (!options.blocks || (source.exif.empty() && source.xmp.empty())) return embed;
    Exiv2Scope scope;
    try {
        Prepared prepared;
        Prepare(source, options, width, height, prepared, warnings);
        embed.exif = std::move(prepared.exif);
        embed.xmp = std::move(prepared.xmp);
    } catch (const std::exception& e) {
        warnings.Add(wxString::Format(_("cannot add the metadata (%s)"), What(e)));
    }
    return embed;
}

bool AttachMetadata(std::string& encoded, wxBitmapType format, const SourceMetadata& source,
                    const AttachOptions& options, wxArrayString& warnings) {
    if (!FormatHoldsProfile(format) || EncoderEmbedsMetadata(format)) return true;
    const bool profile = options.profile && !source.iccProfile.empty();
    const bool blocks =
        options.blocks && (!source.exif.empty() || !source.xmp.empty() || !source.iptc.empty());
    if (!profile && !blocks) return true;
    std::string out;
    wxArrayString said;
    bool done = false;
    {
        Exiv2Scope scope;
        try {
            switch (format) {
                case wxBITMAP_TYPE_JPEG:
                    done = AttachJpeg(encoded, out, source, options, profile, blocks, said);
                    break;
                case wxBITMAP_TYPE_PNG:
                    done = AttachPng(encoded, out, source, options, profile, blocks, said);
                    break;
                default:
                    done = AttachTiff(encoded, out, source, options, profile, blocks, said);
                    break;
            }
        } catch (const std::exception& e) {
            said.Add(wxString::Format(_("cannot add the metadata (%s)"), What(e)));
            done = false;
        }
    }
    for (const wxString& message : said) warnings.Add(message);
    if (done) encoded.swap(out);
    return done;
}

bool ConvertToSrgb(wxImage& image, const std::string& iccProfile, wxArrayString& warnings) {
    if (iccProfile.empty()) return true;
    if (!image.IsOk()) {
        warnings.Add(_("cannot convert the colours to sRGB: the image is not valid"));
        return false;
    }
    Lcms lcms;
    std::string profile = iccProfile;
    wxString problem;
    const TransformPtr transform = ProfileTransform(lcms, profile, true, problem);
    if (!transform) {
        warnings.Add(wxString::Format(_("the embedded colour profile is unusable (%s); the colours are left as they are"), problem));
        return false;
    }
    const int width = image.GetWidth(), height = image.GetHeight();
    unsigned char* pixels = image.GetData();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    std::vector<unsigned char> row(rowBytes);
    for (int y = 0; y < height; ++y) {
        unsigned char* line = pixels + rowBytes * static_cast<std::size_t>(y);
        cmsDoTransform(transform.get(), line, row.data(), static_cast<cmsUInt32Number>(width));
        std::memcpy(line, row.data(), rowBytes);
    }
    return true;
}

}  // namespace mivora

#pragma GCC diagnostic pop

/*
 * Checks that the TIFF structure of an EXIF block or a TIFF file holds together before any of it
 * is read. Walk takes the byte order and the first directory's offset from the header. Directory
 * checks one directory's entry table and the extent of each value of a known type, and records
 * what TiffFacts asks for. It then recurses into the EXIF, GPS and interoperability directories
 * that entries point to, and along the chain of next directories. m_seen, shared by the whole
 * recursion, turns a directory reached twice into a failure.
 */
#include "metadata/TiffWalker.h"

#include <utility>
#include <vector>

#include <wx/intl.h>

namespace mivora::metadata_io {

bool TiffWalker::Walk(wxString& problem) {
    // The 8-byte header holds the byte-order mark and check value, then the first directory's
    // offset, which U32(4) reads in the order just chosen.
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

bool TiffWalker::Directory(std::uint64_t offset, Kind kind, wxString& problem) {
    // The offset is inserted before any other check, so a directory pointed to from two places, or
    // from itself, fails on its second visit instead of being walked again.
    if (!m_seen.insert(offset).second) return Fail(problem, "its directories form a loop");
    if (offset < 8 || offset + 2 > m_block.size)
        return Fail(problem, "a directory lies outside the block");
    const std::uint64_t count = U16(offset);
    // The two-byte count, count entries of 12 bytes and the four-byte next offset must all fit: 3
    // entries at offset 8 need 8 + 2 + 36 + 4 = 50 bytes.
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
        // The extent of such an entry is neither checked nor read.
        if (unit == 0) continue;  // a type nobody reads
        const std::uint64_t bytes = static_cast<std::uint64_t>(n) * unit;
        // A value of at most 4 bytes sits in the entry's own value field at entry + 8; a larger
        // one lies at the offset stored there. Two values of type 3 (4 bytes) are inline, three (6
        // bytes) are elsewhere.
        const std::uint64_t at = bytes <= 4 ? entry + 8 : U32(entry + 8);
        const bool inside = at + bytes <= m_block.size;
        // In a file, these three tags are recorded with their extent even when they run outside
        // it, so an out-of-range profile does not fail the whole walk; ReadTiffBlocks judges it
        // instead.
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
        // Number gives 0 for any type other than 3 or 4.
        if (kind == Kind::Ifd0 && tag == 274 && n >= 1)
            m_facts.orientation = static_cast<int>(Number(type, at));
        const bool pointer = (kind == Kind::Ifd0 && (tag == 0x8769 || tag == 0x8825)) ||
                             (kind == Kind::Exif && tag == 0xA005);
        if (pointer) {
            // Only a single value of type 4 or 13 is accepted, which keeps it in the entry's
            // four-byte field, so U32(entry + 8) is the child's offset.
            if ((type != 4 && type != 13) || n != 1)
                return Fail(problem, wxString::Format(_("the directory pointer of tag %u is "
                                                      "malformed"),
                                                      tag));
            children.emplace_back(U32(entry + 8), tag == 0x8769   ? Kind::Exif
                                                  : tag == 0x8825 ? Kind::Gps
                                                                  : Kind::Interop);
        }
        // The thumbnail's offset and length are only checked together once the loop ends,
        // whichever order their entries come in.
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
    // Children are walked only after all of this directory's own entries have been checked; the
    // first failure stops the walk and keeps its problem.
    for (const auto& [childOffset, childKind] : children)
        if (!Directory(childOffset, childKind, problem)) return false;
    const std::uint32_t next = U32(offset + 2 + 12 * count);
    // Only three steps of the chain are followed: Ifd0's next is Ifd1, then Ifd2, then Ifd3, whose
    // own next is not walked.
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

int TiffOrientationLeft(int orientation) {
    // Indexed by orientation 1 to 8, so entry 0 is never read; any other value, including the 0 of
    // an absent tag, gives 1.
    static const int left[] = {1, 1, 1, 1, 1, 5, 7, 5, 7};
    return orientation >= 1 && orientation <= 8 ? left[orientation] : 1;
}

}  // namespace mivora::metadata_io

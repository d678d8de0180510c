// The TIFF structure of EXIF blocks and TIFF files, walked before anything
// of it is believed: every directory and value inside the block, no
// directory reached twice; what the walk finds on the way (the orientation,
// where a TIFF file keeps its profile, XMP and IPTC).
#pragma once

#include <cstdint>
#include <set>

#include <wx/string.h>

#include "metadata/Bytes.h"

namespace mivora::metadata_io {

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
    bool Walk(wxString& problem);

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

    bool Directory(std::uint64_t offset, Kind kind, wxString& problem);

    Span m_block;
    bool m_isFile;
    TiffFacts& m_facts;
    bool m_little = true;
    std::set<std::uint64_t> m_seen;
};

// The turn left for the pixels of a TIFF after the toolkit's decoder, which
// reads them through libtiff's RGBA interface oriented to the top left: it
// flips 2, 3 and 4 upright and treats 5, 6, 7 and 8 as 1, 2, 3 and 4.
int TiffOrientationLeft(int orientation);

}  // namespace mivora::metadata_io

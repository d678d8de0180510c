// The source files of a batch, identified when the batch starts, so that no
// output replaces one of them (the same folder, affix "無し" and format would
// otherwise write "photo.png" over "photo.png", possibly before it was read).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <sys/types.h>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "batch/SourceList.h"

namespace mivora {

// It keeps about 40 bytes a source beside the list itself.
class ProtectedPaths {
public:
    ProtectedPaths() = default;
    // A copy of `sources` is kept.
    explicit ProtectedPaths(const wxArrayString& sources);
    // `sources` is not copied: it must outlive this object and not change.
    explicit ProtectedPaths(const SourceList& sources);
    ProtectedPaths(const ProtectedPaths&) = delete;
    ProtectedPaths& operator=(const ProtectedPaths&) = delete;
    ProtectedPaths(ProtectedPaths&&) = default;
    ProtectedPaths& operator=(ProtectedPaths&&) = default;
    ~ProtectedPaths();

    // Records `source` by its resolved path and by its device and inode; a
    // path that does not exist is not recorded (there is nothing to lose).
    void Add(const wxString& source);
    // The source, as it was added, that writing `outputPath` would replace:
    // the output exists and is the same file (same device and inode, which
    // covers hard links) or resolves to the same path (symbolic links, "..",
    // doubled slashes). Empty when there is none.
    wxString Find(const wxString& outputPath) const;

private:
    // Both tables are ordered by their key alone; of equal keys, the entry
    // recorded first comes first, so that of two names of one file the
    // first is found.
    struct ById {
        dev_t device;
        ino_t inode;
        std::uint32_t index;
        static bool KeyLess(const ById& a, const ById& b);
    };
    struct ByPath {
        std::uint64_t hash;  // of the resolved path
        std::uint32_t index;
        static bool KeyLess(const ByPath& a, const ByPath& b) { return a.hash < b.hash; }
    };
    void Record(std::size_t index);
    void SortRecorded();

    const SourceList* m_list = nullptr;
    std::unique_ptr<SourceList> m_own;  // the list, when this object keeps it
    std::vector<ById> m_byId;           // sorted by device and inode, then index
    std::vector<ByPath> m_byPath;       // sorted by hash, then index
};

}  // namespace mivora

#include "batch/ProtectedPaths.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <utility>

#include <sys/stat.h>

#include "support/FileNames.h"

namespace mivora {

namespace {

// The canonical form of an existing path, in bytes; empty when it cannot be
// resolved.
std::string Resolved(const wxString& path) {
    std::string name;
    if (!FileNameBytes(path, name)) return std::string();
    char* resolved = realpath(name.c_str(), nullptr);
    if (!resolved) return std::string();
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool FileId(const wxString& path, std::pair<dev_t, ino_t>& id) {
    std::string name;
    struct stat info;
    if (!FileNameBytes(path, name) || stat(name.c_str(), &info) != 0) return false;
    id = {info.st_dev, info.st_ino};
    return true;
}

std::uint64_t PathHash(const std::string& resolved) {
    return static_cast<std::uint64_t>(std::hash<std::string>()(resolved));
}

// Inserts the last element of `table` among the others, after any equal ones.
template <typename Entry>
void SortInLast(std::vector<Entry>& table) {
    const Entry entry = table.back();
    table.pop_back();
    table.insert(std::upper_bound(table.begin(), table.end(), entry, &Entry::KeyLess), entry);
}

}  // namespace

bool ProtectedPaths::ById::KeyLess(const ById& a, const ById& b) {
    return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
}

ProtectedPaths::ProtectedPaths(const wxArrayString& sources)
    : m_own(std::make_unique<SourceList>(sources)) {
    m_list = m_own.get();
    for (std::size_t i = 0; i < m_list->size(); ++i) Record(i);
    SortRecorded();
}

ProtectedPaths::ProtectedPaths(const SourceList& sources) : m_list(&sources) {
    m_byId.reserve(sources.size());
    m_byPath.reserve(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) Record(i);
    SortRecorded();
}

ProtectedPaths::~ProtectedPaths() = default;

void ProtectedPaths::SortRecorded() {
    // Sorted once; stable, so that of two names of one file the first is found.
    std::stable_sort(m_byId.begin(), m_byId.end(), &ById::KeyLess);
    std::stable_sort(m_byPath.begin(), m_byPath.end(), &ByPath::KeyLess);
}

void ProtectedPaths::Record(std::size_t index) {
    const std::string path = m_list->PathBytes(index);
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) != 0) return;
    m_byId.push_back({info.st_dev, info.st_ino, static_cast<std::uint32_t>(index)});
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return;
    m_byPath.push_back({PathHash(resolved), static_cast<std::uint32_t>(index)});
    std::free(resolved);
}

void ProtectedPaths::Add(const wxString& source) {
    if (!m_own) {
        // Recorded entries name sources by their index in the list, so a
        // list that is not ours is copied before it grows.
        m_own = std::make_unique<SourceList>();
        if (m_list)
            for (std::size_t i = 0; i < m_list->size(); ++i)
                m_own->AddBytes(m_list->PathBytes(i));
        m_list = m_own.get();
    }
    m_own->Add(source);
    const std::size_t idBefore = m_byId.size(), pathBefore = m_byPath.size();
    Record(m_own->size() - 1);
    // Kept sorted: the new entries go after any equal ones.
    if (m_byId.size() > idBefore) SortInLast(m_byId);
    if (m_byPath.size() > pathBefore) SortInLast(m_byPath);
}

wxString ProtectedPaths::Find(const wxString& outputPath) const {
    // Only an existing file can be lost; stat() follows a symbolic link, so a
    // link to a source counts as that source.
    std::pair<dev_t, ino_t> id;
    if (!m_list || !FileId(outputPath, id)) return wxString();
    const ById key{id.first, id.second, 0};
    const auto byId = std::lower_bound(m_byId.begin(), m_byId.end(), key, &ById::KeyLess);
    if (byId != m_byId.end() && byId->device == id.first && byId->inode == id.second)
        return m_list->Path(byId->index);
    const std::string resolved = Resolved(outputPath);
    if (resolved.empty()) return wxString();
    const ByPath pathKey{PathHash(resolved), 0};
    for (auto it = std::lower_bound(m_byPath.begin(), m_byPath.end(), pathKey, &ByPath::KeyLess);
         it != m_byPath.end() && it->hash == pathKey.hash; ++it) {
        const wxString source = m_list->Path(it->index);
        if (Resolved(source) == resolved) return source;
    }
    return wxString();
}

}  // namespace mivora

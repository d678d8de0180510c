/*
 * Gives each test its own temporary folder and small file helpers on it. Paths pass between
 * wxString and std::filesystem through the file-name encoding, so non-UTF-8 bytes survive. The
 * destructor removes the whole tree, first restoring permissions a test may have taken away.
 */
#include "TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace mivora::test {

namespace fs = std::filesystem;

namespace {

fs::path ToPath(const wxString& path) { return fs::path(std::string(path.fn_str())); }
// Converts with wxConvFileName, which mirrors fn_str above, so a path taken out and brought back
// keeps its bytes.
wxString FromPath(const fs::path& path) { return wxString(path.c_str(), *wxConvFileName); }

}  // namespace

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "mivora-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX inside the buffer itself, which is why the string's own
    // data is passed and then stored.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    m_path = FromPath(pattern);
}

TempDir::~TempDir() {
    std::error_code error;
    const fs::path root = ToPath(m_path);
    // Give every folder back its write and search permission first, so that
    // removal also works below folders a test locked (as a non-root user).
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, error);
    // The loop stops at the first error; the error_code overloads keep the destructor from
    // throwing.
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->is_directory(error) && !it->is_symlink(error))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    // Failures here are ignored, so a folder that cannot be removed is left behind rather than
    // ending the test run.
    fs::remove_all(root, error);
}

wxString TempDir::File(const wxString& relative) const { return m_path + "/" + relative; }

wxString TempDir::MakeDir(const wxString& relative) const {
    const wxString path = File(relative);
    // This overload without error_code throws on failure.
    fs::create_directories(ToPath(path));
    return path;
}

wxString TempDir::WriteFile(const wxString& relative, const std::string& bytes) const {
    const wxString path = File(relative);
    std::ofstream out(ToPath(path), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream is in a failed state if the file could not be opened or the write fell short.
    if (!out) throw std::runtime_error("cannot write " + std::string(path.utf8_str()));
    return path;
}

wxString TempDir::WriteImage(const wxString& relative, const wxImage& image) const {
    const wxString path = File(relative);
    if (!image.SaveFile(path)) throw std::runtime_error("cannot save " + std::string(path.utf8_str()));
    return path;
}

std::string ReadFileBytes(const wxString& path) {
    std::ifstream in(ToPath(path), std::ios::binary);
    // A file that cannot be opened yields an empty string, not an error.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const wxString& path) {
    std::error_code error;
    return fs::exists(ToPath(path), error);
}

std::vector<wxString> ListDir(const wxString& folder) {
    std::vector<wxString> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(ToPath(folder), error))
        names.push_back(FromPath(entry.path().filename()));
    // Sorted because directory_iterator gives no defined order; a folder that cannot be read
    // yields an empty list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace mivora::test

// Writing a file so that it appears complete or not at all.
//
// The toolkit's PNG and JPEG savers ignore write errors and its BMP and TIFF
// savers leave truncated files behind, so output is encoded into memory first
// and then written here: into a temporary file beside the target, with every
// write, the flush to disk and the close checked, and renamed over the target
// only when all of that succeeded.
#pragma once

#include <cstddef>
#include <string>

#include <wx/string.h>

namespace mivora {

// A temporary file in a given folder, named ".mivora-XXXXXX.tmp" so that a
// left-over one (after a power cut, say) is recognisable. It is removed when
// the object goes away unless it was committed. The steps are split so that
// one process can write the file and another commit it.
class TempFile {
public:
    TempFile() = default;
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Creates the file in `folder` (readable as a newly created file would be,
    // mode 0666 less the umask). False with a reason in `error` on failure.
    bool Create(const wxString& folder, wxString& error);
    // Appends all `size` bytes, retrying short writes.
    bool Write(const void* data, std::size_t size, wxString& error);
    // Flushes the data to the disk (fsync) and closes the file; a failure of
    // either, for example a full disk reported late, fails the file.
    bool Finish(wxString& error);
    // Renames the finished file over `target`, replacing an existing file of
    // that name (whose permission bits it takes over). The target must be in
    // the folder given to Create. After success the object no longer owns a
    // file.
    bool Commit(const wxString& target, wxString& error);
    // Gives up the finished file and returns its path, for another process
    // to commit with CommitFinishedFile: it is no longer removed when the
    // object goes away. Empty when there is no finished file.
    std::string Release();
    // Closes and removes the file now; harmless when there is none.
    void Discard();

    bool IsOpen() const { return m_fd >= 0; }
    // The temporary file's path in the file-name encoding (empty when none).
    const std::string& Path() const { return m_path; }

private:
    int m_fd = -1;
    std::string m_path;
};

// Renames the finished temporary file `tempPath` (file-name bytes) over
// `target`, as TempFile::Commit does. On failure the temporary file is left
// where it is.
bool CommitFinishedFile(const std::string& tempPath, const wxString& target, wxString& error);

// Writes `size` bytes to `path` through a TempFile in the same folder. On
// failure returns false with a reason, leaves no partial file behind, and an
// existing file at `path` is untouched.
bool WriteFileAtomically(const wxString& path, const void* data, std::size_t size,
                         wxString& error);

}  // namespace mivora

#include "batch/AtomicWrite.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <wx/intl.h>
#include <wx/log.h>

#include "support/FileNames.h"

namespace mivora {

namespace {

wxString SystemError(const wxString& what, const std::string& path, int err) {
    return wxString::Format("%s '%s': %s", what, DisplayFileName(FileNameFromBytes(path)),
                            wxSysErrorMsgStr(err));
}

// The process's file-creation mask. Read from /proc where available, since
// umask() can only be queried by setting it, which is not safe while other
// threads create files.
mode_t CurrentUmask() {
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                found = true;
                break;
            }
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask);
    }
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

}  // namespace

TempFile::~TempFile() { Discard(); }

bool TempFile::Create(const wxString& folder, wxString& error) {
    Discard();
    std::string dir;
    if (!FileNameBytes(folder, dir)) {
        error = wxString::Format(_("the folder name '%s' cannot be represented as a file name"),
                                 DisplayFileName(folder));
        return false;
    }
    std::string pattern = dir + "/.mivora-XXXXXX.tmp";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkostemps(buffer.data(), 4, O_CLOEXEC);
    if (fd < 0) {
        error = SystemError(_("cannot create a file in the folder"), dir, errno);
        return false;
    }
    m_fd = fd;
    m_path = buffer.data();
    // mkstemp creates the file as 0600; an output file is meant to be as
    // readable as any file the user creates.
    if (fchmod(m_fd, 0666 & ~CurrentUmask()) != 0) {
        error = SystemError(_("cannot set the permissions of"), m_path, errno);
        Discard();
        return false;
    }
    return true;
}

bool TempFile::Write(const void* data, std::size_t size, wxString& error) {
    if (m_fd < 0) {
        error = "no temporary file is open";
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(m_fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            error = SystemError(_("cannot write"), m_path, errno);
            return false;
        }
        if (written == 0) {  // not expected from a regular file; never loop forever
            error = SystemError(_("cannot write"), m_path, EIO);
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool TempFile::Finish(wxString& error) {
    if (m_fd < 0) {
        error = "no temporary file is open";
        return false;
    }
    if (fsync(m_fd) != 0) {
        error = SystemError(_("cannot flush"), m_path, errno);
        return false;
    }
    const int fd = m_fd;
    m_fd = -1;
    // Whatever close() reports, the descriptor is gone (Linux never retries).
    if (close(fd) != 0) {
        error = SystemError(_("cannot close"), m_path, errno);
        return false;
    }
    return true;
}

bool TempFile::Commit(const wxString& target, wxString& error) {
    if (m_path.empty() || m_fd >= 0) {
        error = "the temporary file is not finished";
        return false;
    }
    if (!CommitFinishedFile(m_path, target, error)) return false;
    m_path.clear();
    return true;
}

std::string TempFile::Release() {
    if (m_fd >= 0) return std::string();
    std::string path;
    path.swap(m_path);
    return path;
}

bool CommitFinishedFile(const std::string& tempPath, const wxString& target, wxString& error) {
    std::string to;
    if (!FileNameBytes(target, to)) {
        error = wxString::Format("the file name '%s' cannot be represented",
                                 DisplayFileName(target));
        return false;
    }
    // Replacing an existing file keeps its permission bits, as writing into
    // it would have. Best effort: the data is what matters. A symbolic link
    // at the target is replaced itself (rename() never follows it), so the
    // bits of whatever it points to do not count.
    struct stat existing;
    if (lstat(to.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        (void)chmod(tempPath.c_str(), existing.st_mode & 07777);
    if (rename(tempPath.c_str(), to.c_str()) != 0) {
        error = SystemError(_("cannot write"), to, errno);
        return false;
    }
    return true;
}

void TempFile::Discard() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    if (!m_path.empty()) {
        unlink(m_path.c_str());
        m_path.clear();
    }
}

bool WriteFileAtomically(const wxString& path, const void* data, std::size_t size,
                         wxString& error) {
    TempFile file;
    return file.Create(FolderOf(path), error) && file.Write(data, size, error) && file.Finish(error) &&
           file.Commit(path, error);
}

}  // namespace mivora

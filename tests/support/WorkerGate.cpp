#include "WorkerGate.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mivora::test {

WorkerGate::WorkerGate() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/mivora-gate-XXXXXX";
    if (!mkdtemp(folder.data())) throw std::runtime_error("cannot make a folder for a gate");
    m_folder = folder;
    m_fifo = m_folder + "/gate";
    Close();
}

void WorkerGate::Close() {
    if (m_fd >= 0) return;
    if (mkfifo(m_fifo.c_str(), 0600) != 0) throw std::runtime_error("cannot make the gate's FIFO");
    // Read and write: opening never blocks, and while it is open a worker's
    // read of the FIFO waits; not inherited by the workers the test starts.
    m_fd = open(m_fifo.c_str(), O_RDWR | O_CLOEXEC);
    if (m_fd < 0) throw std::runtime_error("cannot open the gate's FIFO");
}

WorkerGate::~WorkerGate() {
    Open();
    unlink((m_fifo + ".reached").c_str());
    rmdir(m_folder.c_str());
}

std::string WorkerGate::For(const std::string& text) const { return text + "=" + m_fifo; }

std::size_t WorkerGate::Reached() const {
    std::ifstream in(m_fifo + ".reached");
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

void WorkerGate::Open() {
    if (m_fd < 0) return;
    // Removed first: a worker that comes later finds no gate; then closed,
    // which ends the read of every worker waiting on it.
    unlink(m_fifo.c_str());
    close(m_fd);
    m_fd = -1;
}

std::string GateList(const std::vector<std::string>& entries) {
    std::string list;
    for (const std::string& entry : entries) list += (list.empty() ? "" : ";") + entry;
    return list;
}

}  // namespace mivora::test

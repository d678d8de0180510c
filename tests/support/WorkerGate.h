// Gates the test worker (mivora-worker-test) holds files at until the test
// opens them, so that a test waits for the event it needs (the later files
// done, a file under way) instead of a fixed time.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace mivora::test {

// One gate: a FIFO of its own. A source whose path contains one of the texts
// the gate is given waits there in the worker until Open(); Reached() counts
// the files that came to it.
class WorkerGate {
public:
    WorkerGate();
    ~WorkerGate();  // opens the gate, so no worker stays behind it
    WorkerGate(const WorkerGate&) = delete;
    WorkerGate& operator=(const WorkerGate&) = delete;

    // The entry of MIVORA_WORKER_TEST_GATE for sources whose path holds `text`.
    std::string For(const std::string& text) const;
    // How many files came to the gate so far (those let through included).
    std::size_t Reached() const;
    // Lets every file waiting here through, and every later one at once.
    void Open();
    // Closes the gate again after an Open(): the files that come later wait
    // here until the next Open(). The workers keep the gate they were started
    // with, so a test holds several files in turn at one gate.
    void Close();
    bool IsOpen() const { return m_fd < 0; }

private:
    std::string m_folder, m_fifo;
    int m_fd = -1;
};

// The value of MIVORA_WORKER_TEST_GATE for these entries (WorkerGate::For).
std::string GateList(const std::vector<std::string>& entries);

}  // namespace mivora::test

// Small helpers shared by the core tests.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/string.h>

#include "batch/Batch.h"
#include "batch/ParallelBatch.h"
#include "pipeline/Converter.h"
#include "ipc/WorkerProcess.h"

namespace mivora::test {

// tests/data/crashers, the files the toolkit misbehaves on that the header
// checks let through (see its README.md).
inline wxString CrashersFolder() {
    wxFileName folder(wxFileName(__FILE__).GetPath() + "/../data/crashers", "");
    folder.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    return folder.GetPath();
}

// The bytes of the file `name` there; empty when it is missing.
inline std::string ReadCrasher(const char* name) {
    std::ifstream in(std::string((CrashersFolder() + "/" + name).utf8_str()), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The test script's sanitizer stage runs the worker tests against workers
// built under AddressSanitizer, which have no memory limit and an allocator
// of their own; it says so with MIVORA_TEST_WORKER_SANITIZED=1.
inline bool TestWorkerIsSanitized() {
    const char* flag = std::getenv("MIVORA_TEST_WORKER_SANITIZED");
    return flag && flag[0] == '1' && flag[1] == '\0';
}

// Points MIVORA_WORKER at mivora-worker-test (the worker with the failure
// hooks of the tests) unless it is set already. Test mains call it first.
void UseTestWorker();

// All messages of a result, each followed by `separator`, for assertions
// that look for a reason and for failure output.
inline wxString Joined(const FileResult& result, const wxString& separator = "\n") {
    wxString all;
    for (const wxString& message : result.messages) all += message + separator;
    return all;
}

// Sets an environment variable for the lifetime of the object, then puts
// back what was there before.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old, m_had = true;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

// The size of the image in the file at `path`; (0, 0) when it does not load.
inline wxSize SizeOf(const wxString& path) {
    wxLogNull quiet;
    wxImage image;
    return image.LoadFile(path, wxBITMAP_TYPE_ANY) ? image.GetSize() : wxSize();
}

// How many descriptors this process has open.
inline std::size_t OpenDescriptors() {
    std::error_code error;
    std::size_t count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

// After a batch: every worker process has been reaped. Workers given up
// without waiting (a preview's, killed) are collected first: they end within
// moments of the kill.
inline void ExpectNoChildLeft() {
    for (int i = 0; i < 5000 && ReapAbandonedWorkers() > 0; ++i) usleep(1000);
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a worker process is left";
    EXPECT_EQ(errno, ECHILD);
}

// A batch of `sources` converted in this process, or in two worker processes.
inline BatchSummary RunHereOrInWorkers(bool inWorkers, const wxArrayString& sources,
                                       const RunSettings& settings) {
    if (!inWorkers) return RunBatch(sources, settings);
    ParallelOptions options;
    options.jobs = 2;
    return RunParallelBatch(sources, settings, BatchHooks(), options);
}

}  // namespace mivora::test

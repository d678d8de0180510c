// Small helpers shared by the core tests.
#pragma once

#include <cstdlib>
#include <string>

#include <wx/string.h>

#include "Converter.h"

namespace mivora::test {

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

}  // namespace mivora::test

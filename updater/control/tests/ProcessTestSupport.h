// Small helpers for tests that start real processes.
#pragma once
#include "testsupport/TestSupport.h"
#include <string>

namespace quelo::test {

// One command-line argument for a path; trailing backslashes are doubled so that they do not
// escape the closing quote.
inline std::wstring quoted(const std::wstring& path)
{
    std::wstring tail;
    for (size_t i = path.size(); i > 0 && path[i - 1] == L'\\'; --i) tail += L'\\';
    return L"\"" + path + tail + L"\"";
}

// Ends a started process when the test leaves its scope, whatever the outcome.
struct EndOnExit {
    Process& process;
    ~EndOnExit() { process.terminate(); }
};

} // namespace quelo::test

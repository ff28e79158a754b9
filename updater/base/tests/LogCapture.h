// Reads back what was written to the update log while a capture lives. The capture starts the
// process's log afresh in a private folder of its own (and writes a first line, so that the
// file stays in use whatever the code under test sets later), so nothing an earlier test left
// behind is read. Lines other processes wrote to the shared default log after the capture
// began are read too, so a test can follow a child process. Only lines of the asked process id
// are returned, without their time and id prefix.
#pragma once
#include "common/Path.h"
#include "testsupport/TestSupport.h"
#include "updater/base/UpdateLog.h"
#include <windows.h>
#include <algorithm>
#include <string>
#include <vector>

namespace quelo::test {

class LogCapture {
public:
    LogCapture()
    {
        defaultPath_ = updateFolder() + L"Update.log";
        defaultStart_ = test::readFileOrEmpty(defaultPath_).size();
        UpdateLog::instance().reopenIn(own_.path());
        WriteLog(L"-- test mark --");
        path_ = UpdateLog::instance().path();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The private file the capture gave the log.
    const std::wstring& path() const { return path_; }

    // Messages written by process `pid` (this one by default) after the mark.
    std::vector<std::wstring> lines(DWORD pid = ::GetCurrentProcessId()) const
    {
        std::vector<std::wstring> out;
        collect(path_, 0, pid, out);
        collect(defaultPath_, defaultStart_, pid, out);
        return out;
    }

    bool has(const std::wstring& message, DWORD pid = ::GetCurrentProcessId()) const
    {
        const auto all = lines(pid);
        return std::find(all.begin(), all.end(), message) != all.end();
    }

    // True when a message of `pid` begins with `prefix`.
    bool hasPrefix(const std::wstring& prefix, DWORD pid = ::GetCurrentProcessId()) const
    {
        for (const auto& l : lines(pid))
            if (l.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    }

private:
    static void collect(const std::wstring& file, size_t start, DWORD pid, std::vector<std::wstring>& out)
    {
        const std::string bytes = test::readFileOrEmpty(file);
        if (bytes.size() <= start) return;
        // A file started afresh has its byte order mark first.
        if (start == 0 && bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF) start = 2;
        std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data() + start), (bytes.size() - start) / 2);
        const std::wstring tag = L"] [" + std::to_wstring(pid) + L":";
        size_t begin = 0;
        for (size_t end; (end = text.find(L"\r\n", begin)) != std::wstring::npos; begin = end + 2) {
            const std::wstring line = text.substr(begin, end - begin);
            const size_t at = line.find(tag);
            if (at == std::wstring::npos) continue;
            const size_t message = line.find(L"] ", at + tag.size());
            if (message != std::wstring::npos) out.push_back(line.substr(message + 2));
        }
    }

    TempFolder own_{L"log"};
    std::wstring path_;
    std::wstring defaultPath_;
    size_t defaultStart_ = 0;
};

// Text for failure messages.
inline std::string joined(const std::vector<std::wstring>& lines)
{
    std::string out;
    for (const auto& l : lines) out += narrow(l) + "\n";
    return out;
}

} // namespace quelo::test

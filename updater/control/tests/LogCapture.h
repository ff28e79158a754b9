// Reads back what this test process wrote to the update log after a mark. The log file is
// shared with other processes (and other test programs), so only lines that carry this
// process's id and come after the mark are returned, without their time and id prefix.
#pragma once
#include "testsupport/TestSupport.h"
#include "updater/control/UpdateLog.h"
#include <windows.h>
#include <algorithm>
#include <string>
#include <vector>

namespace quelo::test {

class LogCapture {
public:
    LogCapture()
    {
        // The first line opens the file; its path cannot change afterwards.
        WriteLog(L"-- test mark --");
        path_ = UpdateLog::instance().path();
        start_ = test::readFileOrEmpty(path_).size();
    }

    const std::wstring& path() const { return path_; }

    // Messages written by process `pid` (this one by default) after the mark.
    std::vector<std::wstring> lines(DWORD pid = ::GetCurrentProcessId()) const
    {
        const std::string bytes = test::readFileOrEmpty(path_);
        std::vector<std::wstring> out;
        if (bytes.size() <= start_) return out;
        std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data() + start_), (bytes.size() - start_) / 2);
        const std::wstring tag = L"] [" + std::to_wstring(pid) + L":";
        size_t begin = 0;
        for (size_t end; (end = text.find(L"\r\n", begin)) != std::wstring::npos; begin = end + 2) {
            const std::wstring line = text.substr(begin, end - begin);
            const size_t at = line.find(tag);
            if (at == std::wstring::npos) continue;
            const size_t message = line.find(L"] ", at + tag.size());
            if (message != std::wstring::npos) out.push_back(line.substr(message + 2));
        }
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
    std::wstring path_;
    size_t start_ = 0;
};

// Text for failure messages.
inline std::string joined(const std::vector<std::wstring>& lines)
{
    std::string out;
    for (const auto& l : lines) out += narrow(l) + "\n";
    return out;
}

} // namespace quelo::test

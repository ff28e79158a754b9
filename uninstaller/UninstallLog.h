// The uninstaller's log: UTF-16LE text with a byte-order mark in the user's application-data
// folder ("vornel\setup\"), one time-stamped line per step. It is the only record of what an
// uninstall did, so every failure the uninstaller passes over is written here.
#pragma once
#include <windows.h>
#include <cstdarg>
#include <string>
#include "common/Handle.h"
#include "common/Lock.h"

namespace quelo {

class UninstallLog {
public:
    // The log of the running program: APPDATA\vornel\setup\ (created now), file "setup.log".
    UninstallLog();
    // A log in another folder (created now); tests use this.
    explicit UninstallLog(const std::wstring& folder);
    UninstallLog(const UninstallLog&) = delete;
    UninstallLog& operator=(const UninstallLog&) = delete;

    // Chooses the file name inside the folder; ignored once the file is open.
    void setFileName(const std::wstring& name);
    const std::wstring& filePath() const { return path_; }

    // printf style with the wide rules (%s takes a wchar_t string). The message is cut to 2047
    // characters, stamped with the local time and written as one line. A file that cannot be
    // opened drops the line; the next write tries again.
    void write(const wchar_t* format, ...);
    void writeV(const wchar_t* format, va_list args);

    // Files larger than this restart empty at the first write of a run.
    static constexpr LONGLONG kRestartSize = 0x100000;

private:
    bool open();

    std::wstring folder_;
    std::wstring path_;
    ScopedHandle file_;
    bool opened_ = false;
    CriticalSection lock_;
};

// The process-wide log all threads write to.
UninstallLog& uninstallLog();

// Shorthand for uninstallLog().write(...).
void UninstallWriteLog(const wchar_t* format, ...);

} // namespace quelo

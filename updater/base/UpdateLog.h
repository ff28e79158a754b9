// The update log "Update.log": one UTF-16LE line per notable step, shared by every thread of
// the process (critical section) and every updater process (named mutex), so that a check run
// and the install run it starts write whole lines into one file.
#pragma once
#include <windows.h>
#include <cstdarg>
#include <string>
#include "common/Handle.h"
#include "common/Lock.h"

namespace quelo {

class UpdateLog {
public:
    // Largest file that is appended to; a larger one is started afresh at the next open.
    static constexpr LONGLONG kMaxAppendSize = 5242880;
    // Formatting buffers hold 2,048 units; a longer message or line is cut to 2,046.
    static constexpr int kBufferUnits = 2048;
    static constexpr int kMaxUnits = 2046;

    // Sets the default path (application data + "\vornel\quelo4.0\update\Update.log"),
    // creating that folder, and opens or creates the mutex "MUTEX_QUELO_UPDATE_LOG".
    UpdateLog();
    ~UpdateLog();
    UpdateLog(const UpdateLog&) = delete;
    UpdateLog& operator=(const UpdateLog&) = delete;

    // printf-style with wide-character rules: %s takes a wchar_t string.
    void write(const wchar_t* format, ...);
    void writeV(const wchar_t* format, va_list args);
    // Moves the log into `folder` + "Update.log" while no line has been written; once the file
    // is open it stays in use for the rest of the process (a check run and the install run it
    // starts keep writing into the one file they began with). An empty folder changes nothing.
    void setPath(const std::wstring& folder);
    // Closes the file in use and writes the next line to `folder` + "Update.log" (appending
    // to it under the size rule): for a process that starts a new, separate log, such as a
    // test that wants only its own lines. An empty folder changes nothing.
    void reopenIn(const std::wstring& folder);
    // The file written to: the one in use once the first line is written.
    std::wstring path();

    // The process-wide log every part of the updater writes to.
    static UpdateLog& instance();

private:
    bool openOnFirstUse();

    ScopedHandle file_;
    bool opened_ = false;
    std::wstring path_;
    CriticalSection lock_;
    ScopedHandle mutex_;
};

// Write one line to the process's update log (printf style, %s takes a wide string).
void WriteLog(const wchar_t* format, ...);
// Change the folder of the process's update log (see UpdateLog::setPath).
void SetLogPath(const std::wstring& folder);

} // namespace quelo

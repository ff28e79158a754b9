/*
 * Formats each message into one line with time, process id and thread id, and writes it at the end
 * of a file that is opened only when the first line comes. lock_ guards the path and the open
 * state among threads, and the named mutex keeps opening and writing apart between processes.
 * Where both are needed, lock_ is taken first and the mutex second. The path can change freely
 * until that first open; afterwards only reopenIn moves the log.
 */
#include "UpdateLog.h"
#include "common/Format.h"
#include "common/Path.h"

namespace quelo {

UpdateLog::UpdateLog()
{
    const std::wstring folder = updateFolder();
    createFolderTree(folder);
    path_ = folder + L"Update.log";
    mutex_.reset(::OpenMutexW(MUTEX_ALL_ACCESS, FALSE, L"MUTEX_QUELO_UPDATE_LOG"));
    if (!mutex_) mutex_.reset(::CreateMutexW(nullptr, FALSE, L"MUTEX_QUELO_UPDATE_LOG"));
}

UpdateLog::~UpdateLog()
{
    mutex_.reset();
    file_.reset();
}

UpdateLog& UpdateLog::instance()
{
    // Built at the first call, which the language makes safe when several threads arrive together.
    static UpdateLog log;
    return log;
}

void UpdateLog::setPath(const std::wstring& folder)
{
    if (folder.empty()) return;
    CriticalSectionLock guard(lock_);
    // An open file stays in use for the rest of the process, and path() keeps naming it.
    if (opened_) return;
    path_ = withTrailingBackslash(folder) + L"Update.log";
}

void UpdateLog::reopenIn(const std::wstring& folder)
{
    if (folder.empty()) return;
    CriticalSectionLock guard(lock_);
    file_.reset();
    // Clearing the flag sends the next write through openOnFirstUse, which applies the size rule
    // to the new file.
    opened_ = false;
    path_ = withTrailingBackslash(folder) + L"Update.log";
}

std::wstring UpdateLog::path()
{
    CriticalSectionLock guard(lock_);
    return path_;
}

bool UpdateLog::openOnFirstUse()
{
    // writeV already holds lock_ here; a critical section lets its owning thread enter again.
    CriticalSectionLock guard(lock_);
    if (opened_) return true;
    MutexLock processes(mutex_.get());
    // Checked under the mutex: otherwise two processes could both find no file, and the later
    // CREATE_ALWAYS would wipe lines the first had already written.
    const DWORD disposition = fileExists(path_) ? OPEN_EXISTING : CREATE_ALWAYS;
    file_.reset(::CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    opened_ = file_.valid();
    // The flag stays false, so this line is dropped and the next write tries to open again.
    if (!opened_) return false;
    LARGE_INTEGER size{};
    ::GetFileSizeEx(file_.get(), &size);
    // 5,242,880 bytes are still appended to, 5,242,881 are cut to nothing. An empty or new file
    // also takes the other branch, since it needs its byte order mark.
    if (size.QuadPart > 0 && size.QuadPart <= kMaxAppendSize) {
        LARGE_INTEGER zero{};
        ::SetFilePointerEx(file_.get(), zero, nullptr, FILE_END);
    } else {
        LARGE_INTEGER zero{};
        ::SetFilePointerEx(file_.get(), zero, nullptr, FILE_BEGIN);
        ::SetEndOfFile(file_.get());
        const unsigned char bom[2] = {0xFF, 0xFE};
        DWORD written = 0;
        ::WriteFile(file_.get(), bom, 2, &written, nullptr);
    }
    return true;
}

void UpdateLog::writeV(const wchar_t* format, va_list args)
{
    const std::wstring message = FormatWideV(kMaxUnits, format, args);
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    const std::wstring line =
        FormatWide(kMaxUnits, L"[%4d-%.2d-%.2d %.2d:%.2d:%.2d.%03d] [%d:%d] %s\r\n", t.wYear, t.wMonth, t.wDay, t.wHour,
                   t.wMinute, t.wSecond, t.wMilliseconds, static_cast<int>(::GetCurrentProcessId()),
                   static_cast<int>(::GetCurrentThreadId()), message.c_str());
    // One hold of the lock from opening to writing, so that a path change cannot come between.
    CriticalSectionLock guard(lock_);
    if (!openOnFirstUse()) return;
    MutexLock processes(mutex_.get());
    // Another process may have written since this one's last line, so the end is looked up again
    // for each line, under the mutex.
    LARGE_INTEGER zero{};
    ::SetFilePointerEx(file_.get(), zero, nullptr, FILE_END);
    DWORD written = 0;
    ::WriteFile(file_.get(), line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &written, nullptr);
}

void UpdateLog::write(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    writeV(format, args);
    va_end(args);
}

void WriteLog(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    UpdateLog::instance().writeV(format, args);
    va_end(args);
}

void SetLogPath(const std::wstring& folder)
{
    UpdateLog::instance().setPath(folder);
}

} // namespace quelo

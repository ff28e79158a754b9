/*
 * Stamps each message with the local time and appends it to a file that is opened at the first
 * write. writeV does the work for write and UninstallWriteLog: it formats before taking the lock,
 * then opens, seeks and writes under it, so lines from several threads do not mix. A file name has
 * to be set before the first successful write.
 */
#include "UninstallLog.h"
#include "common/Format.h"
#include "common/Path.h"

namespace quelo {

UninstallLog::UninstallLog() : UninstallLog(appDataFolder() + L"\\vornel\\setup\\")
{}

UninstallLog::UninstallLog(const std::wstring& folder) : folder_(withTrailingBackslash(folder))
{
    createFolderTree(folder_);
    path_ = folder_ + L"setup.log";
}

void UninstallLog::setFileName(const std::wstring& name)
{
    CriticalSectionLock hold(lock_);
    if (!opened_) path_ = folder_ + name;
}

// The caller holds lock_. opened_ is set only at the very end, so after a failure f closes the
// handle and the next write starts over.
bool UninstallLog::open()
{
    if (opened_) return true;
    ScopedHandle f(::CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return false;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(f.get(), &size)) return false;
    // A new file has size 0 and takes this branch too. The limit is 1048576 bytes: a file of
    // exactly that size is kept, one byte more and it is cut to nothing and gets a new byte-order
    // mark.
    if (size.QuadPart <= 0 || size.QuadPart > kRestartSize) {
        LARGE_INTEGER zero{};
        ::SetFilePointerEx(f.get(), zero, nullptr, FILE_BEGIN);
        if (!::SetEndOfFile(f.get())) return false;
        static const unsigned char bom[2] = {0xFF, 0xFE};
        DWORD written = 0;
        if (!::WriteFile(f.get(), bom, 2, &written, nullptr) || written != 2) return false;
    }
    file_ = std::move(f);
    opened_ = true;
    return true;
}

void UninstallLog::writeV(const wchar_t* format, va_list args)
{
    const std::wstring message = FormatWideV(2047, format, args);
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    const std::wstring line = FormatWide(4096, L"[%4d-%.2d-%.2d %.2d:%.2d:%.2d] %s\r\n", t.wYear, t.wMonth, t.wDay,
                                         t.wHour, t.wMinute, t.wSecond, message.c_str());
    CriticalSectionLock hold(lock_);
    if (!open()) return;
    // Another uninstaller process may append to the same file: always write at its end.
    LARGE_INTEGER zero{};
    ::SetFilePointerEx(file_.get(), zero, nullptr, FILE_END);
    DWORD written = 0;
    ::WriteFile(file_.get(), line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &written, nullptr);
}

void UninstallLog::write(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    writeV(format, args);
    va_end(args);
}

UninstallLog& uninstallLog()
{
    static UninstallLog log;
    return log;
}

void UninstallWriteLog(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    uninstallLog().writeV(format, args);
    va_end(args);
}

} // namespace quelo

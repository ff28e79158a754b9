#include "updater/download/internal/PackageFile.h"

namespace quelo {

PackageFile::PackageFile(const std::wstring& folder, PackageCheck& check) : folder_(folder), check_(check) {}

PackageFile::~PackageFile()
{
    discard();
}

bool PackageFile::open()
{
    // A name nobody else holds, created here and now by this handle (never an existing file or
    // link). The file is created with the handle that writes it rather than made empty by
    // GetTempFileNameW and opened again with truncation: on ext4 a file truncated to nothing
    // is flushed to disk as a whole when it is closed (tens of ms for a large package).
    const unsigned base = ::GetTickCount() ^ (::GetCurrentProcessId() << 4);
    for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
        // 1 to 0xFFFF (0 would make GetTempFileNameW create a file of its own).
        const UINT unique = 1 + (base + attempt) % 0xFFFF;
        wchar_t name[MAX_PATH] = {};
        if (!::GetTempFileNameW(folder_.c_str(), L"qdl", unique, name)) {
            error_ = ::GetLastError();
            return false;
        }
        file_.reset(::CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (file_) {
            temp_ = name;
            return true;
        }
        error_ = ::GetLastError();
        if (error_ != ERROR_FILE_EXISTS && error_ != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

bool PackageFile::Accept(const void* bytes, DWORD count)
{
    DWORD done = 0;
    if (!file_ || !::WriteFile(file_.get(), bytes, count, &done, nullptr) || done != count) {
        error_ = file_ ? ::GetLastError() : ERROR_INVALID_HANDLE;
        if (error_ == 0) error_ = ERROR_DISK_FULL;
        writeFailed_ = true;
        ::SetLastError(error_);
        return false;
    }
    written_ += done;
    check_.update(bytes, count);
    return true;
}

bool PackageFile::commit(const std::wstring& path)
{
    if (!file_) {
        error_ = ERROR_INVALID_HANDLE;
        return false;
    }
    file_.reset();
    if (!::MoveFileExW(temp_.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        error_ = ::GetLastError();
        discard();
        return false;
    }
    temp_.clear();
    return true;
}

void PackageFile::discard()
{
    file_.reset();
    if (!temp_.empty()) ::DeleteFileW(temp_.c_str());
    temp_.clear();
}

} // namespace quelo

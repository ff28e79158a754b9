#include "updater/download/internal/PackageFile.h"

namespace quelo {

PackageFile::PackageFile(const std::wstring& folder, PackageCheck& check) : folder_(folder), check_(check) {}

PackageFile::~PackageFile()
{
    discard();
}

bool PackageFile::open()
{
    wchar_t name[MAX_PATH] = {};
    // A name nobody else holds, created here and now (never an existing file or link).
    if (!::GetTempFileNameW(folder_.c_str(), L"qdl", 0, name)) {
        error_ = ::GetLastError();
        return false;
    }
    temp_ = name;
    file_.reset(::CreateFileW(temp_.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file_) {
        error_ = ::GetLastError();
        discard();
        return false;
    }
    return true;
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

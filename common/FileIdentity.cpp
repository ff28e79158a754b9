#include "FileIdentity.h"
#include "Handle.h"

namespace quelo {

bool pathIdentity(const std::wstring& path, FileIdentity& out)
{
    ScopedHandle h(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return h && fileIdentityOf(h.get(), out);
}

bool fileIdentityOf(HANDLE file, FileIdentity& out)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) return false;
    out.volume = info.dwVolumeSerialNumber;
    out.indexHigh = info.nFileIndexHigh;
    out.indexLow = info.nFileIndexLow;
    return true;
}

} // namespace quelo

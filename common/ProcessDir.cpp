#include "ProcessDir.h"
#include "LogHook.h"
#include <windows.h>
#include <shellapi.h>
#include <vector>

namespace uProcessDir {

namespace {
bool pathExists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
} // namespace

bool DeleteFileOrDirectory(const std::wstring& path)
{
    const quelo::LogWriter log = quelo::logWriter();
    if (log) log(L"uProcessDir::DeleteFileOrDirectory, path=%s", path.c_str());

    std::wstring target = path;
    if (!target.empty() && target.back() == L'\\') target.pop_back();
    if (target.empty() || !pathExists(target)) return true;

    // The shell takes a list of names, each ended by a zero, the list by a second zero. The
    // buffer is sized to the path so that long paths are not cut into a different one.
    std::vector<wchar_t> from(target.begin(), target.end());
    from.resize(target.size() + 2, L'\0');
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.data();
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
    ::SetLastError(0);
    const int rc = ::SHFileOperationW(&op);
    const DWORD error = ::GetLastError();
    if (!pathExists(target)) return true;
    if (log) log(L"uProcessDir::DeleteFileOrDirectory, file %s delete fail %d.", target.c_str(),
                 static_cast<int>(rc != 0 ? static_cast<DWORD>(rc) : error));
    return false;
}

} // namespace uProcessDir

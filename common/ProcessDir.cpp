#include "ProcessDir.h"
#include "LogHook.h"
#include <windows.h>
#include "FolderTree.h"

namespace uProcessDir {

namespace {
bool pathExists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
} // namespace

bool DeleteFileOrDirectory(const std::wstring& path)
{
    const quelo::LogWriter log = quelo::logWriter();
    if (log) log(L"uProcessDir::DeleteFileOrDirectory, path=%s", path.c_str());

    std::wstring target = path;
    if (!target.empty() && target.back() == L'\\') target.pop_back();
    if (target.empty() || !pathExists(target)) return true;

    // The link-safe delete: a junction or symbolic link inside is removed as a link, and the
    // folder it points at (which may lie outside the tree, even outside the install) stays.
    const DWORD error = quelo::removeTree(target);
    if (error == ERROR_SUCCESS && !pathExists(target)) return true;
    if (log)
        log(L"uProcessDir::DeleteFileOrDirectory, file %s delete fail %d.", target.c_str(), static_cast<int>(error));
    return false;
}

} // namespace uProcessDir

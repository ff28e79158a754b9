#include "ShellRename.h"
#include <windows.h>
#include <shellapi.h>

namespace quelo {

bool renameFileQuietly(const std::wstring& from, const std::wstring& to)
{
    // One rename of one name (a file, or a folder as a whole, links included): nothing inside
    // is walked, so the folder walker has no part here.
    // The shell wants each path list ended by two zeros.
    std::wstring source = from + L'\0';
    std::wstring target = to + L'\0';
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_RENAME;
    op.pFrom = source.c_str();
    op.pTo = target.c_str();
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR;
    if (::SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted) return true;
    return ::MoveFileW(from.c_str(), to.c_str()) != FALSE;
}

} // namespace quelo

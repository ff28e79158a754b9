// Temporary stand-in of the shared link-safe walker (see FolderTreeStandin.h).
#include "FolderTreeStandin.h"

namespace quelo {
namespace {

// Drops trailing separators but stops at three characters, so a drive root such as "C:\" keeps its
// backslash; "C:" alone would mean the current folder of that drive.
std::wstring trimmed(std::wstring p)
{
    while (p.size() > 3 && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
    return p;
}

// Declared early because emptyInside and removeEntry call each other to walk down the tree.
DWORD removeEntry(const std::wstring& path, DWORD attrs);

// Goes on after an entry that cannot be removed, so as much as possible is deleted; the result is
// the first error met.
DWORD emptyInside(const std::wstring& folder)
{
    DWORD first = ERROR_SUCCESS;
    WIN32_FIND_DATAW fd{};
    HANDLE h = ::FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = ::GetLastError();
        return (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? ERROR_SUCCESS : e;
    }
    do {
        const std::wstring name = fd.cFileName;
        // Following "." or ".." would delete the folder itself or its parent. In a do-while,
        // continue still runs FindNextFileW.
        if (name == L"." || name == L"..") continue;
        const DWORD e = removeEntry(folder + L"\\" + name, fd.dwFileAttributes);
        if (e != ERROR_SUCCESS && first == ERROR_SUCCESS) first = e;
    } while (::FindNextFileW(h, &fd));
    ::FindClose(h);
    return first;
}

DWORD removeEntry(const std::wstring& path, DWORD attrs)
{
    // DeleteFileW refuses a read-only file, so the flag is taken off first.
    if (attrs & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(path.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
        DWORD first = ERROR_SUCCESS;
        // A link is removed as a link; its target is never entered.
        if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) first = emptyInside(path);
        // An entry left inside makes this call fail too; the earlier error is kept because it
        // names the cause.
        if (!::RemoveDirectoryW(path.c_str()) && first == ERROR_SUCCESS) first = ::GetLastError();
        return first;
    }
    return ::DeleteFileW(path.c_str()) ? ERROR_SUCCESS : ::GetLastError();
}

} // namespace

// A missing path counts as success, since there is nothing left to remove. A path that is itself a
// link loses the link and not the target.
DWORD removeTree(const std::wstring& path)
{
    const std::wstring p = trimmed(path);
    const DWORD attrs = ::GetFileAttributesW(p.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return ERROR_SUCCESS;
    return removeEntry(p, attrs);
}

DWORD emptyFolder(const std::wstring& path)
{
    const std::wstring p = trimmed(path);
    const DWORD attrs = ::GetFileAttributesW(p.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return ERROR_SUCCESS;
    // Listing a link would show the contents of its target and delete them, so a link is refused,
    // as is a plain file.
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY) || (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return ERROR_DIRECTORY;
    return emptyInside(p);
}

} // namespace quelo

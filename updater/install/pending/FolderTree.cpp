/*
 * Deletes folder trees depth first without following links. removeEntry and emptyContents call
 * each other: one handles a single path, the other each entry of a folder, and the first error
 * travels back up while the siblings are still tried. The public functions trim the path and read
 * its attributes before they enter this recursion.
 */
#include "updater/install/pending/FolderTree.h"

namespace quelo {

namespace {

// Stops at three characters so that "C:\" keeps its backslash; "C:" alone would mean the current
// folder of that drive.
std::wstring withoutTrailingSeparator(std::wstring p)
{
    while (p.size() > 3 && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
    return p;
}

void keepFirst(DWORD& first, DWORD error)
{
    if (first == ERROR_SUCCESS) first = error;
}

// Removes one entry whose attributes are known. Links are removed as what they look like
// (a folder link with RemoveDirectory, a file link with DeleteFile), never entered.
DWORD removeEntry(const std::wstring& path, DWORD attributes);

DWORD emptyContents(const std::wstring& folder)
{
    DWORD first = ERROR_SUCCESS;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD e = ::GetLastError();
        // A folder without any entry, such as an empty drive root, is no error.
        return e == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : e;
    }
    do {
        const std::wstring name = data.cFileName;
        // These two stand for the folder itself and its parent; following them would leave the
        // tree being deleted.
        if (name == L"." || name == L"..") continue;
        keepFirst(first, removeEntry(folder + L"\\" + name, data.dwFileAttributes));
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return first;
}

DWORD removeEntry(const std::wstring& path, DWORD attributes)
{
    // Windows refuses to delete a read-only file, so the attribute is cleared first.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    DWORD first = ERROR_SUCCESS;
    // The contents go first, because RemoveDirectory accepts only an empty folder; a link is
    // removed without this step.
    if (folder && !link) keepFirst(first, emptyContents(path));
    const BOOL ok = folder ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str());
    if (!ok) keepFirst(first, ::GetLastError());
    // What counts is whether the path is gone, so errors noted on the way are dropped if it is.
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return ERROR_SUCCESS;
    // A path that is still there must not give success, even when no call reported an error.
    return first == ERROR_SUCCESS ? ERROR_ACCESS_DENIED : first;
}

} // namespace

bool isReparsePoint(const std::wstring& path)
{
    const DWORD a = ::GetFileAttributesW(withoutTrailingSeparator(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

DWORD removeTree(const std::wstring& path)
{
    const std::wstring p = withoutTrailingSeparator(path);
    if (p.empty()) return ERROR_INVALID_PARAMETER;
    const DWORD a = ::GetFileAttributesW(p.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return ERROR_SUCCESS;
    return removeEntry(p, a);
}

DWORD emptyFolder(const std::wstring& path)
{
    const std::wstring p = withoutTrailingSeparator(path);
    if (p.empty()) return ERROR_INVALID_PARAMETER;
    const DWORD a = ::GetFileAttributesW(p.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return ERROR_SUCCESS;
    // A folder link is refused here, since emptying it would delete the files of its target.
    if (!(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT)) return ERROR_DIRECTORY;
    return emptyContents(p);
}

} // namespace quelo

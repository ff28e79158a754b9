#include "FolderTree.h"
#include "Handle.h"

namespace quelo {
namespace {

// Drops trailing separators but keeps a drive root ("C:\") whole.
std::wstring withoutTrailingSeparators(std::wstring path)
{
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) {
        // "C:\" has three characters with the colon second, so it stays; cut to "C:" it would mean
        // the current folder of that drive.
        if (path.size() == 3 && path[1] == L':') break;
        path.pop_back();
    }
    return path;
}

std::wstring joined(const std::wstring& folder, const std::wstring& name)
{
    // A drive root still ends in its separator, so "C:\" and "a" give "C:\a" without a doubled
    // one.
    if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) return folder + name;
    return folder + L"\\" + name;
}

bool isDotEntry(const wchar_t* name)
{
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

bool isMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Returns false when the visitor asked to stop.
bool walkLevel(const std::wstring& folder, const std::wstring& relative, const std::wstring& pattern, int depth,
               const FolderVisitor& visit, const WalkOptions& options, DWORD& firstError)
{
    WIN32_FIND_DATAW data{};
    ScopedFindHandle find(
        ::FindFirstFileExW(joined(folder, pattern).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    if (!find) {
        const DWORD error = ::GetLastError();
        // An empty match is not a failure; a missing top folder is reported as itself.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES && firstError == ERROR_SUCCESS)
            firstError = error;
        // A pattern without a match and a missing folder can both give ERROR_FILE_NOT_FOUND; the
        // attributes of the folder tell them apart.
        if (depth == 0 && error == ERROR_FILE_NOT_FOUND &&
            ::GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
            firstError = ::GetLastError();
        // True even after a failed listing, because false is kept for a visitor's Stop and would
        // end the whole walk.
        return true;
    }
    do {
        // In a do-while loop, continue still evaluates the condition, so the search moves on to
        // the next entry.
        if (isDotEntry(data.cFileName)) continue;
        FolderEntry entry;
        entry.name = data.cFileName;
        entry.path = joined(folder, entry.name);
        entry.relative = relative.empty() ? entry.name : relative + L"\\" + entry.name;
        entry.attributes = data.dwFileAttributes;
        // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301 bytes.
        entry.size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        entry.lastWrite = data.ftLastWriteTime;
        entry.depth = depth;

        WalkStep step = WalkStep::Continue;
        // With contentsFirst a folder is held back until after its contents, and step stays
        // Continue so that it is entered. Files and links are visited here in both modes.
        if (!options.contentsFirst || !entry.isFolder()) {
            step = visit(entry);
            if (step == WalkStep::Stop) return false;
        }
        if (entry.isFolder() && options.recursive && step != WalkStep::SkipFolder) {
            if (!walkLevel(entry.path, entry.relative, L"*", depth + 1, visit, options, firstError)) return false;
        }
        if (options.contentsFirst && entry.isFolder()) {
            // The nested call has closed its search handle by now; an open one would keep the
            // folder from disappearing when the visitor deletes it.
            if (visit(entry) == WalkStep::Stop) return false;
        }
    } while (::FindNextFileW(find.get(), &data));
    // FindNextFileW also returns zero on a real failure, so only ERROR_NO_MORE_FILES means that
    // the listing is complete.
    const DWORD error = ::GetLastError();
    if (error != ERROR_NO_MORE_FILES && firstError == ERROR_SUCCESS) firstError = error;
    return true;
}

// Deletes one file, clearing a read-only attribute that stands in the way.
DWORD deleteFileEntry(const std::wstring& path, DWORD attributes)
{
    if (::DeleteFileW(path.c_str())) return ERROR_SUCCESS;
    DWORD error = ::GetLastError();
    if (isMissing(error)) return ERROR_SUCCESS;
    if (error == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY)) {
        ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
        if (::DeleteFileW(path.c_str())) return ERROR_SUCCESS;
        error = ::GetLastError();
    }
    return error;
}

// Clears the read-only attribute of the link itself: the handle is opened on the reparse point
// (never its target), for its attributes only, and used only while it still shows as a link.
bool clearLinkReadOnly(const std::wstring& path)
{
    ScopedHandle h(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILE_BASIC_INFO info{};
    if (!h || !::GetFileInformationByHandleEx(h.get(), FileBasicInfo, &info, sizeof(info))) return false;
    if (!(info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    info.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    return ::SetFileInformationByHandle(h.get(), FileBasicInfo, &info, sizeof(info)) != FALSE;
}

// Removes a link as a link: a folder link with RemoveDirectoryW, a file link (a reparse point
// that is no folder) with DeleteFileW. Neither follows it, and a link is never opened for
// writing: a read-only one loses that attribute through a handle on the link itself.
DWORD deleteLink(const std::wstring& path, DWORD attributes)
{
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (::RemoveDirectoryW(path.c_str())) return ERROR_SUCCESS;
        const DWORD error = ::GetLastError();
        if (isMissing(error)) return ERROR_SUCCESS;
        // Some file systems present a link to a folder that only DeleteFileW removes.
        if (::DeleteFileW(path.c_str())) return ERROR_SUCCESS;
        return error;
    }
    if (::DeleteFileW(path.c_str())) return ERROR_SUCCESS;
    DWORD error = ::GetLastError();
    if (isMissing(error)) return ERROR_SUCCESS;
    if (error == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY) && clearLinkReadOnly(path)) {
        if (::DeleteFileW(path.c_str())) return ERROR_SUCCESS;
        error = ::GetLastError();
    }
    return error;
}

DWORD deleteEmptyFolder(const std::wstring& path, DWORD attributes)
{
    if (::RemoveDirectoryW(path.c_str())) return ERROR_SUCCESS;
    DWORD error = ::GetLastError();
    if (isMissing(error)) return ERROR_SUCCESS;
    if (error == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY)) {
        ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
        if (::RemoveDirectoryW(path.c_str())) return ERROR_SUCCESS;
        error = ::GetLastError();
    }
    return error;
}

DWORD removeEntry(const FolderEntry& entry)
{
    if (entry.isLink()) return deleteLink(entry.path, entry.attributes);
    if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) return deleteEmptyFolder(entry.path, entry.attributes);
    return deleteFileEntry(entry.path, entry.attributes);
}

// Deletes everything below a real folder (contents first, links as links).
DWORD removeContents(const std::wstring& folder)
{
    DWORD firstError = ERROR_SUCCESS;
    WalkOptions options;
    options.contentsFirst = true;
    const DWORD walkError = walkFolder(
        folder,
        [&](const FolderEntry& entry) {
            const DWORD error = removeEntry(entry);
            if (error != ERROR_SUCCESS && firstError == ERROR_SUCCESS) firstError = error;
            return WalkStep::Continue;
        },
        options);
    // A failed delete is reported ahead of a failed listing.
    return firstError != ERROR_SUCCESS ? firstError : walkError;
}

} // namespace

bool isReparsePoint(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(withoutTrailingSeparators(path).c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would
    // pass for a link.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::wstring findLink(const std::wstring& folder)
{
    if (folder.empty()) return {};
    if (isReparsePoint(folder)) return withoutTrailingSeparators(folder);
    std::wstring found;
    walkFolder(folder, [&](const FolderEntry& entry) {
        if (!entry.isLink()) return WalkStep::Continue;
        found = entry.path;
        return WalkStep::Stop;
    });
    return found;
}

DWORD walkFolder(const std::wstring& folder, const FolderVisitor& visit, const WalkOptions& options)
{
    if (folder.empty()) return ERROR_INVALID_PARAMETER;
    DWORD firstError = ERROR_SUCCESS;
    walkLevel(withoutTrailingSeparators(folder), std::wstring(), options.pattern.empty() ? L"*" : options.pattern, 0,
              visit, options, firstError);
    return firstError;
}

DWORD removeTree(const std::wstring& path)
{
    if (path.empty()) return ERROR_INVALID_PARAMETER;
    const std::wstring target = withoutTrailingSeparators(path);
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return isMissing(error) ? ERROR_SUCCESS : error;
    }
    // A link to a folder carries the directory bit too, so links are sorted out first; otherwise
    // removeContents would list and delete the files of the link's target.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return deleteLink(target, attributes);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return deleteFileEntry(target, attributes);
    const DWORD contentsError = removeContents(target);
    // Tried even when some contents remain. It then fails because the folder is not empty, which
    // is why the contents error, the actual cause, wins below.
    const DWORD folderError = deleteEmptyFolder(target, attributes);
    return contentsError != ERROR_SUCCESS ? contentsError : folderError;
}

DWORD emptyFolder(const std::wstring& path)
{
    if (path.empty()) return ERROR_INVALID_PARAMETER;
    const std::wstring target = withoutTrailingSeparators(path);
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return ::GetLastError();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return ERROR_DIRECTORY;
    return removeContents(target);
}

} // namespace quelo

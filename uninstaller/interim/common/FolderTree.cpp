// Minimal interim implementation of the link-safe walker (see ../README.md).
#include "common/FolderTree.h"

namespace quelo {
namespace {

std::wstring trimmed(std::wstring p)
{
    while (p.size() > 3 && p.back() == L'\\') p.pop_back();
    return p;
}

// Removes one entry that is not a real folder: a file, or a link of either kind.
DWORD removeLeaf(const std::wstring& path, DWORD attributes)
{
    // Windows does not delete a file marked read-only, so the attribute goes first; whether that
    // worked shows in the delete itself.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (::RemoveDirectoryW(path.c_str())) return ERROR_SUCCESS;
        if (::DeleteFileW(path.c_str())) return ERROR_SUCCESS;
    } else {
        if (::DeleteFileW(path.c_str())) return ERROR_SUCCESS;
    }
    // The error is read before GetFileAttributesW can overwrite it. An entry that has vanished in
    // the meantime counts as removed.
    DWORD e = ::GetLastError();
    return ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES ? ERROR_SUCCESS : e;
}

// Visits one folder's entries and calls itself for sub-folders. The search pattern applies at
// depth 0 only, so a top-level folder whose name does not match is not entered, while deeper
// levels list everything. All levels share `stopped`, so a Stop at any depth ends the whole walk.
DWORD walk(const std::wstring& folder, const std::wstring& relative, int depth, const FolderVisitor& visit,
           const WalkOptions& options, bool& stopped)
{
    WIN32_FIND_DATAW fd;
    const std::wstring pattern = depth == 0 ? options.pattern : L"*";
    HANDLE h = ::FindFirstFileW((folder + L"\\" + pattern).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = ::GetLastError();
        // With a pattern such as *.log, "file not found" in an existing folder only means that
        // nothing matched, which is no error.
        return e == ERROR_NO_MORE_FILES || (depth == 0 && e == ERROR_FILE_NOT_FOUND && pattern != L"*" &&
                                            ::GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES)
                   ? ERROR_SUCCESS
                   : e;
    }
    do {
        std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        FolderEntry entry;
        entry.path = folder + L"\\" + name;
        entry.relative = relative.empty() ? name : relative + L"\\" + name;
        entry.name = name;
        entry.attributes = fd.dwFileAttributes;
        // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296 bytes.
        entry.size = (static_cast<ULONGLONG>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
        entry.lastWrite = fd.ftLastWriteTime;
        entry.depth = depth;
        // Here the contents are visited before their folder, so a visitor that deletes finds the
        // folder already emptied.
        if (options.contentsFirst && entry.isFolder()) {
            if (options.recursive) walk(entry.path, entry.relative, depth + 1, visit, options, stopped);
            if (stopped || visit(entry) == WalkStep::Stop) { stopped = true; break; }
            continue;
        }
        WalkStep step = visit(entry);
        if (step == WalkStep::Stop) { stopped = true; break; }
        // A step that is neither Stop nor Continue leaves this folder unentered and goes on with
        // the next entry.
        if (step == WalkStep::Continue && entry.isFolder() && options.recursive) {
            walk(entry.path, entry.relative, depth + 1, visit, options, stopped);
            if (stopped) break;
        }
    } while (::FindNextFileW(h, &fd));
    ::FindClose(h);
    return ERROR_SUCCESS;
}

} // namespace

bool isReparsePoint(const std::wstring& path)
{
    DWORD a = ::GetFileAttributesW(trimmed(path).c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass for a link.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

DWORD walkFolder(const std::wstring& folder, const FolderVisitor& visit, const WalkOptions& options)
{
    bool stopped = false;
    return walk(trimmed(folder), L"", 0, visit, options, stopped);
}

DWORD emptyFolder(const std::wstring& path)
{
    const std::wstring f = trimmed(path);
    DWORD a = ::GetFileAttributesW(f.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return ::GetLastError();
    // Listing through a link would show the target's files and delete them, so a link is turned
    // down.
    if (a & FILE_ATTRIBUTE_REPARSE_POINT) return ERROR_DIRECTORY;
    DWORD first = ERROR_SUCCESS;
    WalkOptions o;
    o.contentsFirst = true;
    walkFolder(f, [&](const FolderEntry& e) {
        DWORD r;
        if (e.isFolder()) {
            if (e.attributes & FILE_ATTRIBUTE_READONLY)
                ::SetFileAttributesW(e.path.c_str(), e.attributes & ~FILE_ATTRIBUTE_READONLY);
            r = ::RemoveDirectoryW(e.path.c_str()) ? ERROR_SUCCESS : ::GetLastError();
        } else {
            r = removeLeaf(e.path, e.attributes);
        }
        // The first error is kept and the walk goes on, so one file in use does not save the
        // others.
        if (r != ERROR_SUCCESS && first == ERROR_SUCCESS) first = r;
        return WalkStep::Continue;
    }, o);
    return first;
}

DWORD removeTree(const std::wstring& path)
{
    if (path.empty()) return ERROR_INVALID_PARAMETER;
    const std::wstring f = trimmed(path);
    DWORD a = ::GetFileAttributesW(f.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return ERROR_SUCCESS;
    if (!(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT)) return removeLeaf(f, a);
    DWORD first = emptyFolder(f);
    // RemoveDirectoryW takes only an empty folder, so its success outweighs any earlier error. If
    // it fails, the first error from inside names the cause better than "not empty" would.
    if (::RemoveDirectoryW(f.c_str())) return ERROR_SUCCESS;
    return first != ERROR_SUCCESS ? first : ::GetLastError();
}

} // namespace quelo

// The one walker and the one recursive delete for folder trees. Neither ever enters a reparse
// point (a junction, a symbolic link, or under Wine a unix symbolic link): such an entry is seen
// and removed as a link, and whatever it points at is left untouched. Every folder that is
// deleted, emptied or walked goes through here.
#pragma once
#include <windows.h>
#include <functional>
#include <string>

namespace quelo {

// Deletes a file, a link (as a link, its target untouched) or a folder with everything in it.
// Read-only files are made writable first. ERROR_SUCCESS when the path is gone afterwards (also
// when it never existed); otherwise the first Win32 error met, after deleting all it could.
// An empty path gives ERROR_INVALID_PARAMETER and deletes nothing. Trailing backslashes are
// ignored.
DWORD removeTree(const std::wstring& path);

// The same for the contents of a folder, keeping the folder itself. A folder that does not
// exist gives its lookup error (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND); a path that
// is a link gives ERROR_DIRECTORY, because a link's target is never emptied.
DWORD emptyFolder(const std::wstring& path);

// True when the path exists and carries FILE_ATTRIBUTE_REPARSE_POINT.
bool isReparsePoint(const std::wstring& path);

// The first link (junction or symbolic link) that `folder` is, or holds anywhere below it, as
// a path; empty when there is none (also when the folder does not exist). For callers that
// must not delete or write into a tree holding one: under Wine even RemoveDirectoryW on a
// link to a folder removes the folder it points at once that is empty.
std::wstring findLink(const std::wstring& folder);

// One entry met by walkFolder.
struct FolderEntry {
    std::wstring path;     // full path, no trailing backslash
    std::wstring relative; // path below the walked folder ("sub\file.txt")
    std::wstring name;     // last component
    DWORD attributes = 0;
    ULONGLONG size = 0; // bytes, for files
    FILETIME lastWrite{};
    int depth = 0; // 0 for entries directly in the walked folder

    bool isLink() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
    // A real folder, one that the walk may enter (a link to a folder is not one).
    bool isFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !isLink(); }
};

// What the visitor wants next.
enum class WalkStep {
    Continue,   // go on (and enter this entry if it is a folder and the walk is recursive)
    SkipFolder, // do not enter this folder, go on with its siblings
    Stop,       // end the walk now
};

// Called for every entry, a folder before its contents; "." and ".." are never passed.
using FolderVisitor = std::function<WalkStep(const FolderEntry& entry)>;

struct WalkOptions {
    bool recursive = true;
    // Folder contents after the folder (post-order): what a delete needs. The step a
    // visitor returns for a folder then only matters for Stop.
    bool contentsFirst = false;
    // Names matched at the top level only (FindFirstFileW wildcards, e.g. L"*.xml"). Folders
    // below the top level are always listed whole.
    std::wstring pattern = L"*";
};

// Visits the entries of `folder` without ever entering a link. ERROR_SUCCESS when the walk
// completed or the visitor stopped it; otherwise the first error met listing a folder (a
// missing top folder gives ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND; a top level with no
// match of `pattern` is not an error). Entries inside folders that cannot be listed are
// skipped and the walk goes on.
DWORD walkFolder(const std::wstring& folder, const FolderVisitor& visit, const WalkOptions& options = WalkOptions());

} // namespace quelo

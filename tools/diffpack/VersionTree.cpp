/*
 * Walks a version folder on disk and gathers its files and sub-folders by relative path.
 * listVersionTree empties the tree and checks the root, then listFolder recurses, with each level
 * appending to that same tree. A failure ends the whole walk and leaves the entries gathered so
 * far, so the tree counts only after a true result.
 */
#include "tools/diffpack/VersionTree.h"

#include "common/Handle.h"

#include <windows.h>

#include <vector>

namespace diffpack {
namespace {

// Reads only (the publisher's own version folders, to describe them in a package); nothing
// listed here is deleted or moved.
bool listFolder(const std::wstring& root, const std::wstring& relative, VersionTree& tree, std::wstring& error)
{
    const std::wstring pattern = joinWin32Path(root, relative.empty() ? L"*" : relative + L"\\*");
    WIN32_FIND_DATAW fd;
    quelo::ScopedFindHandle find(
        ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0));
    if (!find) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_NOT_FOUND) return true; // an empty drive root
        error = L"cannot list folder " + joinWin32Path(root, relative) + L" (error " + std::to_wstring(err) + L")";
        return false;
    }
    // Visited after the loop, so a folder's own entries precede those of its sub-folders in the
    // tree.
    std::vector<std::wstring> subFolders;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = relative.empty() ? name : relative + L"\\" + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            tree.folders.push_back(path);
            subFolders.push_back(path);
        } else {
            // Widened before the shift, which would overflow 32 bits: high 1 and low 0 give
            // 4294967296.
            tree.files.push_back({path, (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow});
        }
    } while (::FindNextFileW(find.get(), &fd));
    // FindNextFileW returns false both at the end and on failure; only the error code tells them
    // apart.
    const DWORD err = ::GetLastError();
    if (err != ERROR_NO_MORE_FILES) {
        error = L"listing folder " + joinWin32Path(root, relative) + L" failed (error " + std::to_wstring(err) + L")";
        return false;
    }
    for (const std::wstring& sub : subFolders) {
        if (!listFolder(root, sub, tree, error)) return false;
    }
    return true;
}

} // namespace

std::wstring absoluteFolder(const std::wstring& path)
{
    if (path.empty()) return path;
    std::wstring full(MAX_PATH, L'\0');
    DWORD n = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    // When the buffer is too small, the result is the needed size including the terminator,
    // otherwise the length without it.
    if (n >= full.size()) {
        full.assign(n + 1, L'\0');
        n = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    }
    if (n == 0 || n >= full.size()) return path;
    full.resize(n);
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
    return full;
}

std::wstring joinWin32Path(const std::wstring& root, const std::wstring& relative)
{
    std::wstring path = root;
    if (!relative.empty()) {
        if (!path.empty() && path.back() != L'\\') path += L'\\';
        path += relative;
    }
    // Win32 takes prefixed text literally, so root must already be absolute with backslashes. From
    // 248 characters on, \\server\share\x becomes \\?\UNC\server\share\x.
    if (path.size() >= MAX_PATH - 12 && path.compare(0, 4, L"\\\\?\\") != 0) {
        if (path.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + path.substr(2);
        return L"\\\\?\\" + path;
    }
    return path;
}

bool listVersionTree(const std::wstring& root, VersionTree& tree, std::wstring& error)
{
    tree = VersionTree{};
    const DWORD attrs = ::GetFileAttributesW(joinWin32Path(root, L"").c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so the directory bit alone would accept a missing
    // root.
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        error = L"not a folder: " + root;
        return false;
    }
    return listFolder(root, L"", tree, error);
}

} // namespace diffpack

// The content of a version folder: every file and sub-folder, by path relative to the folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace diffpack {

struct TreeFile {
    std::wstring path; // relative, components joined by backslashes, letter case as on disk
    uint64_t size = 0;
};

struct VersionTree {
    std::vector<TreeFile> files;
    std::vector<std::wstring> folders; // relative paths, without a trailing backslash
};

// Lists `root` recursively. False with a message in `error` when the root is not a folder or any
// folder below it cannot be listed: a package made from a partial listing would be wrong.
bool listVersionTree(const std::wstring& root, VersionTree& tree, std::wstring& error);

// The path handed to Win32 for root + "\" + relative: an absolute root, and the "\\?\" prefix
// once the text reaches the classic MAX_PATH limit.
std::wstring joinWin32Path(const std::wstring& root, const std::wstring& relative);

// The absolute form of a folder path without a trailing backslash (a drive root keeps its own).
std::wstring absoluteFolder(const std::wstring& path);

} // namespace diffpack

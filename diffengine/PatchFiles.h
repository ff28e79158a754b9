// File-system steps of the applier: path forms, the base listing, folders, whole-file reads
// and writes, digests of files, and removal of a half-built new folder.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace diffengine {

// The working form of a folder: a trailing backslash unless it ends in "\" or "/"; a path
// longer than 511 characters gets the "\\?\" prefix and then its short form when there is one.
std::wstring workingFolder(const std::wstring& path);

// True when two folders (in working form) are the same folder or one lies inside the other,
// comparing their full paths ignoring ASCII case.
bool foldersOverlap(const std::wstring& a, const std::wstring& b);
// True when two file paths name the same file, comparing full paths ignoring ASCII case.
bool sameFilePath(const std::wstring& a, const std::wstring& b);

// A package path that is safe to join under the new folder: relative, no drive or device
// prefix, no colon, no ".." component (in any spelling Windows reads as one), no DOS device
// name as a component.
bool isSafeRelativePath(const std::wstring& path);

// The base folder's entries. Files: key = relative path in lower case, value = relative path.
// Folders: key = relative path in lower case + "\", value = relative path. A relative path is
// the parent's key followed by the entry's name as found. Ordered by key (parents first).
struct FolderListing {
    std::map<std::wstring, std::wstring> files;
    std::map<std::wstring, std::wstring> folders;
};
// Lists `folder` (working form) recursively. False when the folder itself cannot be listed; a
// sub-folder that cannot be listed only leaves a message.
bool listFolderTree(const std::wstring& folder, FolderListing& out);

// Creates a folder: an existing folder is success, an existing file is failure. With
// `withParents`, missing parents are created too (a path beginning with "." is taken relative to
// the current directory).
bool createFolder(const std::wstring& path, bool withParents);

// Size of a file, 0 when it cannot be opened.
uint64_t fileSizeOrZero(const std::wstring& path);
// Free bytes available to the caller on the drive of `folder`, 0 when unknown.
uint64_t freeSpaceFor(const std::wstring& folder);
// The space a file is counted with: its size with the low 12 bits cleared, plus 4096.
inline uint64_t paddedSize(uint64_t n) { return (n & ~uint64_t(0xFFF)) + 4096; }

enum class ReadResult { Ok, OpenFailed, ReadFailed, OutOfMemory };
// Reads a whole file into `out`.
ReadResult readWholeFile(const std::wstring& path, std::vector<uint8_t>& out);

// True when a file has the expected digest; an empty file has the digest of twenty 0 bytes. A
// file that cannot be read or does not match leaves a level-2 message; a digest that cannot be
// computed counts as a failed check too.
bool fileDigestMatches(const std::wstring& path, const uint8_t* expected);

// Writes a result file: clears read-only and system attributes of an existing file, creates or
// truncates it and writes all bytes. Returns 0, kPatchOpenForWriteFailed or kPatchWriteFailed.
int writeResultFile(const std::wstring& path, const uint8_t* data, size_t size);

// Clears read-only and system attributes of an existing file.
void clearProtectiveAttributes(const std::wstring& path);

// Deletes a folder with everything in it, without following junctions or links. On failure
// `error` receives the first system error code.
bool deleteFolderTree(const std::wstring& folder, DWORD& error);

} // namespace diffengine

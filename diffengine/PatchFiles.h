// File-system steps of the applier: path forms, the base listing, folders, whole-file reads
// and writes, digests of files, and removal of a half-built new folder.
#pragma once
#include "common/FileIdentity.h"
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
// prefix, no colon, no ".." component (in any spelling Windows reads as one), no reserved
// device name as a component (CON, PRN, AUX, NUL, COM0-9, LPT0-9, COM and LPT with a
// superscript 1, 2 or 3, CONIN$, CONOUT$; with any extension, any case).
bool isSafeRelativePath(const std::wstring& path);

// `folder` (a working form, ending with a separator) joined with a relative package path and
// normalised as the system normalises an ordinary path ("/" as "\", "." components dropped,
// a component's trailing dots and spaces removed), whatever its length: a result too long for
// the classic limit gets the "\\?\" prefix only after that, so that one package gives one result.
std::wstring joinPath(const std::wstring& folder, const std::wstring& relative);
// The form in which the applier compares result paths: joinPath's result in upper case.
std::wstring comparablePath(const std::wstring& joinedPath);

// The identity of an opened file or folder (links followed): volume serial and file index
// (common/FileIdentity.h; maySame compares the file index alone, see there).
using quelo::FileIdentity;
// False when the path cannot be opened. quelo::pathIdentity, with the test hook below.
bool fileIdentity(const std::wstring& path, FileIdentity& out);
// The same for a file already open.
using quelo::fileIdentityOf;

// Why a new folder cannot be built beside a base folder (both in working form), or null when
// it can: another spelling of the base or a folder inside it (compared by identity, so links,
// other drive letters and shares are seen through), a link or a folder under one, or an
// existing folder that holds the base or a link.
const wchar_t* newFolderConflict(const std::wstring& base, const std::wstring& newDir);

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
inline uint64_t paddedSize(uint64_t n)
{
    return (n & ~uint64_t(0xFFF)) + 4096;
}

enum class ReadResult { Ok, OpenFailed, ReadFailed, OutOfMemory };
// Reads a whole file into `out`.
// The file is opened with read and write sharing, so a file that another process writes can
// still be read.
ReadResult readWholeFile(const std::wstring& path, std::vector<uint8_t>& out);

// True when a file has the expected digest; an empty file has the digest of twenty 0 bytes. A
// file that cannot be read or does not match leaves a level-2 message; a digest that cannot be
// computed counts as a failed check too.
bool fileDigestMatches(const std::wstring& path, const uint8_t* expected);

// The identity of a file that has more than one name (a hard link); false for a file with one
// name, or when it cannot be opened. Block paths are unique, so only such a file can be met twice.
bool linkedFileIdentity(const std::wstring& path, FileIdentity& out);

// Writes a result file: clears read-only and system attributes of an existing file, creates or
// truncates it and writes all bytes. Returns 0, kPatchOpenForWriteFailed or kPatchWriteFailed.
int writeResultFile(const std::wstring& path, const uint8_t* data, size_t size);

// The attributes a result file is created with: those of its base file without read-only and
// system, as a copy of the base has once the result is written over it (normal when none).
DWORD resultAttributes(const std::wstring& basePath);
// The same from the base file's attributes (INVALID_FILE_ATTRIBUTES when they are unknown).
DWORD resultAttributesFrom(DWORD baseAttributes);

// Creates a result file for writing (no sharing) with the given attributes, as a copy of the
// base written over would be: a file already there loses its read-only and system attributes
// and is replaced. INVALID_HANDLE_VALUE when it cannot be made; `error` gets the system code.
HANDLE createResultFile(const std::wstring& path, DWORD attributes, DWORD& error);

// Clears read-only and system attributes of an existing file.
void clearProtectiveAttributes(const std::wstring& path);

// Deletes a folder with everything in it, without following junctions or links: a folder that
// is itself a link loses only the link. On failure `error` receives the first system error code.
bool deleteFolderTree(const std::wstring& folder, DWORD& error);

namespace testhooks {
// Makes every listing of an existing new folder's tree fail with this system error; 0 ends it.
void failNewFolderListing(DWORD error);
// Makes fileIdentity() report a volume serial of its own for each drive letter a path goes
// through, as Wine may while drives come and go; false ends it.
void varyVolumeSerialsByDrive(bool on);
} // namespace testhooks

} // namespace diffengine

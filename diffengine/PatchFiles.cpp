#include "diffengine/PatchFiles.h"
#include "diffengine/DiffFormat.h"
#include "diffengine/PatchLog.h"
#include "diffengine/Sha1.h"
#include "common/FolderTree.h"
#include "common/Handle.h"
#include "common/Path.h"
#include "common/PlainName.h"
#include "common/TextConvert.h"
#include <atomic>
#include <cwctype>
#include <cstdio>
#include <cstring>
#include <new>

namespace diffengine {

using bsdwrapper::kLogError;

namespace {

bool isSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

std::wstring fullPath(const std::wstring& path)
{
    DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring buf(n, L'\0');
    n = ::GetFullPathNameW(path.c_str(), n, &buf[0], nullptr);
    if (n == 0 || n >= buf.size()) return path;
    buf.resize(n);
    // Existing paths also lose their short (8.3) spellings, which the system writes with a
    // "~"; the look-up walks every component, so it is skipped for paths that have none.
    if (buf.find(L'~') == std::wstring::npos) return buf;
    DWORD m = ::GetLongPathNameW(buf.c_str(), nullptr, 0);
    if (m > 0) {
        std::wstring lng(m, L'\0');
        m = ::GetLongPathNameW(buf.c_str(), &lng[0], m);
        if (m > 0 && m < lng.size()) {
            lng.resize(m);
            buf = lng;
        }
    }
    return buf;
}

// Comparison form: full path, ASCII lower case, "/" as "\", without the "\\?\" prefix, ending
// with one backslash.
std::wstring comparableFolder(const std::wstring& path)
{
    std::wstring s = quelo::AsciiLower(fullPath(path));
    for (wchar_t& c : s)
        if (c == L'/') c = L'\\';
    if (s.compare(0, 4, L"\\\\?\\") == 0) s.erase(0, 4);
    while (!s.empty() && s.back() == L'\\') s.pop_back();
    s.push_back(L'\\');
    return s;
}

// The path without a "\\?\" prefix ("\\?\UNC\" becomes "\\").
std::wstring withoutLongPrefix(const std::wstring& path)
{
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + path.substr(8);
    if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
    return path;
}

// A full path as the system would use it: with the "\\?\" prefix when it is too long for the
// classic limit (its normalisation is done by then).
std::wstring forSystem(const std::wstring& full)
{
    if (full.size() < MAX_PATH) return full;
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// GetFullPathNameW's normalisation of a path without prefix; the path itself when it fails.
std::wstring normalisedFull(const std::wstring& path)
{
    DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring buf(n, L'\0');
    n = ::GetFullPathNameW(path.c_str(), n, &buf[0], nullptr);
    if (n == 0 || n >= buf.size()) return path;
    buf.resize(n);
    return buf;
}

} // namespace

std::wstring workingFolder(const std::wstring& path)
{
    std::wstring s = path;
    if (s.empty() || !isSeparator(s.back())) s.push_back(L'\\');
    if (s.size() > kMaxStringChars) {
        if (s.compare(0, 4, L"\\\\?\\") != 0) s.insert(0, L"\\\\?\\");
        DWORD n = ::GetShortPathNameW(s.c_str(), nullptr, 0);
        if (n > 0) {
            std::wstring shortForm(n, L'\0');
            n = ::GetShortPathNameW(s.c_str(), &shortForm[0], n);
            if (n > 0 && n < shortForm.size()) {
                shortForm.resize(n);
                s = shortForm;
            }
        }
    }
    return s;
}

bool foldersOverlap(const std::wstring& a, const std::wstring& b)
{
    const std::wstring ca = comparableFolder(a), cb = comparableFolder(b);
    return ca.compare(0, cb.size(), cb) == 0 || cb.compare(0, ca.size(), ca) == 0;
}

bool sameFilePath(const std::wstring& a, const std::wstring& b)
{
    return comparableFolder(a) == comparableFolder(b);
}

bool isSafeRelativePath(const std::wstring& path)
{
    if (path.empty()) return true;
    if (isSeparator(path[0])) return false;                  // rooted, UNC or device ("\\?\", "\\.\")
    if (path.find(L':') != std::wstring::npos) return false; // drive letter or alternate stream
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        const std::wstring part = path.substr(start, end - start);
        // Windows drops trailing dots and spaces of a component, so "..", "..." and ".. " all
        // climb to the parent.
        if (part.find_first_not_of(L". ") == std::wstring::npos && part.find(L"..") != std::wstring::npos) return false;
        if (!part.empty() && quelo::isReservedDeviceName(part)) return false;
        start = end + 1;
    }
    return true;
}

namespace {

// Reads only: the base tree is listed as the system shows it, so that every file a delta may
// start from is known. Nothing met here is deleted or moved; the new folder's removal on failure
// goes through the link-safe walker (deleteFolderTree).
void listInto(const std::wstring& folder, const std::wstring& keyPrefix, FolderListing& out, bool& rootOk, bool isRoot)
{
    WIN32_FIND_DATAW fd;
    quelo::ScopedFindHandle h(::FindFirstFileW((folder + L"*.*").c_str(), &fd));
    if (!h) {
        logMessage(kLogError, L"FindFirstFile failed ,error code is %d,dir is %ls", static_cast<int>(::GetLastError()),
                   folder.c_str());
        if (isRoot) rootOk = false;
        return;
    }
    std::vector<std::pair<std::wstring, std::wstring>> subFolders; // (folder in working form, key)
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring value = keyPrefix + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            const std::wstring key = quelo::AsciiLower(value) + L"\\";
            out.folders[key] = value;
            subFolders.emplace_back(folder + name + L"\\", key);
        } else {
            out.files[quelo::AsciiLower(value)] = value;
        }
    } while (::FindNextFileW(h.get(), &fd));
    h.reset();
    for (const auto& sub : subFolders) listInto(sub.first, sub.second, out, rootOk, false);
}

} // namespace

bool listFolderTree(const std::wstring& folder, FolderListing& out)
{
    bool ok = true;
    listInto(folder, L"", out, ok, true);
    return ok;
}

bool createFolder(const std::wstring& path, bool withParents)
{
    std::wstring p = path;
    if (withParents && !p.empty() && p[0] == L'.') {
        DWORD n = ::GetCurrentDirectoryW(0, nullptr);
        std::wstring cwd(n, L'\0');
        n = ::GetCurrentDirectoryW(n, &cwd[0]);
        cwd.resize(n);
        p = cwd + L"\\" + p;
    }
    while (p.size() > 1 && isSeparator(p.back())) p.pop_back();
    if (p.empty()) return false;
    const DWORD attributes = ::GetFileAttributesW(p.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (withParents) {
        size_t cut = p.find_last_of(L"\\/");
        if (cut != std::wstring::npos && cut > 0) {
            const std::wstring parent = p.substr(0, cut);
            // Stop at roots such as "C:", "\\?\C:" or "\\server\share".
            const bool root = parent.back() == L':' || parent == L"\\\\?" || parent == L"\\\\.";
            if (!root && !quelo::folderExists(parent) && !createFolder(parent, true)) return false;
        }
    }
    if (::CreateDirectoryW(p.c_str(), nullptr)) return true;
    return ::GetLastError() == ERROR_ALREADY_EXISTS && quelo::folderExists(p);
}

uint64_t fileSizeOrZero(const std::wstring& path)
{
    quelo::ScopedHandle f(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!f || !::GetFileSizeEx(f.get(), &size) || size.QuadPart < 0) return 0;
    return static_cast<uint64_t>(size.QuadPart);
}

uint64_t freeSpaceFor(const std::wstring& folder)
{
    ULARGE_INTEGER avail{}, total{}, free{};
    if (!::GetDiskFreeSpaceExW(folder.c_str(), &avail, &total, &free)) return 0;
    return avail.QuadPart;
}

ReadResult readWholeFile(const std::wstring& path, std::vector<uint8_t>& out)
{
    out.clear();
    quelo::ScopedHandle f(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return ReadResult::OpenFailed;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(f.get(), &size) || size.QuadPart < 0) return ReadResult::ReadFailed;
    if (static_cast<uint64_t>(size.QuadPart) > SIZE_MAX / 2) return ReadResult::OutOfMemory;
    try {
        out.resize(static_cast<size_t>(size.QuadPart));
    } catch (const std::bad_alloc&) {
        return ReadResult::OutOfMemory;
    }
    size_t done = 0;
    while (done < out.size()) {
        DWORD got = 0;
        DWORD want = static_cast<DWORD>(out.size() - done > (1u << 24) ? (1u << 24) : out.size() - done);
        if (!::ReadFile(f.get(), out.data() + done, want, &got, nullptr) || got == 0) break;
        done += got;
    }
    if (done != out.size()) {
        out.clear();
        return ReadResult::ReadFailed;
    }
    return ReadResult::Ok;
}

namespace {

// Reads a file and takes its digest; false (with its message) when it cannot be read or the
// digest cannot be computed.
bool digestOfFile(const std::wstring& path, Sha1Digest& actual)
{
    std::vector<uint8_t> content;
    if (readWholeFile(path, content) != ReadResult::Ok) {
        if (!path.empty()) logMessage(kLogError, L"%ls can't be read to generate the sha1 code", path.c_str());
        return false;
    }
    return sha1(content.data(), content.size(), actual);
}

bool digestEquals(const std::wstring& path, const uint8_t* actual, const uint8_t* expected)
{
    if (std::memcmp(actual, expected, kSha1Size) == 0) return true;
    logMessage(kLogError, L"%ls Verify Failed,Expected SHA1 is %ls,Real SHA1 is %ls", path.c_str(),
               digestHex(expected).c_str(), digestHex(actual).c_str());
    return false;
}

} // namespace

bool fileDigestMatches(const std::wstring& path, const uint8_t* expected)
{
    Sha1Digest actual;
    return digestOfFile(path, actual) && digestEquals(path, actual.data(), expected);
}

namespace {

// True when the file has more than one name (a hard link). Unlike a full identity this needs no
// volume query, which costs milliseconds per file on some systems.
bool hasSeveralNames(const std::wstring& path)
{
    quelo::ScopedHandle h(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILE_STANDARD_INFO info{};
    return h && ::GetFileInformationByHandleEx(h.get(), FileStandardInfo, &info, sizeof info) && info.NumberOfLinks > 1;
}

} // namespace

bool linkedFileIdentity(const std::wstring& path, FileIdentity& out)
{
    return hasSeveralNames(path) && fileIdentity(path, out);
}

DWORD resultAttributesFrom(DWORD a)
{
    const DWORD kept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                       FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;
    const DWORD result = a == INVALID_FILE_ATTRIBUTES ? 0 : a & kept;
    return result ? result : FILE_ATTRIBUTE_NORMAL;
}

DWORD resultAttributes(const std::wstring& basePath)
{
    return resultAttributesFrom(::GetFileAttributesW(basePath.c_str()));
}

HANDLE createResultFile(const std::wstring& path, DWORD attributes, DWORD& error)
{
    // Mostly the name is new: one call. Otherwise an existing file is removed first, because
    // replacing a hidden or system file in place fails unless the new attributes repeat them.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    error = ::GetLastError();
    const DWORD a = ::GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) return INVALID_HANDLE_VALUE;
    clearProtectiveAttributes(path);
    ::DeleteFileW(path.c_str());
    h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
    if (h == INVALID_HANDLE_VALUE) error = ::GetLastError();
    return h;
}

void clearProtectiveAttributes(const std::wstring& path)
{
    DWORD a = ::GetFileAttributesW(path.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM)))
        ::SetFileAttributesW(path.c_str(), a & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM));
}

int writeResultFile(const std::wstring& path, const uint8_t* data, size_t size)
{
    clearProtectiveAttributes(path);
    FILE* f = ::_wfopen(path.c_str(), L"wb+");
    if (!f) return kPatchOpenForWriteFailed;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    return ok ? kPatchOk : kPatchWriteFailed;
}

std::wstring joinPath(const std::wstring& folder, const std::wstring& relative)
{
    return forSystem(normalisedFull(withoutLongPrefix(folder) + relative));
}

std::wstring comparablePath(const std::wstring& joinedPath)
{
    std::wstring s = withoutLongPrefix(joinedPath);
    if (s.empty()) return s;
    // The file system's case rule is wider than ASCII; the invariant upper case is its closest
    // portable form.
    std::wstring upper(s.size(), L'\0');
    const int n = ::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, s.c_str(), static_cast<int>(s.size()), &upper[0],
                                 static_cast<int>(upper.size()));
    if (n <= 0) return quelo::AsciiLower(s);
    upper.resize(static_cast<size_t>(n));
    return upper;
}

namespace {
std::atomic<bool> g_serialsByDrive{false};
}

bool fileIdentity(const std::wstring& path, FileIdentity& out)
{
    if (!quelo::pathIdentity(path, out)) return false;
    if (g_serialsByDrive) {
        const std::wstring plain = withoutLongPrefix(path);
        if (plain.size() >= 2 && plain[1] == L':') out.volume ^= static_cast<DWORD>(towupper(plain[0])) << 16;
    }
    return true;
}

namespace {

std::atomic<DWORD> g_listingFault{0};

// The first entry of an existing folder tree that is a link or the folder `base`, not entering
// links; null when there is none.
// A check, not a removal: it stops at a link rather than entering it, which is what it looks for.
const wchar_t* treeConflict(const std::wstring& folder, const FileIdentity& base, int depth)
{
    if (depth > 200) return L"is nested too deeply to be checked";
    WIN32_FIND_DATAW fd;
    quelo::ScopedFindHandle h(::FindFirstFileW(forSystem(folder + L"*").c_str(), &fd));
    if (const DWORD fault = g_listingFault.load()) {
        h.reset();
        ::SetLastError(fault);
    }
    if (!h) {
        // An empty drive root lists nothing at all; any other failure leaves the folder unchecked,
        // and a folder that may hold the base is not one to write into and empty on failure.
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES ? nullptr : L"cannot be checked";
    }
    const wchar_t* why = nullptr;
    std::vector<std::wstring> subFolders;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            why = L"holds a link";
            break;
        }
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) subFolders.push_back(folder + name + L"\\");
    } while (::FindNextFileW(h.get(), &fd));
    h.reset();
    for (size_t i = 0; !why && i < subFolders.size(); ++i) {
        FileIdentity id;
        if (fileIdentity(forSystem(subFolders[i]), id) && id.maySame(base))
            why = L"holds the base folder";
        else
            why = treeConflict(subFolders[i], base, depth + 1);
    }
    return why;
}

// A full path without the long prefix and without trailing separators (but "C:\" keeps its own).
std::wstring plainFull(const std::wstring& path)
{
    std::wstring p = normalisedFull(withoutLongPrefix(path));
    while (p.size() > 1 && isSeparator(p.back()) && p[p.size() - 2] != L':') p.pop_back();
    return p;
}

// The folder that holds `p` (a plain full path), or empty at a root: a drive's "C:\", "\\server"
// (no folder) or a path without a parent.
std::wstring parentOf(const std::wstring& p)
{
    const size_t cut = p.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut + 1 == p.size() || cut < 2) return std::wstring();
    std::wstring parent = p.substr(0, cut);
    if (parent.size() == 2 && parent[1] == L':') return parent + L'\\'; // the drive's root
    if (parent.size() > 2 && parent.compare(0, 2, L"\\\\") == 0 && parent.find(L'\\', 2) == std::wstring::npos)
        return std::wstring();
    return parent;
}

} // namespace

const wchar_t* newFolderConflict(const std::wstring& base, const std::wstring& newDir)
{
    if (foldersOverlap(base, newDir)) return L"is the base folder or overlaps it";
    FileIdentity baseId;
    if (!fileIdentity(base, baseId)) return nullptr; // the listing of the base fails later

    // The new folder and each of its parents that exists: none may be a link or the base.
    for (std::wstring p = plainFull(newDir); !p.empty(); p = parentOf(p)) {
        const std::wstring sys = forSystem(p);
        const DWORD a = ::GetFileAttributesW(sys.c_str());
        if (a == INVALID_FILE_ATTRIBUTES) continue;
        // A drive's root may show as a reparse point (a mount point): only folders below it count.
        const bool root = p.size() == 3 && p[1] == L':';
        if ((a & FILE_ATTRIBUTE_REPARSE_POINT) && !root) return L"is a link or lies under one";
        FileIdentity id;
        if (fileIdentity(sys, id) && id.maySame(baseId)) return L"is the base folder or lies inside it";
    }

    // An existing new folder is emptied on failure: it must not hold the base or a link.
    std::wstring dir = normalisedFull(withoutLongPrefix(newDir));
    if (dir.empty() || !isSeparator(dir.back())) dir.push_back(L'\\');
    if (!quelo::folderExists(forSystem(dir))) return nullptr;
    // One of the base's own parents under another name (a second drive letter for it, a link the
    // walk above did not meet) holds the base whatever its listing shows: the listing of a drive's
    // root that shows nothing passes below, and must not be all that stands between a failure and
    // the base.
    FileIdentity newId;
    if (fileIdentity(forSystem(dir), newId)) {
        for (std::wstring up = parentOf(plainFull(base)); !up.empty(); up = parentOf(up)) {
            FileIdentity id;
            if (fileIdentity(forSystem(up), id) && id.maySame(newId)) return L"holds the base folder";
        }
    }
    return treeConflict(dir, baseId, 0);
}

bool deleteFolderTree(const std::wstring& folder, DWORD& error)
{
    // Links inside are removed as links, never followed.
    const DWORD e = quelo::removeTree(folder);
    if (e != ERROR_SUCCESS) error = e;
    return e == ERROR_SUCCESS;
}

namespace testhooks {
void failNewFolderListing(DWORD error)
{
    g_listingFault = error;
}
void varyVolumeSerialsByDrive(bool on)
{
    g_serialsByDrive = on;
}
} // namespace testhooks

} // namespace diffengine

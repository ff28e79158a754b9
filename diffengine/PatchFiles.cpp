#include "diffengine/PatchFiles.h"
#include "diffengine/DiffFormat.h"
#include "diffengine/PatchLog.h"
#include "diffengine/Sha1.h"
#include "common/FolderTree.h"
#include "common/Handle.h"
#include "common/Path.h"
#include "common/TextConvert.h"
#include <cstdio>
#include <cstring>
#include <new>

namespace diffengine {

using bsdwrapper::kLogError;

namespace {

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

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

bool isDeviceName(std::wstring name)
{
    // Windows reads these as devices in any folder, whatever follows after a dot.
    size_t dot = name.find(L'.');
    if (dot != std::wstring::npos) name.resize(dot);
    while (!name.empty() && name.back() == L' ') name.pop_back();
    name = quelo::AsciiLower(name);
    if (name == L"con" || name == L"prn" || name == L"aux" || name == L"nul" || name == L"conin$" ||
        name == L"conout$")
        return true;
    if (name.size() == 4 && (name.compare(0, 3, L"com") == 0 || name.compare(0, 3, L"lpt") == 0) &&
        name[3] >= L'1' && name[3] <= L'9')
        return true;
    return false;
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
    if (isSeparator(path[0])) return false;             // rooted, UNC or device ("\\?\", "\\.\")
    if (path.find(L':') != std::wstring::npos) return false; // drive letter or alternate stream
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        const std::wstring part = path.substr(start, end - start);
        // Windows drops trailing dots and spaces of a component, so "..", "..." and ".. " all
        // climb to the parent.
        if (part.find_first_not_of(L". ") == std::wstring::npos && part.find(L"..") != std::wstring::npos)
            return false;
        if (!part.empty() && isDeviceName(part)) return false;
        start = end + 1;
    }
    return true;
}

namespace {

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
    quelo::ScopedHandle f(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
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

bool fileDigestMatches(const std::wstring& path, const uint8_t* expected)
{
    std::vector<uint8_t> content;
    if (readWholeFile(path, content) != ReadResult::Ok) {
        if (!path.empty()) logMessage(kLogError, L"%ls can't be read to generate the sha1 code", path.c_str());
        return false;
    }
    Sha1Digest actual;
    if (!sha1(content.data(), content.size(), actual)) return false;
    if (std::memcmp(actual.data(), expected, kSha1Size) != 0) {
        logMessage(kLogError, L"%ls Verify Failed,Expected SHA1 is %ls,Real SHA1 is %ls", path.c_str(),
                   digestHex(expected).c_str(), digestHex(actual).c_str());
        return false;
    }
    return true;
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

bool deleteFolderTree(const std::wstring& folder, DWORD& error)
{
    // Links inside are removed as links, never followed.
    const DWORD e = quelo::removeTree(folder);
    if (e != ERROR_SUCCESS) error = e;
    return e == ERROR_SUCCESS;
}

} // namespace diffengine

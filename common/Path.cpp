/*
 * Derives folder and key texts from paths and asks Windows about files and folders, keeping no
 * state between calls. The longest chain turns an install root into its normalized form, then ANSI
 * bytes, then an MD5 key that names a folder under the update folder. Only createFolderTree
 * changes the disk, making parents before children.
 */
#include "Path.h"
#include "Md5.h"
#include "TextConvert.h"
#include <windows.h>
#include <shlobj.h>

namespace quelo {

std::wstring normalizePath(const std::wstring& path)
{
    std::wstring out;
    out.reserve(path.size());
    for (wchar_t c : path) {
        if (c == L'/')
            c = L'\\';
        else if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
        // The test runs after "/" has been converted, so mixed separators collapse too: "C:/\Apps"
        // becomes "c:\apps".
        if (c == L'\\' && !out.empty() && out.back() == L'\\') continue;
        out.push_back(c);
    }
    size_t b = out.find_first_not_of(L'\\');
    // Empty or all-backslash text ends here; substr would throw on npos.
    if (b == std::wstring::npos) return {};
    size_t e = out.find_last_not_of(L'\\');
    return out.substr(b, e - b + 1);
}

std::wstring parentFolder(const std::wstring& folder)
{
    std::wstring s = folder;
    if (!s.empty() && s.back() == L'\\') s.pop_back();
    // The colon counts as a separator, so "D:\" is cut to "D:" and yields "D:".
    size_t pos = s.find_last_of(L"\\:");
    if (pos == std::wstring::npos) return {};
    return s.substr(0, pos + 1);
}

std::wstring appDataFolder()
{
    wchar_t buf[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf))) return {};
    std::wstring s = buf;
    while (!s.empty() && s.back() == L'\\') s.pop_back();
    return s;
}

std::wstring updateFolder()
{
    return appDataFolder() + L"\\vornel\\quelo4.0\\update\\";
}

std::wstring installKey(const std::wstring& installRoot)
{
    return Md5Hex(WideToAnsi(normalizePath(installRoot)));
}

std::wstring updateDataFolder(const std::wstring& installRoot)
{
    return updateFolder() + installKey(installRoot) + L"\\";
}

std::wstring folderOf(const std::wstring& filePath)
{
    size_t pos = filePath.find_last_of(L"\\/");
    if (pos == std::wstring::npos) return {};
    return filePath.substr(0, pos + 1);
}

std::wstring withTrailingBackslash(std::wstring path)
{
    if (!path.empty() && path.back() != L'\\') path.push_back(L'\\');
    return path;
}

std::wstring modulePath()
{
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, &buf[0], static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        // A full buffer means the path was cut off, so only a smaller count is accepted; otherwise
        // the size doubles, 260 to 520 and so on.
        if (n < buf.size()) {
            buf.resize(n);
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

bool folderExists(const std::wstring& path)
{
    DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool fileExists(const std::wstring& path)
{
    DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

bool isPathSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// True for the part of a path that cannot be created: empty, a drive ("C:", "\\?\C:"), the
// "\\?" and "\\." prefixes, or a server name ("\\server", "\\?\UNC\server").
bool isUncreatableRoot(const std::wstring& p)
{
    if (p.empty() || p.back() == L':' || p == L"\\\\?" || p == L"\\\\." || p == L"\\\\?\\UNC") return true;
    if (p.size() < 2 || !isPathSeparator(p[0]) || !isPathSeparator(p[1])) return false;
    // The search starts where the server name does: "\\server" has no later separator and is a
    // root, while "\\server\share" has one and is not.
    const size_t server = p.compare(0, 8, L"\\\\?\\UNC\\") == 0 ? 8 : 2;
    return p.find_first_of(L"\\/", server) == std::wstring::npos;
}

} // namespace

bool createFolderTree(const std::wstring& folder)
{
    // The separator after a drive colon is kept, because "C:" alone means the current folder of
    // that drive.
    std::wstring f = folder;
    while (f.size() > 1 && isPathSeparator(f.back()) && f[f.size() - 2] != L':') f.pop_back();
    if (f.empty()) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (folderExists(f)) return true;
    // Recursion climbs until a folder exists or a root is met: "C:\a\b" tries "C:\a", whose parent
    // "C:" stops it.
    const size_t cut = f.find_last_of(L"\\/");
    if (cut != std::wstring::npos && cut > 0) {
        const std::wstring parent = f.substr(0, cut);
        if (!isUncreatableRoot(parent) && !createFolderTree(parent)) return false;
    }
    if (::CreateDirectoryW(f.c_str(), nullptr)) return true;
    // Saved first, since folderExists can overwrite the thread's last error.
    const DWORD error = ::GetLastError();
    if (folderExists(f)) return true; // made by another process meanwhile
    ::SetLastError(error);
    return false;
}

} // namespace quelo

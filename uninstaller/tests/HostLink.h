// Symbolic links made from the host side: under Wine a link inside a drive shows to Win32 as
// a folder (or file) with the reparse-point attribute, like a junction on Windows, but Win32
// cannot make one. Wine starts host programs, so the test runs the host's ln.
#pragma once
#include "common/FileIdentity.h"
#include "common/Handle.h"
#include <windows.h>
#include <string>

namespace quelo::test {

// The host path of a Windows path; empty when not running under Wine.
inline std::string hostPath(const std::wstring& windowsPath)
{
    using Fn = char*(__cdecl*)(const wchar_t*);
    auto fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!fn) return {};
    char* p = fn(windowsPath.c_str());
    if (!p) return {};
    std::string out = p;
    ::HeapFree(::GetProcessHeap(), 0, p);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Makes `link` a symbolic link to `target` (both Windows paths, no trailing backslash). A link
// to a folder then carries the reparse-point attribute; Wine shows a link to a file as a file.
// Runs the host's "ln -sn" and waits until `watched` shows.
inline bool hostLn(const std::string& t, const std::string& l, const std::wstring& watched)
{
    std::wstring cmd =
        L"ln -sn \"" + std::wstring(t.begin(), t.end()) + L"\" \"" + std::wstring(l.begin(), l.end()) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    if (!::CreateProcessW(L"Z:\\bin\\ln", &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                          ScopedProcessInfo().receive()))
        return false;
    // The handle Wine gives for a host program does not wait for it: poll for the link.
    for (int i = 0; i < 500; ++i) {
        const DWORD a = ::GetFileAttributesW(watched.c_str());
        if (a != INVALID_FILE_ATTRIBUTES) return true;
        ::Sleep(10);
    }
    return false;
}

inline bool makeHostLink(const std::wstring& target, const std::wstring& link)
{
    const std::string t = hostPath(target), l = hostPath(link);
    if (t.empty() || l.empty()) return false;
    return hostLn(t, l, link);
}

// Removes a host-side link by its host path (never its target) and waits until `watched` is gone.
inline void removeHostLink(const std::string& hostLink, const std::wstring& watched)
{
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    std::wstring cmd = L"rm -f \"" + std::wstring(hostLink.begin(), hostLink.end()) + L"\"";
    if (!::CreateProcessW(L"Z:\\bin\\rm", &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                          ScopedProcessInfo().receive()))
        return;
    for (int i = 0; i < 500 && ::GetFileAttributesW(watched.c_str()) != INVALID_FILE_ATTRIBUTES; ++i) ::Sleep(10);
}

// A host link that goes with the object, as a link: a folder walk never meets it afterwards.
struct ScopedHostLink {
    std::wstring link;
    std::string host;
    ScopedHostLink() = default;
    ScopedHostLink(const ScopedHostLink&) = delete;
    ScopedHostLink& operator=(const ScopedHostLink&) = delete;
    bool make(const std::wstring& target, const std::wstring& at)
    {
        link = at;
        host = hostPath(at);
        return makeHostLink(target, at);
    }
    ~ScopedHostLink()
    {
        if (!host.empty()) removeHostLink(host, link);
    }
};

// A drive letter of the prefix mapped to a folder, as a second drive naming it; the mapping
// goes with the object.
struct MappedDrive {
    std::wstring root; // "Q:\"
    std::string hostLink;
    MappedDrive() = default;
    MappedDrive(const MappedDrive&) = delete;
    MappedDrive& operator=(const MappedDrive&) = delete;
    ~MappedDrive()
    {
        if (!hostLink.empty()) removeHostLink(hostLink, root);
    }
};

// Maps a free drive letter (P: to Y:) to `folder`; the drive is ours only once it shows the
// folder itself (another test process may take the same letter at the same moment).
inline bool mapDrive(const std::wstring& folder, MappedDrive& out)
{
    const std::string target = hostPath(folder);
    std::string devices = hostPath(L"C:\\"); // ".../dosdevices/c:"
    if (target.empty() || devices.size() < 3) return false;
    devices.resize(devices.size() - 2);
    const DWORD used = ::GetLogicalDrives();
    for (wchar_t letter = L'P'; letter <= L'Y'; ++letter) {
        if (used & (1u << (letter - L'A'))) continue;
        const std::wstring root = std::wstring(1, letter) + L":\\";
        if (::GetFileAttributesW(root.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
        const std::string link = devices + static_cast<char>(letter - L'A' + 'a') + ":";
        FileIdentity want, got;
        if (!hostLn(target, link, root) || !pathIdentity(folder, want) || !pathIdentity(root, got) ||
            !want.maySame(got))
            continue;
        out.root = root;
        out.hostLink = link;
        return true;
    }
    return false;
}

} // namespace quelo::test

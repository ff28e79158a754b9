// Symbolic links made from the host side: under Wine a link inside a drive shows to Win32 as
// a folder (or file) with the reparse-point attribute, like a junction on Windows, but Win32
// cannot make one. Wine starts host programs, so the test runs the host's ln.
#pragma once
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
    return out;
}

// Makes `link` a symbolic link to `target` (both Windows paths, no trailing backslash). A link
// to a folder then carries the reparse-point attribute; Wine shows a link to a file as a file.
inline bool makeHostLink(const std::wstring& target, const std::wstring& link)
{
    const std::string t = hostPath(target), l = hostPath(link);
    if (t.empty() || l.empty()) return false;
    std::wstring cmd =
        L"ln -s \"" + std::wstring(t.begin(), t.end()) + L"\" \"" + std::wstring(l.begin(), l.end()) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(L"Z:\\bin\\ln", &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
    // The handle Wine gives for a host program does not wait for it: poll for the link.
    for (int i = 0; i < 500; ++i) {
        const DWORD a = ::GetFileAttributesW(link.c_str());
        if (a != INVALID_FILE_ATTRIBUTES) return true;
        ::Sleep(10);
    }
    return false;
}

} // namespace quelo::test

// The registry entries and shortcuts an installation of the client leaves for its user, made
// and looked at by the uninstaller's tests.
#pragma once
#include "common/Handle.h"
#include <windows.h>
#include <shlobj.h>
#include <string>
#include <vector>
#include "PutFile.h"
#include "testsupport/TestSupport.h"

namespace quelo::test {

// Creates the folder if it is missing. The result ends in a backslash, so callers append names
// directly; a failed lookup gives an empty string.
inline std::wstring shellFolderOf(int csidl)
{
    wchar_t buf[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, buf))) return {};
    return std::wstring(buf) + L"\\";
}

// All three paths are relative to HKEY_CURRENT_USER, the root the functions below use, so only the
// current user's entries are touched.
constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kProductKey = L"Software\\vornel\\quelo";
constexpr const wchar_t* kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quelo5";

inline bool setString(const wchar_t* keyName, const wchar_t* value, const std::wstring& data)
{
    quelo::ScopedRegKey key;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, keyName, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.receive(), nullptr))
        return false;
    LONG r = ::RegSetValueExW(key.get(), value, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                              static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    return r == ERROR_SUCCESS;
}

inline bool keyExists(const wchar_t* keyName)
{
    quelo::ScopedRegKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, keyName, 0, KEY_READ, key.receive())) return false;
    return true;
}

inline bool valueExists(const wchar_t* keyName, const wchar_t* value)
{
    quelo::ScopedRegKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, keyName, 0, KEY_READ, key.receive())) return false;
    const bool found = ::RegQueryValueExW(key.get(), value, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    return found;
}

// RegDeleteKeyW does not remove a key that still has subkeys, so the tree below it goes first.
// Results are ignored, which makes a missing key no problem.
inline void deleteKeyTree(const wchar_t* keyName)
{
    ::RegDeleteTreeW(HKEY_CURRENT_USER, keyName);
    ::RegDeleteKeyW(HKEY_CURRENT_USER, keyName);
}

// The client's shortcuts: desktop, the Start menu's "Vornel" folder and the Start menu.
inline std::vector<std::wstring> clientShortcuts()
{
    const std::wstring desktop = shellFolderOf(CSIDL_DESKTOPDIRECTORY);
    const std::wstring vornel = shellFolderOf(CSIDL_PROGRAMS) + L"Vornel\\";
    const std::wstring start = shellFolderOf(CSIDL_STARTMENU);
    // Making, removing and checking all use this one list, so a shortcut added here is covered by
    // all three.
    return {desktop + L"Quelo语音.lnk",    desktop + L"Quelo語音.lnk", desktop + L"Quelo游戏大厅.lnk",
            desktop + L"Pindo游戏.lnk",    vornel + L"Quelo语音.lnk",  vornel + L"Quelo語音.lnk",
            vornel + L"卸载Quelo语音.lnk", start + L"Quelo语音.lnk",   start + L"Quelo語音.lnk"};
}

// Lays down what an installation leaves for the user. With `otherInVornel` the Start menu's
// "Vornel" folder also holds a shortcut of another product.
inline bool makeUserEntries(bool otherInVornel)
{
    // OtherProduct stands for another program's entry in the shared Run key, so tests can tell
    // removing one value from removing too much. The chain stops at the first failure and the
    // function then returns false.
    bool ok = setString(kRunKey, L"Quelo", L"\"C:\\Quelo\\Quelo.exe\" -autorun") &&
              setString(kRunKey, L"OtherProduct", L"other.exe") && setString(kProductKey, L"Path", L"C:\\Quelo") &&
              setString(kUninstallKey, L"DisplayName", L"Quelo5");
    for (const auto& s : clientShortcuts()) ok = ok && putFile(s, std::string("lnk"));
    if (otherInVornel) ok = ok && putFile(shellFolderOf(CSIDL_PROGRAMS) + L"Vornel\\Other.lnk", std::string("lnk"));
    return ok;
}

inline void removeUserEntries()
{
    {
        quelo::ScopedRegKey run;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_ALL_ACCESS, run.receive()) == ERROR_SUCCESS) {
            ::RegDeleteValueW(run.get(), L"Quelo");
            ::RegDeleteValueW(run.get(), L"OtherProduct");
        }
    }
    deleteKeyTree(kProductKey);
    deleteKeyTree(kUninstallKey);
    for (const auto& s : clientShortcuts()) ::DeleteFileW(s.c_str());
    ::DeleteFileW((shellFolderOf(CSIDL_PROGRAMS) + L"Vornel\\Other.lnk").c_str());
    ::RemoveDirectoryW((shellFolderOf(CSIDL_PROGRAMS) + L"Vornel").c_str());
}

// True when every entry that makeUserEntries laid down is still there.
inline bool userEntriesIntact()
{
    // This looks at presence and not at contents: for the two keys it is enough that they open.
    // OtherProduct and Other.lnk do not enter into the answer.
    bool ok = valueExists(kRunKey, L"Quelo") && keyExists(kProductKey) && keyExists(kUninstallKey);
    for (const auto& s : clientShortcuts()) ok = ok && exists(s);
    return ok;
}

} // namespace quelo::test

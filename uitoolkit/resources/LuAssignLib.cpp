/*
 * Keeps a table from assign names to path prefixes and rewrites resource paths with it. The
 * constructor fills the table from the running program's folder, later calls add or replace
 * entries, and resolving swaps the text before the first colon for its value until that text is no
 * longer a known name. Slashes are normalised at the end, so stored values may contain
 * backslashes.
 */
#include "uitoolkit/resources/LuAssignLib.h"

#include <windows.h>

namespace {

// Expansions that keep producing assign paths (an assign naming itself, or two naming each
// other) would never end; real chains are two or three steps long.
constexpr int kMaxExpansions = 32;

std::wstring programFolder()
{
    wchar_t buf[MAX_PATH * 2];
    const DWORD n = ::GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
    // A return of 0 (failure) or of the full buffer size (truncated path) gives an empty path, so
    // the folder is empty rather than cut off.
    std::wstring path(buf, n < std::size(buf) ? n : 0);
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool startsWithNoCase(const std::wstring& s, const wchar_t* prefix)
{
    const size_t n = wcslen(prefix);
    return s.size() >= n &&
           ::CompareStringOrdinal(s.c_str(), static_cast<int>(n), prefix, static_cast<int>(n), TRUE) == CSTR_EQUAL;
}

bool endsWith(const std::wstring& s, const wchar_t* tail)
{
    const size_t n = wcslen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

} // namespace

std::map<std::wstring, std::wstring> LuAssignLib::defaultsFor(const std::wstring& folder)
{
    std::wstring slashed = folder;
    for (auto& c : slashed) {
        if (c == L'\\') c = L'/';
    }
    while (!slashed.empty() && slashed.back() == L'/') slashed.pop_back();
    std::wstring home = slashed;
    const size_t cut = slashed.find_last_of(L'/');
    const std::wstring leaf = cut == std::wstring::npos ? slashed : slashed.substr(cut + 1);
    // Build output folders (Win32, Debug, Release...) sit below the program's real home.
    if (cut != std::wstring::npos &&
        (startsWithNoCase(leaf, L"Win32") || startsWithNoCase(leaf, L"Debug") || startsWithNoCase(leaf, L"Relea"))) {
        home = slashed.substr(0, cut);
    }
    std::map<std::wstring, std::wstring> m;
    m[L"home"] = L"file:///" + home;
    m[L"bin"] = L"file:///" + folder;
    m[L"root"] = m[L"bin"];
    m[L"lugui"] = L"dll:///theme/gui";
    return m;
}

LuAssignLib::LuAssignLib() : assigns_(defaultsFor(programFolder()))
{}

LuAssignLib& LuAssignLib::instance()
{
    static LuAssignLib lib;
    return lib;
}

void LuAssignLib::addAssign(const std::wstring& name, const std::wstring& value)
{
    assigns_[name] = value;
}

bool LuAssignLib::hasAssign(const std::wstring& name) const
{
    return assigns_.count(name) != 0;
}

std::wstring LuAssignLib::resolve(const std::wstring& path) const
{
    std::wstring out = path;
    for (int i = 0; i < kMaxExpansions; ++i) {
        const size_t colon = out.find(L':');
        // Position 0 has no name; position 1 is a drive letter ("C:\...").
        if (colon == std::wstring::npos || colon < 2) break;
        auto it = assigns_.find(out.substr(0, colon));
        if (it == assigns_.end()) break;
        std::wstring value = it->second;
        if (!endsWith(value, L":") && !endsWith(value, L":/")) value += L'/';
        out = value + out.substr(colon + 1);
    }
    for (auto& c : out) {
        if (c == L'\\') c = L'/';
    }
    while (!out.empty() && out.back() == L'/') out.pop_back();
    return out;
}

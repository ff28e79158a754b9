#include "StandinFiles.h"
#include "common/Handle.h"
#include "common/WholeFile.h"
#include <vector>

namespace quelo::standin {

// Finds the module that contains the address, so a DLL passing one of its own functions gets its
// own path and not the program's.
std::wstring modulePathOf(const void* address)
{
    // Stays null if the lookup fails, and GetModuleFileNameW then answers with the program's path.
    // The reference count is left unchanged, so there is nothing to release.
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCWSTR>(address), &module);
    std::vector<wchar_t> buf(32768);
    DWORD n = ::GetModuleFileNameW(module, buf.data(), static_cast<DWORD>(buf.size()));
    return std::wstring(buf.data(), n);
}

std::wstring programPath()
{
    std::vector<wchar_t> buf(32768);
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    return std::wstring(buf.data(), n);
}

std::wstring folderPart(const std::wstring& path)
{
    size_t pos = path.find_last_of(L"\\/");
    // Keeps the separator, so a file name can be appended directly: "C:\a\b.exe" gives "C:\a\". A
    // bare name gives an empty string.
    return pos == std::wstring::npos ? std::wstring() : path.substr(0, pos + 1);
}

std::wstring baseName(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    // The folder is cut off before the dot is sought, so "C:\v5.1\tool" gives "tool" and not
    // "C:\v5".
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

std::wstring toWide(const std::string& text, UINT codePage)
{
    if (text.empty()) return {};
    int n = ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // A failed conversion returns 0 and so ends as an empty string.
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

std::string toUtf8(const std::wstring& text)
{
    if (text.empty()) return {};
    int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

// A file that can't be read gives an empty map and sets exists to false. When a key occurs twice,
// the later line wins.
std::map<std::wstring, std::wstring> readKeyValues(const std::wstring& path, bool* exists)
{
    std::map<std::wstring, std::wstring> out;
    if (exists) *exists = false;
    std::string bytes;
    if (readWholeFile(path, bytes) != ERROR_SUCCESS) return out;
    if (exists) *exists = true;
    // Drops a UTF-8 byte order mark, which would otherwise become part of the first key.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    std::wstring text = toWide(bytes, CP_UTF8);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L'\n', start);
        // The last line counts even without a line feed. Setting end to the text size also makes
        // start pass it, which ends the loop.
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        size_t eq = line.find(L'=');
        if (eq != std::wstring::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
        start = end + 1;
    }
    return out;
}

void resetRecord(const std::wstring& path)
{
    // Created empty, or emptied.
    const quelo::ScopedHandle h(::CreateFileW(path.c_str(), GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

void appendRecord(const std::wstring& path, const std::wstring& key, const std::wstring& value)
{
    const std::string line = toUtf8(key + L"=" + value + L"\n");
    // Several processes may append to one record: retry briefly while another one holds it.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const quelo::ScopedHandle h(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (h) {
            DWORD written = 0;
            ::WriteFile(h.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
            return;
        }
        ::Sleep(5);
    }
}

std::wstring currentFolder()
{
    std::vector<wchar_t> buf(32768);
    DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    return std::wstring(buf.data(), n);
}

std::wstring dllDirectory()
{
    std::vector<wchar_t> buf(32768);
    DWORD n = ::GetDllDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    return std::wstring(buf.data(), n);
}

std::wstring environmentValue(const wchar_t* name, bool* set)
{
    std::vector<wchar_t> buf(32768);
    ::SetLastError(0);
    // The call returns 0 both for an unset variable and for one set to an empty value. Only the
    // last error tells them apart, which is why it is cleared beforehand.
    DWORD n = ::GetEnvironmentVariableW(name, buf.data(), static_cast<DWORD>(buf.size()));
    *set = n > 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    return std::wstring(buf.data(), n);
}

} // namespace quelo::standin

// Small file helpers shared by the stand-in client modules and programs: the folder a module
// lies in, "key=value" control files and appended record lines (UTF-8, one line per write so
// that a test polling the file never sees half a line).
#pragma once
#include <windows.h>
#include <map>
#include <string>

namespace quelo::standin {

// Full path of the module (DLL or program) that holds `address`.
std::wstring modulePathOf(const void* address);
// Full path of the running program.
std::wstring programPath();
// The folder part of a file path, with its trailing backslash.
std::wstring folderPart(const std::wstring& path);
// The file name without its last extension ("C:\a\quelorun.exe" gives "quelorun").
std::wstring baseName(const std::wstring& path);

// Reads a UTF-8 file of "key=value" lines (a byte order mark, CR and blank lines are
// tolerated; lines without "=" are ignored). Missing file: empty map, `exists` false.
std::map<std::wstring, std::wstring> readKeyValues(const std::wstring& path, bool* exists = nullptr);

// Empties (or creates) the record file.
void resetRecord(const std::wstring& path);
// Appends "key=value\n" as UTF-8.
void appendRecord(const std::wstring& path, const std::wstring& key, const std::wstring& value);

std::wstring toWide(const std::string& text, UINT codePage);
std::string toUtf8(const std::wstring& text);

// The current folder, the library search folder set with SetDllDirectory (empty when none)
// and an environment variable (`set` false when it is absent).
std::wstring currentFolder();
std::wstring dllDirectory();
std::wstring environmentValue(const wchar_t* name, bool* set);

} // namespace quelo::standin

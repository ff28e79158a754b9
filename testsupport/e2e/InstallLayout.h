// An installed client of stand-in modules and the real launcher and updater, and a next
// version of it, as the end-to-end tests and the demo lay them out.
#pragma once
#include <string>
#include <vector>

namespace quelo::test::e2e {

constexpr const wchar_t* kOldDir = L"4.0";
constexpr const wchar_t* kOldUniqueVersion = L"04000100";
constexpr const wchar_t* kNewDir = L"5.1";
constexpr const wchar_t* kNewVerNo = L"5.1.0.0";
constexpr const wchar_t* kNewUniqueVersion = L"05010000";

// Lays out root (with a trailing backslash) as an installation of version 4.0: the version
// folder with the stand-in product modules and programs, the real "Quelo.exe" (the product
// launcher), "quelolauncher.exe" and an "Uninstall.exe" stand-in in the root, and
// "Launcher.xml" naming 4.0 as current. `bin` is the folder of the built programs.
bool layOutInstalledVersion(const std::wstring& bin, const std::wstring& root);

// Writes version 5.1 into `folder` (a release's input, outside any installation): the same
// programs, the product module answering 05010000, a changed and a new data file.
bool layOutNextVersion(const std::wstring& bin, const std::wstring& folder);

// Waits up to waitMs for every process whose program lies below `folder` to end, then ends
// those left (the product an install run started, an updater it restarted). Returns how many
// had to be ended.
int endProcessesUnder(const std::wstring& folder, unsigned long waitMs);

// The processes (other than this one) whose program lies below `folder`.
std::vector<unsigned long> processesUnder(const std::wstring& folder);

} // namespace quelo::test::e2e

// The install's own file and folder names.
#pragma once

namespace quelo {

constexpr const wchar_t* kLauncherXml = L"Launcher.xml";
constexpr const wchar_t* kQueloExe = L"Quelo.exe";
constexpr const wchar_t* kQuelolauncherExe = L"quelolauncher.exe";
constexpr const wchar_t* kDownloadFolder = L"updatefiles";
constexpr const wchar_t* kDownloadStateFile = L"dlstate.xml";

} // namespace quelo

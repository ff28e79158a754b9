// The installation's own file and folder names. The updater, the product launcher and the
// uninstaller must agree on them, so they are spelled here only.
#pragma once

namespace quelo {

// The launcher configuration in the installation root.
constexpr const wchar_t* kLauncherXml = L"Launcher.xml";
// The product launcher as installed in the installation root.
constexpr const wchar_t* kQueloExe = L"Quelo.exe";
// The product's main-frame module, in each version folder.
constexpr const wchar_t* kMainFrameModule = L"quelomainframe.dll";
// The updater's program file, in each version folder.
constexpr const wchar_t* kQuelolauncherExe = L"quelolauncher.exe";
// The download folder in the per-installation data folder.
constexpr const wchar_t* kDownloadFolder = L"updatefiles";
// The download state file inside the download folder.
constexpr const wchar_t* kDownloadStateFile = L"dlstate.xml";

} // namespace quelo

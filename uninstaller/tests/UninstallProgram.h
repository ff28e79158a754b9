// Running the built uninstaller in tests: an install root laid out like the client's, the
// program's log, and its setup folder.
#pragma once
#include "common/Path.h"
#include "common/TextConvert.h"
#include "PutFile.h"
#include "testsupport/TestSupport.h"
#include "testsupport/standin/StandinClient.h"
#include <string>

namespace quelo::test {

inline std::wstring uninstallLogPath()
{
    return appDataFolder() + L"\\vornel\\setup\\unistV2.log";
}
inline std::wstring setupFolderPath()
{
    return appDataFolder() + L"\\vornel\\quelo4.0\\setup\\";
}

// The log's text from a point on (a character offset taken with logMark()).
inline size_t logMark()
{
    return readUtf16File(uninstallLogPath()).size();
}
inline std::wstring logSince(size_t mark)
{
    const std::wstring all = readUtf16File(uninstallLogPath());
    return mark <= all.size() ? all.substr(mark) : all;
}

// An install root: the uninstaller as "UnInstall.exe", the launcher "Quelo.exe", its
// configuration, the version folder with the two helpers (recording into `records`) and data.
inline bool makeInstallRoot(const std::wstring& root, const std::wstring& records)
{
    return copyFileTo(binPath(L"Uninstall.exe"), root + L"UnInstall.exe") &&
           standin::installProduct(root + L"Quelo.exe") &&
           putFile(root + L"Launcher.xml", std::string("<Launcher/>")) &&
           standin::installUninstallHelpers(root, records) &&
           putFile(root + L"5.10.0.2\\res\\skin\\a.png", std::string("a")) &&
           putFile(root + L"5.10.0.2\\quelomainframe.dll", std::string("MZ"));
}

inline std::wstring withoutTrailingBackslash(std::wstring s)
{
    if (!s.empty() && s.back() == L'\\') s.pop_back();
    return s;
}

} // namespace quelo::test

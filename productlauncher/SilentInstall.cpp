#include "SilentInstall.h"
#include "common/InstallNames.h"
#include "common/DecimalText.h"
#include "common/ProcessFind.h"
#include "common/Path.h"
#include "common/TextConvert.h"
#include "xml/XML.h"
#include <windows.h>
#include <cwchar>

namespace quelo::launcher {

std::wstring downloadStatePath(const std::wstring& root)
{
    createFolderTree(updateFolder());
    return updateDataFolder(root) + L"\\" + kDownloadFolder + L"\\" + kDownloadStateFile;
}

bool silentDownloadComplete(const std::wstring& stateFile)
{
    if (!fileExists(stateFile)) return false;
    XML xml;
    if (!xml.LoadFile(stateFile) || !xml.FindElement(L"version")) return false;
    const std::wstring silenceText = xml.GetAttribute(L"Silence");
    const long silence = silenceText.empty() ? 0 : leadingDecimal(silenceText);
    if (!xml.FindChildElement(L"state")) return false;
    const std::wstring flag = xml.GetChildAttribute(L"flag");
    const bool complete = !flag.empty() && EqualsNoCaseAscii(flag, L"ok");
    return complete && (silence == 1 || silence == 2);
}

bool otherProductProcessRunning(const std::wstring& root)
{
    return findProcessByProgram(root + kQueloExe, ::GetCurrentProcessId()) != 0;
}

} // namespace quelo::launcher

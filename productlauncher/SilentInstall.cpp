/*
 * Answers what the launcher asks before it hands over: whether a finished silent download is
 * recorded, and whether the product already runs from this root. The state file is read as XML,
 * and a missing file, element or attribute leads to false. Processes are compared by file name
 * first and by full path second, so a product running from another folder does not count.
 */
#include "SilentInstall.h"
#include "common/InstallNames.h"
#include "common/DecimalText.h"
#include "common/Handle.h"
#include "common/Path.h"
#include "common/TextConvert.h"
#include "xml/XML.h"
#include <windows.h>
#include <tlhelp32.h>
#include <cwchar>

namespace quelo::launcher {
namespace {

// The program file of a process; empty when it cannot be asked.
std::wstring programFileOf(DWORD pid)
{
    ScopedHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (process) {
        wchar_t buf[MAX_PATH * 4];
        DWORD size = static_cast<DWORD>(sizeof buf / sizeof buf[0]);
        if (::QueryFullProcessImageNameW(process.get(), 0, buf, &size)) return std::wstring(buf, size);
    }
    // Second way to the same path when the query above failed: the first module listed for a
    // process is its executable.
    ScopedHandle modules(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid));
    if (!modules) return {};
    MODULEENTRY32W me{};
    me.dwSize = sizeof me;
    return ::Module32FirstW(modules.get(), &me) ? std::wstring(me.szExePath) : std::wstring();
}

} // namespace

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
    // Without a Silence attribute the value is 0, which the final check rejects.
    const long silence = silenceText.empty() ? 0 : leadingDecimal(silenceText);
    if (!xml.FindChildElement(L"state")) return false;
    const std::wstring flag = xml.GetChildAttribute(L"flag");
    const bool complete = !flag.empty() && EqualsNoCaseAscii(flag, L"ok");
    return complete && (silence == 1 || silence == 2);
}

bool otherProductProcessRunning(const std::wstring& root)
{
    // No separator is added, so root must already end with a backslash.
    const std::wstring product = root + kQueloExe;
    const DWORD self = ::GetCurrentProcessId();
    ScopedHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return false;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &pe); more; more = ::Process32NextW(snapshot.get(), &pe)) {
        // The launcher itself runs as "Quelo.exe" from this root; without the pid check it would
        // find itself and put off every hand-over.
        if (pe.th32ProcessID == self || !EqualsNoCaseAscii(pe.szExeFile, kQueloExe)) continue;
        if (EqualsNoCaseAscii(programFileOf(pe.th32ProcessID), product)) return true;
    }
    return false;
}

} // namespace quelo::launcher

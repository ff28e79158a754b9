// The hand-over of a complete download to an install run: the product is closed, this
// program is copied into a fresh start folder below the data folder and started from there
// with the install syntax, elevated where the system needs it. Also the restart of the
// updater for a forced update with full packages.
#include "CUpdateCore.h"
#include "common/Handle.h"
#include "common/Format.h"
#include "common/Path.h"
#include "updater/base/UpdateLog.h"
#include "common/FolderTree.h"
#include "updater/state/GuidText.h"
#include <shellapi.h>

namespace quelo {

namespace {

constexpr const wchar_t* kUpdaterProgram = L"quelolauncher.exe";

// The version as GetVersionExW tells it. From Windows 8.1 on, a program without a matching
// manifest is told 6.2, which is still above the 5 that needsElevation compares with. If the call
// fails, the defaults of OsVersion stay.
OsVersion systemVersion()
{
    OsVersion v;
    OSVERSIONINFOW info{};
    // GetVersionExW fails unless the structure's size is filled in beforehand.
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (::GetVersionExW(&info)) {
#pragma GCC diagnostic pop
        v.major = info.dwMajorVersion;
        v.minor = info.dwMinorVersion;
        v.servicePack = info.szCSDVersion;
    }
    return v;
}

} // namespace

OsVersion CUpdateCore::osVersion()
{
    // A function set in m_osVersion replaces the system's answer, and with it the outcome of
    // needsElevation.
    return m_osVersion ? m_osVersion() : systemVersion();
}

// Both program starts here, in PrepareInstall and LaunchUpdate, go through this method, so a
// function set in m_shell catches them both. It has to follow the rule of ShellExecuteW that a
// result above 32 means success.
INT_PTR CUpdateCore::shellStart(const std::wstring& verb, const std::wstring& file, const std::wstring& parameters)
{
    if (m_shell) return m_shell(verb, file, parameters);
    return reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, verb.c_str(), file.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL));
}

// Joins the parts with "|" and not with blanks. A manual, unforced run gives "-normalupdate|<base
// path>|<data path>|-reqid0|-serialid0|-manual". When bManual and bTimer are both set, manual
// wins.
std::wstring CUpdateCore::installParameters(bool bManual, bool bTimer, bool bFirst) const
{
    std::wstring p = FormatWide(4096, L"%s|%s|%s", m_param.bForce ? L"-forceupdate" : L"-normalupdate",
                                m_param.strBaseVersionPath.c_str(), m_param.strDataPath.c_str());
    p += FormatWide(64, L"%s%d", L"|-reqid", 0);
    p += FormatWide(64, L"%s%d", L"|-serialid", 0);
    if (bManual)
        p += L"|-manual";
    else if (bTimer)
        p += L"|-timer";
    if (bFirst) p += L"|-first";
    return p;
}

bool CUpdateCore::needsElevation(const OsVersion& os)
{
    bool privileged = os.major > 5;
    if (m_param.bForce && !privileged) {
        // Older systems: elevate only when the new version folder cannot be written as we are.
        createFolderTree(m_param.strNewVersionPath);
        const std::wstring testFile = m_param.strNewVersionPath + newGuidText();
        ::DeleteFileW(testFile.c_str());
        WriteLog(L"CUpdateCore::PrepareInstall, strTestFile=%s", testFile.c_str());
        ScopedHandle h(::CreateFileW(testFile.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        const DWORD error = ::GetLastError();
        if (!h || error == ERROR_ACCESS_DENIED || error == ERROR_ALREADY_EXISTS) {
            WriteLog(L"CUpdateCore::PrepareInstall, start launcher use runas appdata/start fail.(file:%s %ld).\n",
                     testFile.c_str(), static_cast<long>(error));
            privileged = true;
        }
        if (h) {
            h.reset();
            ::DeleteFileW(testFile.c_str());
        }
    }
    return privileged;
}

// Returns true once the shell has accepted the start of the copy, and false with the system's code
// in `error`, which may be null, when copying or starting fails. The order matters: the product is
// closed before anything is copied, and the install event is given up before the new process
// starts and needs it.
bool CUpdateCore::PrepareInstall(DWORD* error, bool bManual, bool bTimer, bool bFirst)
{
    WriteLog(L"CUpdateCore::PrepareInstall, bManual=%d, bTimer=%d, bFirst=%d", bManual ? 1 : 0, bTimer ? 1 : 0,
             bFirst ? 1 : 0);
    const std::wstring program = m_programFile.empty() ? modulePath() : m_programFile;
    if (m_closeProduct) {
        m_closeProduct(m_param.strBaseVersionPath);
        // The program's own folder can differ from the base version folder, so the product is
        // closed for both.
        m_closeProduct(folderOf(program));
    }

    // The start area keeps only the copy of this hand-over; earlier copies go.
    const std::wstring startArea =
        FormatWide(4096, L"%s\\start_temp\\%s", m_param.strDataPath.c_str(), L"\\updatefiles\\");
    // The result is not checked: an old copy that cannot be deleted does not matter, because the
    // new one gets a folder with a fresh GUID as its name.
    emptyFolder(startArea);
    const std::wstring startFolder = startArea + newGuidText();
    createFolderTree(startFolder);
    const std::wstring copy = startFolder + L"\\" + kUpdaterProgram;
    // This is also where a start folder that could not be created shows up, as that result is not
    // tested above.
    if (!::CopyFileW(program.c_str(), copy.c_str(), FALSE)) {
        if (error) *error = ::GetLastError();
        WriteLog(L"CUpdateCore::PrepareInstall, Copy bin/quelolauncher.exe to appdata directory fail(%s ->%s ).\n",
                 program.c_str(), copy.c_str());
        return false;
    }
    WriteLog(L"CUpdateCore::PrepareInstall, Copy bin/quelolauncher.exe to appdata directory.\n");

    const std::wstring parameters = installParameters(bManual, bTimer, bFirst);
    const OsVersion os = osVersion();
    WriteLog(L"CUpdateCore::PrepareInstall, OS Version = %d.%d %s\n", static_cast<int>(os.major),
             static_cast<int>(os.minor), os.servicePack.c_str());

    // The install run claims the installation itself.
    m_events.closeInstallEvent();

    // Decided before the start because it picks the verb: "runas" asks Windows for elevation,
    // "open" starts the copy with the present rights.
    const bool privileged = needsElevation(os);
    WriteLog(L"CUpdateCore::PrepareInstall, bPrivileged=%d, strAppFile=%s, strParam=%s", privileged ? 1 : 0,
             copy.c_str(), parameters.c_str());
    const INT_PTR result = shellStart(privileged ? L"runas" : L"open", copy, parameters);
    // ShellExecuteW reports errors as values up to 32. A user who declines the elevation prompt
    // ends up in the failure part below.
    if (result > 32) {
        // Gives the copy up to m_startWaitMs to signal that it is running. Without a start event
        // there is nothing to wait for, and WAIT_FAILED leads straight to the log entry.
        const DWORD wait =
            m_events.startEvent() ? ::WaitForSingleObject(m_events.startEvent(), m_startWaitMs) : WAIT_FAILED;
        if (wait != WAIT_OBJECT_0) {
            WriteLog(
                L"CUpdateCore::PrepareInstall, quelolauncher.exe run under bin wait for quelolauncher.exe run under "
                L"appdata failed:%d error:%ld\n",
                static_cast<int>(wait), static_cast<long>(::GetLastError()));
        }
        // A wait that timed out is logged but still counts as success, since the copy has already
        // been started.
        return true;
    }
    // Must be read before WriteLog, which may change the thread's last error.
    const DWORD e = ::GetLastError();
    if (error) *error = e;
    WriteLog(L"CUpdateCore::PrepareInstall, ShellExecute Failed, nResult=%d, ErrorCode=%d", static_cast<int>(result),
             static_cast<int>(e));
    return false;
}

// Starts the updater in moduleFolder with the present rights and does not wait for it. The caller
// learns nothing of a failed start, which is only logged. With both flags the parameters are
// "-forcevantalk -integrated".
void CUpdateCore::LaunchUpdate(bool force, bool integrated, const std::wstring& moduleFolder)
{
    const std::wstring program = withTrailingBackslash(moduleFolder) + kUpdaterProgram;
    std::wstring parameters;
    if (force) parameters = L"-forcevantalk";
    if (integrated) {
        if (!parameters.empty()) parameters += L" ";
        parameters += L"-integrated";
    }
    const INT_PTR result = shellStart(L"open", program, parameters);
    WriteLog(L"CUpdateCore::LaunchUpdate, strUpdateEntryFile=%s, strParam=%s, nResult=%d", program.c_str(),
             parameters.c_str(), result > 32 ? 1 : 0);
}

} // namespace quelo

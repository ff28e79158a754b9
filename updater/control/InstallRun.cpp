// The install run: the updater copy a check run started with the install syntax. It lets the
// installer build the new version folder, makes it current, moves the root programs into
// place, starts the product, reports, and cleans the download away.
#include "CUpdateCtrl.h"
#include "common/Format.h"
#include "common/Handle.h"
#include "updater/control/ProcessControl.h"
#include "updater/base/UpdateLog.h"
#include "updater/state/CleanTask.h"
#include "updater/state/ShellRename.h"
#include <shlobj.h>
#include <shobjidl.h>

namespace quelo {

namespace {

// Carries an update from a finished download to a running product. _doInstall starts the core's
// installer and waits, either on an event or in the install dialog. When the installer is done,
// ShowInstallRlt makes the new folder current and moves the root programs, and only then releases
// the silent wait. Back in _doInstall the product is started, the result reported and the download
// cleaned away. This order matters, since the product must be started from the programs that were
// just put in place.
constexpr const wchar_t* kGameShortcutName = L"Quelo\x6E38\x620F\x5927\x5385.lnk"; // "Quelo游戏大厅.lnk"
constexpr const wchar_t* kGameShortcutTarget = L"quelo://join:lobby_gameab=default/";

// The current user's own desktop folder, without a trailing backslash, or empty when Windows
// cannot supply it. A shortcut on the desktop shared by all users is not found this way.
std::wstring desktopDirectory()
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
    return path;
}

} // namespace

void CUpdateCtrl::_doInstall()
{
    WriteLog(L"CUpdateCtrl::_doInstall, Enter");
    // The check run that started us waits for this before it ends.
    SingleInstance::signalStart(installRootOf(m_cmdLine));

    const std::wstring root = withTrailingBackslash(installRootOf(m_cmdLine));
    if (!m_core.markSingleRun(root)) {
        WriteLog(L"CUpdateCtrl::DoInstall, another installer is running.\n");
        return;
    }
    _initParam();

    const int silence = m_core.GetSilence();
    m_installWithoutUI = !m_cmdLine.bManual && !m_cmdLine.bTimer && (silence == 1 || silence == 2);
    if (m_installWithoutUI) {
        WriteLog(L"CUpdateCtrl::_doInstall, install NO UI.");
        ScopedHandle event(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
        m_hInstallWait.store(event.get());
        if (m_core.StartInstall()) {
            const DWORD wait = ::WaitForSingleObject(event.get(), INFINITE);
            WriteLog(L"CUpdateCtrl::_doInstall, WaitForSingleObject, hEvent=0x%X, dwResult=%d",
                     static_cast<unsigned int>(reinterpret_cast<UINT_PTR>(event.get())), static_cast<int>(wait));
        } else {
            WriteLog(L"CUpdateCtrl::_doInstall, StartInstall return false.");
        }
        m_hInstallWait.store(nullptr);
    } else {
        WriteLog(L"CUpdateCtrl::_doInstall, install show UI.");
        if (!m_core.StartInstall()) {
            WriteLog(L"CUpdateCtrl::_doInstall, Start Install return FALSE, send report(install fail).\n");
            m_core.sendReport(0);
            return;
        }
        WriteLog(L"CUpdateCtrl::_doInstall, show install dialog.\n");
        m_ui->ShowInstallDialog();
    }
    m_core.events().closeEvents();

    bool restart = false;
    if (m_core.installOk()) {
        ProcessTaskOnFinish();
        _startQuelo();
        m_core.SetStatusCode(US_InstallOk);
        if (m_installWithoutUI) m_core.ReportRoutineTime(L"install");
        m_core.sendReport(1);
        const std::wstring desktop = m_desktopFolder.empty() ? desktopDirectory() : m_desktopFolder;
        _updateQueloGameShortcut(FormatWide(MAX_PATH * 2, L"%s\\%s", desktop.c_str(), kGameShortcutName));
    } else {
        if (m_cmdLine.bForce && !m_cmdLine.bIntegrated && m_core.GetStatusCode() == US_PatchApplyFail)
            restart = true;
        else
            _startQuelo();
        m_core.sendReport(0);
    }
    CleanTask(m_cmdLine.strDataPath).Process();
    if (restart) m_core.LaunchUpdate(true, true, szModulePath);
    WriteLog(L"CUpdateCtrl::_doInstall, Leave");
}

void CUpdateCtrl::ShowInstallRlt(bool ok, unsigned int code)
{
    if (ok) {
        const std::wstring path = m_core.GetNewVersionPath();
        if (path.empty()) {
            WriteLog(L"CUpdateCtrl::ShowInstallRlt, install OK but installed path is NULL.");
        } else if (m_utils.SwitchToInstalledVersion(path)) {
            MoveRootFiles(path);
        } else {
            // The old version stays current: its root programs stay, and the run is a failure.
            WriteLog(L"CUpdateCtrl::ShowInstallRlt, SwitchToInstalledVersion fail, strVersionPath=%s", path.c_str());
            ok = false;
            code = US_SwitchFail;
            m_core.setInstallOk(false);
            m_core.SetStatusCode(code);
        }
    }
    m_ui->OnInstallResult(ok, code);
    if (HANDLE event = m_hInstallWait.load()) ::SetEvent(event);
}

// Brings the programs that live in the root up to date, for example "C:\Quelo\4.2\Quelo4.exe" to
// "C:\Quelo\Quelo.exe", the only one that changes its name. Each is handled on its own, so a
// missing or failed one does not hold back the others.
void CUpdateCtrl::MoveRootFiles(const std::wstring& newVersionFolder)
{
    const std::wstring folder = withTrailingBackslash(newVersionFolder);
    const std::wstring root = parentFolder(folder);
    _moveFiles(folder + L"Uninstall.exe", root + L"Uninstall.exe");
    _moveFiles(folder + L"quelolauncher.exe", root + L"quelolauncher.exe");
    _moveFiles(folder + L"Quelo4.exe", root + L"Quelo.exe");
}

void CUpdateCtrl::_moveFiles(const std::wstring& source, const std::wstring& target)
{
    if (!fileExists(source)) {
        WriteLog(L"CUpdateCtrl::_moveFiles, %s is not exist.", source.c_str());
        return;
    }
    // The new file is copied beside the target and renamed over it, so that the target is
    // always a whole program, old or new, whenever the run is stopped.
    const std::wstring fresh = target + L".new";
    // FALSE lets the copy overwrite a ".new" file left by an interrupted run.
    if (!::CopyFileW(source.c_str(), fresh.c_str(), FALSE)) {
        WriteLog(L"CUpdateCtrl::_moveFiles, copy %s fail, error is %d", source.c_str(),
                 static_cast<int>(::GetLastError()));
        return;
    }
    const DWORD replace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    // Both names are in one folder, so this is a rename, not a second copy. The source is deleted
    // only after it succeeds.
    if (::MoveFileExW(fresh.c_str(), target.c_str(), replace)) {
        ::DeleteFileW(source.c_str());
        WriteLog(L"CUpdateCtrl::_moveFiles, move %s successfully.", source.c_str());
        return;
    }
    // A running program can be renamed but not replaced: move it out of the way.
    const std::wstring aside = target + L".old";
    ::DeleteFileW(aside.c_str());
    // If even the rename is refused, the fresh copy is dropped, and the target and the source stay
    // as they were.
    if (!renameFileQuietly(target, aside)) {
        WriteLog(L"CUpdateCtrl::_moveFiles, rename %s fail, error is %d", source.c_str(),
                 static_cast<int>(::GetLastError()));
        ::DeleteFileW(fresh.c_str());
        return;
    }
    if (::MoveFileExW(fresh.c_str(), target.c_str(), replace)) {
        ::DeleteFileW(source.c_str());
        WriteLog(L"CUpdateCtrl::_moveFiles, move %s successfully.", source.c_str());
    } else {
        WriteLog(L"CUpdateCtrl::_moveFiles, copy %s fail, error is %d", source.c_str(),
                 static_cast<int>(::GetLastError()));
        ::DeleteFileW(fresh.c_str());
    }
}

void CUpdateCtrl::ProcessTaskOnFinish()
{
    const std::wstring path = szModulePath + kProductProgram;
    bool result = false;
    if (!path.empty()) {
        using SetCategoryFn = int(WINAPI*)(LPCWSTR, DWORD, LPCWSTR, DWORD, DWORD, DWORD*, LPINT);
        ScopedModule ws2(::LoadLibraryW(L"Ws2_32.dll"));
        if (ws2) {
            auto fn = reinterpret_cast<SetCategoryFn>(
                reinterpret_cast<void*>(::GetProcAddress(ws2.get(), "WSCSetApplicationCategory")));
            if (fn) {
                int error = 0;
                // LSP_SYSTEM: only system layered service providers may be loaded into it.
                result =
                    fn(path.c_str(), static_cast<DWORD>(path.size()), nullptr, 0, 0x80000000u, nullptr, &error) == 0;
            }
        }
    }
    WriteLog(L"CUpdateCtrl::ProcessTaskOnFinish, CustomizeLSP, strAppFilePath=%s, bResult=%d", path.c_str(),
             result ? 1 : 0);
}

void CUpdateCtrl::_updateQueloGameShortcut(const std::wstring& shortcutPath)
{
    const DWORD attrs = ::GetFileAttributesW(shortcutPath.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY)) return;
    const ScopedComInit com(SUCCEEDED(::CoInitialize(nullptr)));
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link))) ||
        FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        if (link) link->Release();
        return;
    }
    const std::wstring version = m_cmdLine.strNewVersionPath;
    link->SetIconLocation((version + L"\\quelogame_image\\gameicon.ico").c_str(), 0);
    link->SetPath(kGameShortcutTarget);
    file->Save(shortcutPath.c_str(), TRUE);
    file->Release();
    link->Release();

    const std::wstring program = version + L"\\quelorun.exe";
    std::wstring commandLine = L"-reg";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    ScopedProcessInfo pi;
    if (!::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                          pi.receive())) {
        WriteLog(L"CUpdateCtrl::_updateQueloGameShortcut CreateProcess fail quelorun.exe, last error is %d",
                 static_cast<int>(::GetLastError()));
    }
}

} // namespace quelo

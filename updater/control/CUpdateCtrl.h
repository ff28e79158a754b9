// The updater's controller: parses the command line and decides what this run does.
#pragma once
#include <windows.h>
#include <atomic>
#include <memory>
#include <string>
#include "common/Path.h"
#include "updater/control/CUpdateUtils.h"
#include "updater/control/UpdateCommandLine.h"
#include "updater/state/CUpdateCore.h"
#include "updater/state/UpdateParam.h"
#include "updater/state/UserInterfaceMaker.h"

namespace quelo {

// The version text and build stamp of the banner line.
constexpr const wchar_t* kUpdaterVersion = L"1.0.100.6474";
constexpr const wchar_t* kUpdaterBuildDate = L"Apr 11 2013";
constexpr const wchar_t* kUpdaterBuildTime = L"17:05:43";

class CUpdateCtrl : public UpdateObserver {
public:
    CUpdateCtrl();
    // A controller whose program folder (szModulePath, and the folder the core's events M1
    // and M2 are named by) is `programFolder` instead of this program's folder.
    explicit CUpdateCtrl(const std::wstring& programFolder);
    ~CUpdateCtrl() override;
    CUpdateCtrl(const CUpdateCtrl&) = delete;
    CUpdateCtrl& operator=(const CUpdateCtrl&) = delete;

    // Parses, dispatches and returns when all the run's work is done.
    BOOL DoUpdate(HINSTANCE instance, const std::wstring& argumentText);

    const UpdateCommandLine& commandLine() const { return m_cmdLine; }
    UpdateCommandLine& commandLine() { return m_cmdLine; }
    UserInterface* ui() { return m_ui.get(); }
    CUpdateUtils& launcherConfig() { return m_utils; }

    // Tests build the controller piece by piece: the UI object (made by makeUpdateUI with an
    // instance whose icons load) and the workers.
    void attachUI(std::unique_ptr<UserInterface> ui);

    // --- Check runs ------------------------------------------------------------------------
    void _doNormalUpdate();
    // Steps 4 on of the normal update: the complete download's install permission and what
    // follows from it.
    void _doNormalUpdateSteps();
    void DoForceUpdate();
    unsigned int CheckDowloadedPackage();
    bool CheckForContinue(int uNotifyMode);
    bool PromptForUpdate(const std::wstring& message, const std::wstring& version);
    void _processForUnForced();
    bool CheckLocalScence();
    void _processForAsyncUpdate(bool bAutoDownload);
    void _waitDownload();
    void _checkInstallValid();
    void LowVersionUpdate();
    void _startQuelo();
    // The product runs from this installation: a "Quelo.exe" whose program is in szModulePath.
    bool isProductRunning() const;

    // --- Install run -----------------------------------------------------------------------
    void _doInstall();
    void MoveRootFiles(const std::wstring& newVersionFolder);
    static void _moveFiles(const std::wstring& source, const std::wstring& target);
    void ProcessTaskOnFinish();
    void _updateQueloGameShortcut(const std::wstring& shortcutPath);
    // The desktop folder the game shortcut is looked for in (tests point it elsewhere).
    void setDesktopFolder(const std::wstring& folder) { m_desktopFolder = folder; }

    // --- UpdateObserver --------------------------------------------------------------------
    void OnCheckProgress(int step, int total) override;
    void ShowCheckRlt(bool hasNew, const std::wstring& note) override;
    void OnCheckFailed(const std::wstring& detail) override;
    void OnDownloadProgress(int done, int total) override;
    void OnDownloadFinished(bool ok, unsigned int code) override;
    void OnInstallProgress(int done, int total) override;
    void ShowInstallRlt(bool ok, unsigned int code) override;
    void OnVersionNote(const std::wstring& text) override;
    CUpdateCore& core() { return m_core; }

    // The install root of an install run: the base version folder of its command line when
    // it is a first update, else that folder's parent.
    static std::wstring installRootOf(const UpdateCommandLine& cmd);

    // Fills the empty folders of the command line for the install root `moduleFolder`
    // (the running program's folder in a check run, the install root in an install run) and
    // builds the core's parameters from them:
    //   base version folder: `currentVersionFolder` (from "Launcher.xml"), or the root;
    //   data folder: the root's per-installation data folder, created when missing;
    //   new version folder: the base of new versions + the Path of the download state.
    static UpdateParam deriveUpdateParam(UpdateCommandLine& cmd, const std::wstring& moduleFolder,
                                         const std::wstring& currentVersionFolder);

    // Derives the folders and hands the parameters to the core.
    void _initParam();

private:
    // The core's observer, workers and process control.
    void attachCore();

    UpdateCommandLine m_cmdLine;
    std::unique_ptr<UserInterface> m_ui;
    std::wstring szModulePath; // folder of the running program, with a trailing backslash
    CUpdateUtils m_utils;      // the launcher configuration
    CUpdateCore m_core;
    bool bAutoDownload = false;
    // Present only while a wait on the matching worker runs; set by its notification.
    std::atomic<HANDLE> m_hDownloadWait{nullptr};
    std::atomic<HANDLE> m_hInstallWait{nullptr};
    bool m_installWithoutUI = false;
    std::wstring m_desktopFolder;
    // A normal update that is no check ends by starting the product unless it handed the
    // install over (whose run starts it): these tell whether either happened.
    bool m_productStarted = false;
    bool m_handedOver = false;
};

} // namespace quelo

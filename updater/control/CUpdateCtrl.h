// The updater's controller: parses the command line and decides what this run does.
#pragma once
#include <windows.h>
#include <memory>
#include <string>
#include "updater/control/CUpdateUtils.h"
#include "updater/control/UpdateCommandLine.h"
#include "updater/dialogs/UpdateUI.h"
#include "updater/state/CUpdateCore.h"
#include "updater/state/UpdateParam.h"

namespace quelo {

// The version text and build stamp of the banner line.
constexpr const wchar_t* kUpdaterVersion = L"1.0.100.6474";
constexpr const wchar_t* kUpdaterBuildDate = L"Apr 11 2013";
constexpr const wchar_t* kUpdaterBuildTime = L"17:05:43";

class CUpdateCtrl {
public:
    CUpdateCtrl();
    ~CUpdateCtrl();
    CUpdateCtrl(const CUpdateCtrl&) = delete;
    CUpdateCtrl& operator=(const CUpdateCtrl&) = delete;

    // Parses, dispatches and returns when all the run's work is done.
    BOOL DoUpdate(HINSTANCE instance, const std::wstring& argumentText);

    const UpdateCommandLine& commandLine() const { return m_cmdLine; }
    const std::wstring& modulePathFolder() const { return szModulePath; }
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

private:
    // Derives the folders and hands the parameters to the core.
    void _initParam();

    UpdateCommandLine m_cmdLine;
    std::unique_ptr<UpdateUI> m_ui;
    std::wstring szModulePath; // folder of the running program, with a trailing backslash
    CUpdateUtils m_utils;      // the launcher configuration
    CUpdateCore m_core;
};

} // namespace quelo

// The updater's controller: parses the command line and decides what this run does.
#pragma once
#include <windows.h>
#include <memory>
#include <string>
#include "updater/control/UpdateCommandLine.h"
#include "updater/dialogs/UpdateUI.h"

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

private:
    UpdateCommandLine m_cmdLine;
    std::unique_ptr<UpdateUI> m_ui;
    std::wstring szModulePath; // folder of the running program, with a trailing backslash
};

} // namespace quelo

// The uninstall control: chooses the run model from the command line and wires the core, the
// worker threads and the windows together.
#pragma once
#include "QueloUninstallCore.h"
#include "QueloUninstallUi.h"
#include "RunModel.h"
#include "UninstallObserver.h"
#include <memory>
#include <string>

namespace quelo {

class QueloUninstallControl : public UninstallUiCallback, public UninstallObserver {
public:
    // `commandLine` is the whole process command line (program name included).
    QueloUninstallControl(const std::wstring& commandLine, std::unique_ptr<QueloUninstallUi> ui);
    // The core goes first (its threads are stopped and joined), then the windows.
    ~QueloUninstallControl() override;

    // Runs the chosen model. The silent ones do their work here and post the quit message;
    // the others show a window and leave the rest to the message loop.
    RunModel uninstall();

    // The process's exit code when the run ends in uninstall() (the silent delete: 0 only when
    // the install folder is gone); -1 when the message loop decides.
    int exitCode() const { return exitCode_; }

    QueloUninstallCore& core() { return *core_; }
    QueloUninstallUi& ui() { return *ui_; }

    // UninstallUiCallback
    void confirmUninstall() override;
    // UninstallObserver
    void onClientRunning() override;
    void onCheckPassed() override;
    void onProgress(const std::wstring& path, int done, int total) override;
    void onFinish(CleanOutcome outcome) override;

private:
    void initPath();

    std::wstring commandLine_;
    int exitCode_ = -1;
    std::unique_ptr<QueloUninstallUi> ui_;
    std::unique_ptr<QueloUninstallCore> core_;
};

} // namespace quelo

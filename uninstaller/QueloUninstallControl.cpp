#include "QueloUninstallControl.h"
#include "CommandLineArgs.h"
#include "UninstallLog.h"

namespace quelo {

QueloUninstallControl::QueloUninstallControl(const std::wstring& commandLine, std::unique_ptr<QueloUninstallUi> ui)
    : commandLine_(commandLine), ui_(std::move(ui))
{
    core_ = std::make_unique<QueloUninstallCore>(static_cast<UninstallObserver*>(this));
    ui_->setCallback(this);
}

QueloUninstallControl::~QueloUninstallControl()
{
    // The worker threads call back into this control (and through it the core and the
    // windows) until they end: they are joined while everything they reach still stands.
    core_->stopWorkers();
    core_.reset();
    ui_.reset();
}

void QueloUninstallControl::initPath()
{
    wchar_t self[520] = {};
    ::GetModuleFileNameW(nullptr, self, 520);
    std::wstring folder = self;
    folder.erase(folder.find_last_of(L'\\') + 1);
    UninstallWriteLog(L"QueloUninstallControl::_initPath, current path is : %s", folder.c_str());
    core_->setPath(folder);
}

RunModel QueloUninstallControl::uninstall()
{
    std::wstring path;
    const RunModel model = selectRunModel(CommandLineArgs(commandLine_), &path);
    if (model == RUN_DELETE || model == RUN_SILENCE_DELETE) core_->setPath(path);
    UninstallWriteLog(L"QueloUninstallControl::uninstall, run model is %d.", static_cast<int>(model));
    switch (model) {
    case RUN_NORMAL:
        initPath();
        ui_->showPromptWindow();
        break;
    case RUN_SILENCE:
        initPath();
        // Must come before prepareUninstall, which picks the copy's switch by this flag.
        core_->setSilent(true);
        core_->prepareUninstall();
        exitCode_ = 0;
        ::PostQuitMessage(0);
        break;
    case RUN_DELETE:
        // The window is opened before the cleaner's thread starts, ahead of its first report.
        ui_->showProgressWindow();
        core_->startClean(true);
        break;
    case RUN_SILENCE_DELETE:
        core_->setSilent(true);
        // Cleans on this thread, so the outcome is ready for the next statement.
        core_->startClean(false);
        // The exit code says whether the install folder is gone.
        exitCode_ = core_->cleaner().outcome() == CleanOutcome::Removed ? 0 : 1;
        ::PostQuitMessage(exitCode_);
        break;
    }
    return model;
}

// Serves a first confirmation and a later retry alike; startCheck tells them apart.
void QueloUninstallControl::confirmUninstall()
{
    core_->startCheck(true);
}

void QueloUninstallControl::onClientRunning()
{
    ui_->showRunningPage();
}

void QueloUninstallControl::onCheckPassed()
{
    // The copy is started before the prompt is told to close: closing the last window ends
    // the program, which must not come first.
    core_->prepareUninstall();
    ui_->closePromptWindow();
}

void QueloUninstallControl::onProgress(const std::wstring& path, int done, int total)
{
    ::Sleep(1);
    ui_->postProgress(path, done, total);
}

void QueloUninstallControl::onFinish(CleanOutcome outcome)
{
    // A refused folder was left alone, and so is everything else the client laid down.
    if (outcome != CleanOutcome::Refused) {
        core_->removeRegistryEntries();
        core_->removeShortcuts();
    }
    ui_->postFinished(outcome);
}

} // namespace quelo

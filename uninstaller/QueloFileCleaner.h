// The file cleaner: removes one install folder. It first lets the installed version's
// "installstat.exe" and "quelorun.exe" unregister themselves, ends the programs that still run
// straight from the install folder, then deletes the folder's content and the folder, telling
// the observer about every file it handled. Runs on a thread of its own, or on the caller's.
#pragma once
#include "UninstallObserver.h"
#include "UninstallWorker.h"
#include <atomic>
#include <string>

namespace quelo {

class QueloFileCleaner : public UninstallWorker {
public:
    // Every progress report carries this total, whatever the number of files.
    static constexpr int kReportTotal = 200;

    // An empty path is logged and ignored.
    void setPath(const std::wstring& path);
    const std::wstring& path() const { return path_; }
    void setObserver(UninstallObserver* observer) { observer_ = observer; }

    // The whole removal.
    void execute();
    // How the last execute() ended (Refused until one has run).
    CleanOutcome outcome() const { return outcome_; }
    // Entries that could not be deleted now and were marked for deletion at the next restart.
    int markedForRestart() const { return marked_; }

    // The product number from a "ProductInfo.txt" (UTF-8 with a byte-order mark): the number
    // after the first "=" of its first line; 1 when the file is missing, the line has no "="
    // or the number is 0.
    static int readProductId(const std::wstring& productInfoFile);
    // The parameter of installstat.exe: "|5.10.0.2|<product>|u|" in double quotes.
    static std::wstring installstatParameter(int productId);

protected:
    DWORD run() override;

private:
    void reportProgress(const std::wstring& path);
    void startInstallstat();
    void startQueloRun();
    void killProcesses();
    void deleteDirectory(const std::wstring& folder);
    void deleteEntryFile(const std::wstring& path, DWORD attributes);
    void markForRestart(const std::wstring& path);

    std::wstring path_;
    UninstallObserver* observer_ = nullptr;
    CleanOutcome outcome_ = CleanOutcome::Refused;
    int marked_ = 0;
};

// The version folder whose helper programs the cleaner starts.
constexpr const wchar_t* kUninstallVersionFolder = L"5.10.0.2";

} // namespace quelo

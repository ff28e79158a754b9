/*
 * Runs the uninstall of one install folder and reports how it ended. setPath() stores the folder,
 * then run() calls execute(), which has checkInstallFolder() judge it before anything is started
 * or deleted. An accepted folder passes through a fixed order: two helper programs run from its
 * version folder, processes started from the folder are ended, the contents are deleted, and last
 * the folder itself. Whatever resists deletion is handed to the system for removal at restart. The
 * steps share path_, which they extend by plain concatenation, and marked_, the count of entries
 * left for the restart.
 */
#include "QueloFileCleaner.h"
#include "InstallFolderCheck.h"
#include "ProcessList.h"
#include "QueloUninstallCore.h"
#include "RunExeFile.h"
#include "UninstallLog.h"
#include "common/FolderTree.h"
#include "common/Handle.h"
#include "common/Path.h"
#include "common/TextConvert.h"
#include <cstdlib>

namespace quelo {
namespace {

// Files reported by this process, over all cleaners.
std::atomic<int> g_reported{0};

} // namespace

// An empty path is only logged, so a path set earlier stays in force.
void QueloFileCleaner::setPath(const std::wstring& path)
{
    if (path.empty()) {
        UninstallWriteLog(L"QueloFileCleaner::setPath, path is empty.");
        return;
    }
    UninstallWriteLog(L"QueloFileCleaner::setPath, path is %s.", path.c_str());
    path_ = path;
}

// Returns 0 even when the folder was refused or remains; the result is told through outcome_ and
// the observer's onFinish().
DWORD QueloFileCleaner::run()
{
    execute();
    return 0;
}

// The counter is shared by the whole process and execute() does not reset it, so a second cleaner
// counts on from the first. Without an observer nothing is counted. The incremented value is kept
// in a local, so each call passes on its own number.
void QueloFileCleaner::reportProgress(const std::wstring& path)
{
    if (!observer_) return;
    const int done = ++g_reported;
    observer_->onProgress(path, done, kReportTotal);
}

// Takes the number after the first "=" in the first line, and 1 when the file, the "=" or a
// nonzero number is missing. The first three bytes are skipped unchecked, the length of a UTF-8
// byte order mark: after them, "id=27" gives 27.
int QueloFileCleaner::readProductId(const std::wstring& productInfoFile)
{
    ScopedHandle f(::CreateFileW(productInfoFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return 1;
    char head[3];
    DWORD got = 0;
    if (!::ReadFile(f.get(), head, 3, &got, nullptr) || got < 3) return 1;
    std::string line;
    char c;
    // Stops at the newline, at the end of the file or at 1023 bytes, so a last line without a
    // newline still counts.
    while (line.size() < 1023 && ::ReadFile(f.get(), &c, 1, &got, nullptr) && got == 1) {
        line.push_back(c);
        if (c == '\n') break;
    }
    const std::wstring text = Utf8ToWide(line);
    const size_t eq = text.find(L'=');
    if (eq == std::wstring::npos) return 1;
    const long value = std::wcstol(text.c_str() + eq + 1, nullptr, 10);
    return value == 0 ? 1 : static_cast<int>(value);
}

// The quotes are part of the text: product 27 gives "|<version folder>|27|u|" with the quotes
// around it.
std::wstring QueloFileCleaner::installstatParameter(int productId)
{
    return std::wstring(L"\"|") + kUninstallVersionFolder + L"|" + std::to_wstring(productId) + L"|u|\"";
}

// Must come before the deletion, since both the product file and the program are looked up through
// path_. The log line is written whether or not the program started.
void QueloFileCleaner::startInstallstat()
{
    const int product = readProductId(installDataFolder(path_) + L"ProductInfo.txt");
    const std::wstring parameter = installstatParameter(product);
    const std::wstring program = path_ + kUninstallVersionFolder + L"\\installstat.exe";
    reportProgress(program);
    runExeFile(program, parameter, true);
    UninstallWriteLog(L"QueloFileCleaner::_startInstallstat, path is %s, parameter is %s", program.c_str(),
                      parameter.c_str());
}

void QueloFileCleaner::startQueloRun()
{
    const std::wstring program = path_ + kUninstallVersionFolder + L"\\quelorun.exe";
    reportProgress(program);
    runExeFile(program, L"-unreg", true);
    UninstallWriteLog(L"QueloFileCleaner::_startQueloRun, path is %s, parameter is %s", program.c_str(), L"-unreg");
}

// Compares the program's whole folder with path_, ignoring ASCII case, so a program in a subfolder
// does not match. Runs before the deletion because Windows does not delete the file of a running
// program.
void QueloFileCleaner::killProcesses()
{
    const DWORD self = ::GetCurrentProcessId();
    for (const auto& p : runningProcesses()) {
        if (p.pid == self || !EqualsNoCaseAscii(folderOf(p.program), path_)) continue;
        ScopedHandle h(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, p.pid));
        if (!h) continue;
        // A process that exits by itself within half a second is not terminated.
        if (::WaitForSingleObject(h.get(), 500) == WAIT_TIMEOUT) {
            ::TerminateProcess(h.get(), 0);
            UninstallWriteLog(L"QueloFileCleaner::_killProcesses, terminated %s (process %u).", p.program.c_str(),
                              static_cast<unsigned>(p.pid));
        }
    }
}

// A null target with this flag makes Windows delete the entry at the next restart. Only successful
// requests are counted in marked_.
void QueloFileCleaner::markForRestart(const std::wstring& path)
{
    if (::MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        ++marked_;
        UninstallWriteLog(L"%s is marked for deletion at restart", path.c_str());
    } else {
        UninstallWriteLog(L"%s cannot be marked for deletion at restart, last error is %d", path.c_str(),
                          static_cast<int>(::GetLastError()));
    }
}

void QueloFileCleaner::deleteEntryFile(const std::wstring& path, DWORD attributes)
{
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A link goes as a link; what it points at is not ours.
        const DWORD e = removeTree(path);
        if (e == ERROR_SUCCESS) {
            UninstallWriteLog(L"delete link %s success", path.c_str());
        } else {
            UninstallWriteLog(L"delete link %s fail, last error is %d", path.c_str(), static_cast<int>(e));
            markForRestart(path);
        }
        return;
    }
    if (::DeleteFileW(path.c_str())) {
        UninstallWriteLog(L"delete file %s success", path.c_str());
        return;
    }
    // Read at once, before another system call can replace it.
    DWORD e = ::GetLastError();
    // DeleteFileW refuses a read-only file, so the attribute is cleared and the deletion tried
    // once more; the error logged is then that of the second try.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
        if (::DeleteFileW(path.c_str())) {
            UninstallWriteLog(L"delete file %s success after clearing its read-only attribute", path.c_str());
            return;
        }
        e = ::GetLastError();
    }
    UninstallWriteLog(L"delete file %s fail, last error is %d", path.c_str(), static_cast<int>(e));
    markForRestart(path);
}

void QueloFileCleaner::deleteDirectory(const std::wstring& folder)
{
    if (folder.empty()) {
        UninstallWriteLog(L"QueloFileCleaner::_deleteDirectory, directory is empty.");
        return;
    }
    // Contents before their folder; links are met as entries and never entered.
    WalkOptions options;
    // RemoveDirectoryW needs an empty folder. The order also serves the restart: a file that stays
    // is marked before the folder holding it, which by then can be removed.
    options.contentsFirst = true;
    walkFolder(
        folder,
        [&](const FolderEntry& e) {
            if (e.isFolder()) {
                // A folder that is already gone counts as done and is not marked.
                if (!::RemoveDirectoryW(e.path.c_str()) && folderExists(e.path)) markForRestart(e.path);
            } else {
                deleteEntryFile(e.path, e.attributes);
                reportProgress(e.path);
            }
            // One entry that cannot be deleted does not end the walk.
            return WalkStep::Continue;
        },
        options);
}

void QueloFileCleaner::execute()
{
    UninstallWriteLog(L"QueloFileCleaner::execute begin.");
    marked_ = 0;
    // No current folder inside the install folder keeps it alive.
    const std::wstring selfFolder = folderOf(modulePath());
    if (!selfFolder.empty()) ::SetCurrentDirectoryW(selfFolder.c_str());

    if (path_.empty()) {
        UninstallWriteLog(L"Exception case.");
        return;
    }
    std::wstring resolved;
    const InstallFolderVerdict verdict = checkInstallFolder(path_, &resolved);
    if (verdict != InstallFolderVerdict::Accepted) {
        UninstallWriteLog(L"QueloFileCleaner::execute, refused to delete %s: %s.", path_.c_str(), verdictText(verdict));
        outcome_ = CleanOutcome::Refused;
        if (observer_) observer_->onFinish(outcome_);
        return;
    }
    // From here on only the folder that was checked: its resolved path.
    if (resolved != path_) {
        UninstallWriteLog(L"QueloFileCleaner::execute, %s is the folder %s.", path_.c_str(), resolved.c_str());
        // The resolved path ends in a backslash, which the concatenations below rely on:
        // "C:/Apps/Quelo" becomes "C:\Apps\Quelo\", and adding "UnInstall.exe" names a file inside
        // it.
        path_ = resolved;
    }

    reportProgress(path_ + L"UnInstall.exe");
    startInstallstat();
    startQueloRun();
    killProcesses();

    UninstallWriteLog(L"Begin delete files, directory is %s", path_.c_str());
    deleteDirectory(path_);
    UninstallWriteLog(L"End delete files.");

    // The trailing backslash comes off for the removal; the length limit of 3 would leave a root
    // such as "C:\" whole.
    std::wstring top = path_;
    while (top.size() > 3 && top.back() == L'\\') top.pop_back();
    // The walker has emptied it; RemoveDirectoryW takes only an empty folder (or a link as a
    // link), so nothing is followed here.
    if (!::RemoveDirectoryW(top.c_str())) {
        UninstallWriteLog(L"RemoveDirectory %s fail, last error is %d", top.c_str(),
                          static_cast<int>(::GetLastError()));
        if (folderExists(top)) markForRestart(top);
    }
    // The disk decides the outcome, not the return value above: a folder that is marked for
    // restart still exists and so counts as Remaining.
    if (folderExists(top)) {
        outcome_ = CleanOutcome::Remaining;
        UninstallWriteLog(L"QueloFileCleaner::execute, %s remains, %d entries are marked for deletion at restart.",
                          top.c_str(), marked_);
    } else {
        outcome_ = CleanOutcome::Removed;
        UninstallWriteLog(L"QueloFileCleaner::execute, %s is removed.", top.c_str());
    }
    if (observer_) observer_->onFinish(outcome_);
}

} // namespace quelo

// The package downloader: fetches the chosen version's packages into the download folder,
// each streamed into a temporary file there with its MD5 computed on the way (PackageCheck);
// only a package that matches is renamed to its name, any other is removed. Records every
// finished package in the download state file and skips, on a later run, what is already there
// and intact. Runs on a worker thread of its own; can be paused, resumed and cancelled from another
// thread; reports to a DownloadObserver.
#pragma once
#include <atomic>
#include <string>
#include <vector>
#include "common/WorkerThread.h"
#include "updater/download/DownloadObserver.h"
#include "installstate/DownloadState.h"
#include "updater/http/HttpSocket.h"
#include "updater/base/WorkerParams.h"

namespace quelo {

class CDownloader : public WorkerThread {
public:
    // The process's downloader, created on first use.
    static CDownloader& instance();

    CDownloader() = default;
    // Cancels and waits for the worker thread.
    ~CDownloader() override;

    // Copies the params and fills the download record: the state file and folder, the target
    // list ([patch] for PatchMode 1, else the packs) and the root values. The completed list
    // is kept.
    void Init(const DownloadParams& params);
    // Starts the worker thread; true when it started.
    bool Start();
    // Clears paused, sets the stop flag and closes the socket (a blocked request fails at once).
    void Cancel();
    // A pause takes effect after the package in progress.
    void Pause() { m_paused.store(1); }
    void Resume() { m_paused.store(0); }
    const std::wstring& GetErrorText() const { return m_error; }
    bool IsCanceled() const { return stopRequested(); }

    unsigned short status() const { return m_status; }
    const DownloadParams& params() const { return m_params; }
    DownloadState& record() { return m_record; }
    const std::wstring& downloadFolder() const { return m_folder; }

    // The whole download on the calling thread (what the worker thread runs).
    void _doDownload();

protected:
    DWORD run() override;

private:
    bool DownloadUpdateFile(const std::vector<std::wstring>& urls, const std::wstring& localPath, const PackInfo& pack);
    bool _downloadFile(const std::wstring& url, const std::wstring& localPath, const PackInfo& pack);
    // Records that the package's file could not be made or given its name (205); returns false.
    bool _fileCreateFailed(const std::wstring& localPath, unsigned long error);

    DownloadParams m_params;
    DownloadState m_record;
    std::wstring m_folder;
    HttpSocket m_socket;
    std::atomic<int> m_paused{0};
    std::wstring m_error;
    unsigned short m_status = 0;
    int m_totalSteps = -1;
};

} // namespace quelo

// What the update core tells the controller about its workers. Each operation runs on the
// thread of the worker that reports (the calling thread for a synchronous check).
#pragma once
#include <string>

namespace quelo {

class UpdateObserver {
public:
    virtual ~UpdateObserver() = default;
    virtual void OnCheckProgress(int step, int total) = 0;
    virtual void ShowCheckRlt(bool hasNew, const std::wstring& note) = 0;
    virtual void OnCheckFailed(const std::wstring& detail) = 0;
    virtual void OnDownloadProgress(int done, int total) = 0;
    // ok false with the failure's status code.
    virtual void OnDownloadFinished(bool ok, unsigned int code) = 0;
    virtual void OnInstallProgress(int done, int total) = 0;
    virtual void ShowInstallRlt(bool ok, unsigned int code) = 0;
    virtual void OnVersionNote(const std::wstring& text) = 0;
};

} // namespace quelo

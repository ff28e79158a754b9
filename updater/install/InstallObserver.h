// What the installer reports to its owner (the update core), and what the patch steps report
// to the installer. All calls come on the installer's worker thread.
#pragma once
#include <string>

namespace quelo {

class InstallObserver {
public:
    // The new version's release note, once per install, before staging.
    virtual void OnVersionNote(const std::wstring& note) = 0;
    // The new version folder is built and verified.
    virtual void OnInstalled() = 0;
    virtual void OnProgress(int current, int total) = 0;
    // The install stopped with a status code (3xx); the installer's GetErrorText gives details.
    virtual void OnError(unsigned int status) = 0;

protected:
    ~InstallObserver() = default;
};

// Receives the patch step's progress: n items are done (files moved, or the diff engine's
// percentage).
class PatchProgressSink {
public:
    virtual void OnPatchStep(int n) = 0;

protected:
    ~PatchProgressSink() = default;
};

} // namespace quelo

// The updater's hold on its named events (see NamedEvents.h). The update core owns one; a
// check run and the install run it starts each hold their own M1 (their program folders
// differ) and take turns on the installation's M3.
#pragma once
#include <windows.h>
#include <string>
#include "common/Handle.h"

namespace quelo {

class SingleInstance {
public:
    // programFolder is the folder of the running program file, with a trailing backslash;
    // it names M1 and M2. Empty means the folder of this process's program.
    explicit SingleInstance(std::wstring programFolder = std::wstring());
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Claims the installation: M1 of the program folder, then (only when that worked) M3 of
    // installRoot. False when another updater owns either.
    bool markSingleRun(const std::wstring& installRoot);
    // M1 of the program folder; true when created now.
    bool CreateStartEvent();
    // M3 of installRoot; true when held (created now or earlier).
    bool CreateInstallEvent(const std::wstring& installRoot);
    // M2 of the program folder; true when created now, false when it exists already (also
    // when this object holds it). A handle once created is kept until destruction.
    bool CreateDownloadEvent();

    // Closes M1 and M3 (not M2), so that another updater may start.
    void closeEvents();
    // Closes M3 only: a check run gives the installation to the install run it starts.
    void closeInstallEvent();

    // True when some process holds M2 of the program folder.
    bool isDownloadRunning() const;
    // Sets M1 of `folder` when it exists: an install run tells its check run it has started.
    static bool signalStart(const std::wstring& folder);

    HANDLE startEvent() const { return m_hStartSingleEvent.get(); }
    HANDLE downloadEvent() const { return m_hDownloadEvent.get(); }
    HANDLE installEvent() const { return m_hInstMutex.get(); }
    const std::wstring& programFolder() const { return programFolder_; }

private:
    std::wstring programFolder_;
    ScopedHandle m_hStartSingleEvent; // M1
    ScopedHandle m_hDownloadEvent;    // M2
    ScopedHandle m_hInstMutex;        // M3
};

} // namespace quelo

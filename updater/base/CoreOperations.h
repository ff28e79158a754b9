// The update core as the update dialogs use it: start the download the user asked for, cancel,
// pause and resume the workers, and read how far the update got. The core implements it; the
// dialogs reach the core only through it.
#pragma once

namespace quelo {

// The core's state number (uUpdateState).
enum UpdateState : unsigned int {
    USt_Idle = 0,
    USt_Checking = 1,
    USt_CheckEnded = 2,
    USt_Downloading = 3,
    USt_DownloadEnded = 4,
    USt_Installing = 5,
    USt_InstallEnded = 6,
};

class CoreOperations {
public:
    virtual bool StartDownload() = 0;
    virtual void CancelCheck() = 0;
    virtual void CancelDownload() = 0;
    virtual void PauseDownload() = 0;
    virtual void ResumeDownload() = 0;
    virtual void StopInstall() = 0;
    virtual unsigned int updateState() const = 0;

protected:
    ~CoreOperations() = default;
};

} // namespace quelo

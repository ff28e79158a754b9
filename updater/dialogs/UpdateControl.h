// The update core's control operations that the dialogs use. The core lives in a room above
// this one, so the dialogs see it only through this interface; UpdateUI::SetCore wraps any
// core object that offers these operations (see CoreControlAdapter).
#pragma once

namespace quelo {

class UpdateControl {
public:
    virtual bool StartDownload() = 0;
    // Resumes the download first, then cancels it.
    virtual void CancelDownload() = 0;
    virtual void PauseDownload() = 0;
    virtual void ResumeDownload() = 0;
    // The answer to the version reminder: 1001 update now, 1002 later, 1003 later and never
    // for this version. The core sends it as an experience report.
    virtual void UserChoiceReport(int kind) = 0;
    // The core's update state: 1 checking, 3 downloading, 5 installing (other values: none of
    // these runs). Only the stand-in dialogs that wait without a window read it.
    virtual unsigned int updateState() const = 0;

    virtual ~UpdateControl() = default;
};

// The control interface over a core object of any type with the same operations.
template <typename Core>
class CoreControlAdapter final : public UpdateControl {
public:
    explicit CoreControlAdapter(Core* core) : core_(core) {}
    bool StartDownload() override { return core_->StartDownload(); }
    void CancelDownload() override { core_->CancelDownload(); }
    void PauseDownload() override { core_->PauseDownload(); }
    void ResumeDownload() override { core_->ResumeDownload(); }
    void UserChoiceReport(int kind) override { core_->UserChoiceReport(kind); }
    unsigned int updateState() const override { return static_cast<unsigned int>(core_->updateState()); }

private:
    Core* core_;
};

} // namespace quelo

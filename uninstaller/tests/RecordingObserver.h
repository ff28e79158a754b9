// An observer that records what the uninstaller's threads tell it.
#pragma once
#include "uninstaller/UninstallObserver.h"
#include <mutex>
#include <string>
#include <vector>

namespace quelo::test {

// Counts or stores the uninstaller's callbacks so that a test can ask later what was reported.
// Worker threads may call the callbacks while the test thread polls the getters, so each of these
// methods holds the same mutex while it touches the data. The two lists keep the order in which
// the calls came in.
class RecordingObserver : public UninstallObserver {
public:
    struct Progress {
        std::wstring path;
        int done;
        int total;
    };
    void onClientRunning() override
    {
        std::lock_guard<std::mutex> l(m_);
        ++running_;
    }
    void onCheckPassed() override
    {
        std::lock_guard<std::mutex> l(m_);
        ++passed_;
    }
    void onProgress(const std::wstring& path, int done, int total) override
    {
        std::lock_guard<std::mutex> l(m_);
        progress_.push_back({path, done, total});
    }
    void onFinish(CleanOutcome outcome) override
    {
        std::lock_guard<std::mutex> l(m_);
        finishes_.push_back(outcome);
    }
    int running()
    {
        std::lock_guard<std::mutex> l(m_);
        return running_;
    }
    int passed()
    {
        std::lock_guard<std::mutex> l(m_);
        return passed_;
    }
    // Returns a copy made under the lock, so the caller can go through it while a thread still
    // adds entries.
    std::vector<Progress> progress()
    {
        std::lock_guard<std::mutex> l(m_);
        return progress_;
    }
    std::vector<CleanOutcome> finishes()
    {
        std::lock_guard<std::mutex> l(m_);
        return finishes_;
    }

private:
    std::mutex m_;
    int running_ = 0;
    int passed_ = 0;
    std::vector<Progress> progress_;
    std::vector<CleanOutcome> finishes_;
};

} // namespace quelo::test

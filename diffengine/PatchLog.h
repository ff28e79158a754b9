// The engine's process-wide log registry: sinks that receive the engine's messages, an enable
// switch and a minimum level. It has no lock: callers configure it on the thread that patches,
// before and after the patch.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace bsdwrapper {

// Message levels.
enum PatchLogLevel : unsigned int {
    kLogDigestStep = 0, // a step of computing a digest failed
    kLogCleanup = 1,    // the new folder could not be deleted after a failure
    kLogError = 2,      // package, file and argument failures
};

// A receiver of the engine's messages. Sinks must be removed before they are destroyed.
class IPatchLog {
public:
    virtual ~IPatchLog() = default;
    virtual void log(unsigned int uLevel, const wchar_t* strText) = 0;
};

// Messages are dispatched only after EnableLog(1); any other mode disables them.
void EnableLog(int mode);
// Sets the minimum level of dispatched messages; ignored while the log is disabled.
void SetLogLevel(unsigned int level);
// Adds a sink unless it is null or registered already.
void AddLogger(IPatchLog* sink);
// Removes a registered sink.
void RemoveLogger(IPatchLog* sink);

} // namespace bsdwrapper

namespace diffengine {

// Longest message text handed to a sink, in UTF-16 units; longer output is cut.
constexpr int kMaxLogUnits = 1024;

// Formats a printf-style message (use %ls for wide texts) and hands it to every sink, when the
// log is enabled, the level reaches the minimum and a sink is registered; otherwise the message
// is dropped without formatting.
void logMessage(unsigned int level, const wchar_t* format, ...);

// Messages held back to be dispatched later, in their order: work done ahead of its turn (on
// another thread, or before the steps that come first) keeps its messages here, so that the log
// shows what doing the steps one by one shows. Only messages that would be dispatched are kept.
class HeldLog {
public:
    void add(unsigned int level, std::wstring text) { entries_.emplace_back(level, std::move(text)); }
    // Hands every held message to the sinks, in order.
    void replay() const;
    bool empty() const { return entries_.empty(); }
    const std::vector<std::pair<unsigned int, std::wstring>>& entries() const { return entries_; }

private:
    std::vector<std::pair<unsigned int, std::wstring>> entries_;
};

// While one exists, the messages of its thread go to `held` instead of the sinks.
class LogRedirect {
public:
    explicit LogRedirect(HeldLog& held);
    ~LogRedirect();
    LogRedirect(const LogRedirect&) = delete;
    LogRedirect& operator=(const LogRedirect&) = delete;

private:
    HeldLog* previous_;
};

} // namespace diffengine

// The update history "update.history.xml" in the data folder: the last failure that should
// influence later runs. Two decisions read it: a check is skipped for a day after a failure
// of the machine's environment (status 400..499), and after a binary diff failed while being
// applied (status 310) the next update downloads full packages.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace quelo {

struct HistoryRecord {
    std::uint64_t LastOperate = 0; // UTC as FILETIME (100 ns units since 1601)
    int LastResult = -1;           // -1: not read
    int LastStatus = -1;           // -1: not read
    bool valid() const { return LastOperate != 0 && LastResult != -1 && LastStatus != -1; }
};

constexpr const wchar_t* kHistoryFileName = L"update.history.xml";
// The format's version; a file with any other value is ignored.
constexpr const wchar_t* kHistoryDataVer = L"6479";
// How long an environment failure holds back checks: 24 hours in FILETIME units.
constexpr std::uint64_t kHistoryBackOff = 864000000000ULL;

// The current UTC time as a FILETIME number. Tests replace it to move the clock.
using FileTimeClock = std::function<std::uint64_t()>;
std::uint64_t systemFileTimeNow();

// dataPath, a backslash when it lacks one, then the file name.
std::wstring historyFilePath(const std::wstring& dataPath);

// The record in the file; an invalid record when the file is missing, not well-formed, of
// another DataVer, or lacks a piece.
HistoryRecord readHistoryFile(const std::wstring& path);
// The file's text for a record: the declaration, "Update" with DataVer, and "Summary" with
// ProductName, LastOperate, LastResult and LastStatus in this order.
std::wstring composeHistoryText(const HistoryRecord& record);
// Replaces the file with the record (a crash while writing leaves the former file whole).
bool writeHistoryFile(const std::wstring& path, const HistoryRecord& record);

// True when the record holds back a check at `now`: a valid failure (LastResult 0) with a
// status in 400..499, written less than 24 hours before `now`. A record in the future (the
// clock was set back) does not hold anything back.
bool failedRecently(const HistoryRecord& record, std::uint64_t now);

} // namespace quelo

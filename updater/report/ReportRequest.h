// How both reports go out: one GET on a socket of its own whose answer is read up to
// kReportAnswerLimit bytes and dropped, and which ends within the HTTP silence limit as a
// whole, so that a report never holds a run up for longer than that.
#pragma once
#include <cstddef>
#include <string>

namespace quelo {

constexpr size_t kReportAnswerLimit = 64 * 1024;

// Sends `url`; true when the server accepted it (its answer is not looked at).
bool sendReportRequest(const std::wstring& url);

} // namespace quelo

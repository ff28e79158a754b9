// The window messages the worker threads' news reaches the windows by.
#pragma once
#include <windows.h>

namespace quelo {

// To the prompt window: the client runs, show the running page. wParam, lParam 0.
constexpr UINT kMsgClientRunning = WM_USER + 200;
// To the progress window: wParam a new std::wstring* (the file just handled), lParam a new
// double* (done / total). The receiving window deletes both.
constexpr UINT kMsgProgress = WM_USER + 201;
// To the prompt window: the check passed, close. wParam, lParam 0.
constexpr UINT kMsgCheckPassed = WM_USER + 202;
// To the progress window: cleaning finished. wParam the CleanOutcome (0 when the install
// folder is gone), lParam 0.
constexpr UINT kMsgCleanFinished = WM_USER + 203;

} // namespace quelo

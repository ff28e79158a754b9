// A message that asks one of the uninstaller's windows about its state. Tests send it from
// another process to see what a posted click or notification did; the answer is a number.
#pragma once
#include <windows.h>

namespace quelo {

constexpr UINT kMsgQueryState = WM_USER + 300;

// wParam of kMsgQueryState.
enum SkinQuery : WPARAM {
    kQueryPage = 0,          // prompt: page state (0 confirm, 1 running)
    kQueryBarPermille = 1,   // progress: the bar's value times 1000
    kQueryListLines = 2,     // progress: lines in the file list
    kQueryOkEnabled = 3,     // OK button enabled (1) or not (0)
    kQueryCloseEnabled = 4,  // close button enabled
    kQueryFinished = 5,      // progress: the end message arrived
    kQueryResultShown = 6,   // progress: the result label is visible
    kQueryMessages = 7,      // progress: progress messages received
    kQueryListShown = 8,     // progress: the file list is visible
    kQueryOkTextIsRetry = 9, // prompt: the OK button reads "重试"
};

} // namespace quelo

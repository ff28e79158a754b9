// Writes numbered lines to the update log in a given folder:
//   updatelog_writer <folder> <count> <tag>
// Used by the test of two processes writing one log at once.
#include <windows.h>
#include <cwchar>
#include <string>
#include "updater/base/UpdateLog.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4) return 2;
    quelo::SetLogPath(argv[1]);
    const int count = _wtoi(argv[2]);
    const std::wstring padding(150, L'.');
    for (int i = 0; i < count; ++i) quelo::WriteLog(L"writer=%s, line=%d, %s", argv[3], i, padding.c_str());
    return 0;
}

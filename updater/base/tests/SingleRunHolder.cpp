// A process that claims an installation the way an updater does and keeps the claim until it
// is ended, so that tests can meet a real second updater.
//   singlerun_holder.exe <install root> <status file>
// Writes "claimed=1" or "claimed=0" to the status file, then, when it holds the claim, waits
// (up to 120 s) to be ended. Exit code 0 when it held the claim, 1 when it did not.
#include "testsupport/TestSupport.h"
#include "updater/base/SingleInstance.h"
#include <windows.h>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) return 2;
    quelo::SingleInstance events; // M1 and M2 of this program's folder
    const bool claimed = events.markSingleRun(argv[1]);
    quelo::test::writeFile(argv[2], claimed ? "claimed=1\n" : "claimed=0\n");
    if (!claimed) return 1;
    ::Sleep(120000);
    return 0;
}

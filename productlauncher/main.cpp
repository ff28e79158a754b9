// Entry of Quelo4 (installed in the root as "Quelo.exe").
#include "ProductLauncher.h"
#include "common/Path.h"
#include <windows.h>

// The C runtime's narrow argument vector: the product's entry takes the arguments in the
// ANSI code page, split by the runtime's own rules.
extern "C" int __cdecl __getmainargs(int* argc, char*** argv, char*** env, int doWildcard, int* startInfo);

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    int argc = 0;
    char** argv = nullptr;
    char** env = nullptr;
    int startInfo = 0;
    if (__getmainargs(&argc, &argv, &env, 0, &startInfo) < 0 || !argv) {
        static char* none[] = {nullptr};
        argc = 0;
        argv = none;
    }
    return quelo::launcher::runLauncher(quelo::modulePath(), argc, argv);
}

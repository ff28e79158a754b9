// quelo_e2e_layout: lays out an installed version 4.0 and a next version 5.1 for the demo.
//   quelo_e2e_layout <install root> <next version folder>
// Exit code 0 when both are laid out, 1 on bad arguments, 2 when something could not be written.
#include "testsupport/TestSupport.h"
#include "testsupport/e2e/InstallLayout.h"
#include <cstdio>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: quelo_e2e_layout <install root> <next version folder>\n");
        return 1;
    }
    const std::wstring bin = quelo::test::binFolder();
    if (!quelo::test::e2e::layOutInstalledVersion(bin, argv[1])) {
        std::fprintf(stderr, "quelo_e2e_layout: the installed version could not be laid out\n");
        return 2;
    }
    if (!quelo::test::e2e::layOutNextVersion(bin, argv[2])) {
        std::fprintf(stderr, "quelo_e2e_layout: the next version could not be laid out\n");
        return 2;
    }
    return 0;
}

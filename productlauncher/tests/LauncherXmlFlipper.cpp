// launcherxml_flipper <root> <flag>
// Rewrites <root>Launcher.xml without pause, the way the updater saves it, alternating between
// two configurations whose current versions are "5.1" and "5.2"; creates <flag> after the first
// save. Runs until it is ended.
#include "common/AtomicFile.h"
#include "common/Handle.h"
#include <windows.h>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) return 2;
    const std::wstring path = std::wstring(argv[1]) + L"Launcher.xml";
    const std::string head = "<?xml version=\"1.0\" ?>\n<LauncherInfo>\n";
    const std::string a = head + "<VersionInfo No=\"5.1\" queloPath=\"5.1\" Enable=\"1\" First=\"0\" Index=\"2\"/>\n"
                                 "<VersionInfo No=\"5.0\" queloPath=\"5.0\" Enable=\"1\" First=\"0\" Index=\"1\"/>\n"
                                 "</LauncherInfo>";
    const std::string b = head + "<VersionInfo No=\"5.2\" queloPath=\"5.2\" Enable=\"1\" First=\"0\" Index=\"2\"/>\n"
                                 "<VersionInfo No=\"5.1\" queloPath=\"5.1\" Enable=\"1\" First=\"0\" Index=\"1\"/>\n"
                                 "</LauncherInfo>";
    for (unsigned n = 0;; ++n) {
        quelo::replaceFileAtomically(path, n % 2 ? b : a);
        if (n == 0) { // the flag: an empty file
            const quelo::ScopedHandle flag(
                ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        }
    }
}

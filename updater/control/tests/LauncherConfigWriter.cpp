// launcherconfig_writer <root> once        add a version "9.9" to the root's file, save, exit 0
// launcherconfig_writer <root> die         the same, but the process ends (exit 9) after the
//                                          new text is complete beside the file and before
//                                          it replaces the file
// launcherconfig_writer <root> loop <flag> rewrite the file forever, alternating between two
//                                          large configurations; <flag> is created once the
//                                          first rewrite is done
#include "LauncherConfigSample.h"
#include "common/Handle.h"
#include "common/AtomicFile.h"
#include "common/LogHook.h"
#include "updater/base/UpdateLog.h"
#include "updater/control/CUpdateUtils.h"
#include <windows.h>
#include <string>

using namespace quelo;

namespace {

void endHere(const std::wstring&)
{
    ::TerminateProcess(::GetCurrentProcess(), 9);
}

// Fills the configuration object's list through its own operations.
void fill(CUpdateUtils& utils, const std::vector<VersionEntry>& entries)
{
    for (const auto& e : entries) utils.SetVersionEntry(e.No, e.queloPath, e.First, e.Index);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) return 2;
    // As in the updater: the shared helpers log into the update log.
    setLogWriter(&WriteLog);
    const std::wstring root = argv[1];
    const std::wstring mode = argv[2];
    CUpdateUtils utils;
    if (mode == L"once" || mode == L"die") {
        utils.loadConfig(root.c_str());
        utils.SetVersionEntry(L"9.9", utils.root() + L"9.9", 0, -1);
        if (mode == L"die") setAtomicReplaceHook(endHere);
        return utils.saveConfig() ? 0 : 1;
    }
    if (mode == L"loop" && argc >= 4) {
        CUpdateUtils a, b;
        a.loadConfig(root.c_str());
        b.loadConfig(root.c_str());
        fill(a, test::sampleEntries(L'a'));
        fill(b, test::sampleEntries(L'b'));
        for (unsigned n = 0;; ++n) {
            (n % 2 ? b : a).saveConfig();
            if (n == 0) { // the flag: an empty file
                const ScopedHandle flag(::CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
            }
        }
    }
    return 2;
}

// Stand-in of the product's main-frame module "quelomainframe.dll".
//
// quelomain(argc, argv) writes what it was given and the state of its process to
// "quelomainframe.record.txt" beside the module (rewritten at each call, UTF-8 "key=value"
// lines): argc, arg0..argN (the narrow arguments, decoded from the ANSI code page),
// APPLICATION_ROOT_PATH (only when the variable is set), currentFolder, dllDirectory,
// module, process, pid. Then it behaves as "quelomainframe.txt" beside it asks (UTF-8
// "key=value" lines); an argument "--standin-<key>=<value>" overrides the file for one call:
//   exit=<n>         the value quelomain returns (default 0)
//   sleepMs=<n>      wait this long before returning
//   window=quit      open the product window and return when it gets message 33369
//   window=ignore    open the product window, record message 33369 and go on
//   windowTimeoutMs  how long the window stays at most (default 120000)
//   fail=load        the module refuses to load (DllMain fails)
#include "ProductWindow.h"
#include "StandinFiles.h"

using namespace quelo::standin;

namespace {

HINSTANCE g_instance = nullptr;

std::wstring folder()
{
    return folderPart(modulePathOf(reinterpret_cast<const void*>(&folder)));
}

int toInt(const std::wstring& s, int fallback)
{
    if (s.empty()) return fallback;
    return static_cast<int>(wcstol(s.c_str(), nullptr, 10));
}

} // namespace

extern "C" __declspec(dllexport) int __cdecl quelomain(int argc, char** argv)
{
    const std::wstring record = folder() + L"quelomainframe.record.txt";
    auto options = readKeyValues(folder() + L"quelomainframe.txt");

    resetRecord(record);
    appendRecord(record, L"pid", std::to_wstring(::GetCurrentProcessId()));
    appendRecord(record, L"argc", std::to_wstring(argc));
    const std::wstring overridePrefix = L"--standin-";
    for (int i = 0; i < argc; ++i) {
        std::wstring arg = argv && argv[i] ? toWide(argv[i], CP_ACP) : std::wstring();
        appendRecord(record, L"arg" + std::to_wstring(i), arg);
        if (arg.compare(0, overridePrefix.size(), overridePrefix) == 0) {
            size_t eq = arg.find(L'=');
            if (eq != std::wstring::npos)
                options[arg.substr(overridePrefix.size(), eq - overridePrefix.size())] = arg.substr(eq + 1);
        }
    }
    bool set = false;
    std::wstring root = environmentValue(L"APPLICATION_ROOT_PATH", &set);
    if (set) appendRecord(record, L"APPLICATION_ROOT_PATH", root);
    appendRecord(record, L"currentFolder", currentFolder());
    appendRecord(record, L"dllDirectory", dllDirectory());
    appendRecord(record, L"module", modulePathOf(reinterpret_cast<const void*>(&folder)));
    appendRecord(record, L"process", programPath());

    const int exitCode = toInt(options[L"exit"], 0);
    const int sleepMs = toInt(options[L"sleepMs"], 0);
    if (sleepMs > 0) ::Sleep(static_cast<DWORD>(sleepMs));
    const std::wstring window = options[L"window"];
    if (window == L"quit" || window == L"ignore") {
        ProductWindowOptions w;
        w.quitOnMessage = window == L"quit";
        w.timeoutMs = static_cast<DWORD>(toInt(options[L"windowTimeoutMs"], 120000));
        w.recordPath = record;
        runProductWindow(g_instance, w);
    }
    appendRecord(record, L"return", std::to_wstring(exitCode));
    return exitCode;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_instance = instance;
        auto options = readKeyValues(folder() + L"quelomainframe.txt");
        if (options[L"fail"] == L"load") return FALSE;
    }
    return TRUE;
}

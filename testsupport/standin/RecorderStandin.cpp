// A recording stand-in for the client's helper programs and for the updater. Copied under
// any name (quelorun.exe, installstat.exe, quelouec.exe, quelolauncher.exe...), it appends one
// record per start to "<name>.record.txt" beside itself (UTF-8 "key=value" lines):
//   start=<pid>, commandLine=<the whole command line>, arguments=<text after the program>,
//   argc=<n>, arg0..argN (as CommandLineToArgvW splits them), currentFolder,
//   APPLICATION_ROOT_PATH (only when set), end=<pid>
// "<name>.txt" beside it may hold exit=<n> (the exit code, default 0), sleepMs=<n>
// (wait before ending, e.g. to stay "running" for a while) and record=<file> (write the
// record there instead, e.g. outside a folder that the program under test deletes).
#include "StandinFiles.h"
#include "common/Handle.h"
#include <shellapi.h>

using namespace quelo::standin;

namespace {

// The command line without the program part, as the program's start saw it.
std::wstring argumentText(const wchar_t* cmd)
{
    const wchar_t* p = cmd;
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"') ++p;
        if (*p) ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t') ++p;
    }
    while (*p == L' ' || *p == L'\t') ++p;
    return p;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    const std::wstring self = programPath();
    const std::wstring folder = folderPart(self);
    const std::wstring name = baseName(self);
    auto options = readKeyValues(folder + name + L".txt");
    const std::wstring record = options[L"record"].empty() ? folder + name + L".record.txt" : options[L"record"];

    const wchar_t* cmd = ::GetCommandLineW();
    const std::wstring pid = std::to_wstring(::GetCurrentProcessId());
    appendRecord(record, L"start", pid);
    appendRecord(record, L"commandLine", cmd);
    appendRecord(record, L"arguments", argumentText(cmd));
    int argc = 0;
    const quelo::ScopedLocalMemory<wchar_t**> arguments(::CommandLineToArgvW(cmd, &argc));
    wchar_t** argv = arguments.get();
    appendRecord(record, L"argc", std::to_wstring(argc));
    for (int i = 0; argv && i < argc; ++i) appendRecord(record, L"arg" + std::to_wstring(i), argv[i]);
    appendRecord(record, L"currentFolder", currentFolder());
    bool set = false;
    std::wstring root = environmentValue(L"APPLICATION_ROOT_PATH", &set);
    if (set) appendRecord(record, L"APPLICATION_ROOT_PATH", root);

    const std::wstring sleepMs = options[L"sleepMs"];
    if (!sleepMs.empty()) ::Sleep(static_cast<DWORD>(wcstoul(sleepMs.c_str(), nullptr, 10)));
    appendRecord(record, L"end", pid);
    const std::wstring exit = options[L"exit"];
    return exit.empty() ? 0 : static_cast<int>(wcstol(exit.c_str(), nullptr, 10));
}

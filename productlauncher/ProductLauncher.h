// Quelo4, the product launcher: starts the current version of the product in this process,
// or hands over to the updater (a silent download waits to be installed, or the version
// folder lacks the product's main-frame module).
#pragma once
#include <string>

namespace quelo::launcher {

// Exit codes besides the product's own result.
constexpr int kExitSilentInstall = 1; // the updater was started with "-quelo"
constexpr int kExitRepair = 17;       // no main-frame module; the updater repairs (or -skipupdate)
constexpr int kExitBadModule = 18;    // the module cannot be loaded or lacks "quelomain"
constexpr int kExitRepairFailed = 33; // no main-frame module and the updater could not be started

// The main-frame module's export: quelomain(argc, argv) with the narrow arguments.
using QueloMainFn = int(__cdecl*)(int argc, char** argv);

// True when one of the arguments after the program is "-skipupdate" (ASCII case ignored).
bool hasSkipUpdate(int argc, char** argv);

// Starts root + "quelolauncher.exe" through the shell ("open", shown normally) with
// `parameters`; true when the shell reports success.
bool startUpdater(const std::wstring& root, const std::wstring& parameters);

// The whole start: `programFile` is the launcher's own program path, argc/argv the
// runtime's narrow arguments (program path first), passed on unchanged to the product.
// Returns the process's exit code.
int runLauncher(const std::wstring& programFile, int argc, char** argv);

} // namespace quelo::launcher

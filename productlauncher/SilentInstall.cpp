#include "SilentInstall.h"
#include "common/InstallNames.h"
#include "common/ProcessFind.h"
#include "common/TextConvert.h"
#include "installstate/DownloadState.h"
#include "installstate/DownloadStatePath.h"
#include <windows.h>

namespace quelo::launcher {

std::wstring downloadStatePath(const std::wstring& root)
{
    return downloadStateFileOfRoot(root);
}

bool silentDownloadComplete(const std::wstring& stateFile)
{
    DownloadStateFile state;
    if (!ReadDownloadState(stateFile, state)) return false;
    // The launcher's own reading of the mark: ASCII case ignored (the installer's is exact).
    const bool complete = !state.stateFlag.empty() && EqualsNoCaseAscii(state.stateFlag, L"ok");
    return complete && (state.root.Silence == 1 || state.root.Silence == 2);
}

bool otherProductProcessRunning(const std::wstring& root)
{
    return findProcessByProgram(root + kQueloExe, ::GetCurrentProcessId()) != 0;
}

} // namespace quelo::launcher

#include "ReleaseBuild.h"
#include "common/Path.h"
#include "testsupport/TestSupport.h"
#include "testsupport/UpdateServer.h"
#include <windows.h>

namespace quelo::test::e2e {

bool runHostShell(const std::string& command, const std::wstring& work, std::string& output)
{
    const std::wstring rcFile = withTrailingBackslash(work) + L"hostshell.rc";
    ::DeleteFileW(rcFile.c_str());
    const std::string rc = hostPathOf(rcFile);
    const std::string cmd =
        "(" + command + ") >'" + rc + ".out' 2>&1; echo $? >'" + rc + ".tmp'; mv '" + rc + ".tmp' '" + rc + "'";
    if (!startHostProgram("/bin/sh", {"-c", cmd})) return false;
    std::string code;
    const bool done = waitFor([&] { return readFile(rcFile, code) && !code.empty(); }, 180000);
    output = readFileOrEmpty(rcFile + L".out");
    return done && code == "0\n";
}

bool buildRelease(const std::wstring& oldFolder, const std::wstring& next, const std::wstring& out,
                  const std::wstring& work, bool withPatch, std::string& output, const std::string& extra)
{
    std::string cmd = "python3 '" + std::string(QUELO_SOURCE_DIR) + "/tools/releasebuilder/quelorelease.py'" +
                      " --old '" + hostPathOf(oldFolder) + "' --new '" + hostPathOf(next) + "' --out '" +
                      hostPathOf(out) + "' --verno 5.1.0.0 --univer 05010000 --dir 5.1 --from-univer 04000100";
    cmd += withPatch ? " --quelodiff '" + std::string(QUELO_BIN_DIR) + "/quelodiff.exe'" : std::string(" --no-patch");
    if (!extra.empty()) cmd += " " + extra;
    return runHostShell(cmd, work, output);
}

} // namespace quelo::test::e2e

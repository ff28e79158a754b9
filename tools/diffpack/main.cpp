// quelodiff: makes, applies and lists diff packages. See CommandLine.h for the syntax.
#include "tools/diffpack/CommandLine.h"
#include "tools/diffpack/Commands.h"
#include "tools/diffpack/ConsoleOut.h"

int wmain(int argc, wchar_t** argv)
{
    using namespace diffpack;
    CommandLine cmd;
    std::wstring error;
    // A syntax error prints the message together with the usage text and has an exit code of its
    // own.
    if (!parseCommandLine(argc, argv, cmd, error)) {
        printErr(L"quelodiff: " + error + L"\n" + kUsageText);
        return kExitUsage;
    }
    // Each run function supplies the exit code. Help and None leave the switch, print the usage
    // and count as success.
    switch (cmd.command) {
    case CommandLine::Make:
        return runMake(cmd);
    case CommandLine::Apply:
        return runApply(cmd);
    case CommandLine::Info:
        return runInfo(cmd);
    case CommandLine::Help:
    case CommandLine::None:
        break;
    }
    printOut(kUsageText);
    return kExitOk;
}

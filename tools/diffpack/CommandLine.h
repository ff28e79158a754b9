// The command line of quelodiff.
//   quelodiff make <old> <new> <package> [--method stored|bzip2|lzma] [--format-version N] [--cross-file]
//   quelodiff apply <base> <package> <newfolder>
//   quelodiff info <package>
//   quelodiff help
#pragma once
#include "tools/diffpack/BlockEncoder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace diffpack {

// Exit codes of the program.
enum ExitCode : int {
    kExitOk = 0,
    kExitUsage = 1,  // bad arguments; the usage text is printed
    kExitFailed = 2, // the command ran and failed (its message says why)
};

struct CommandLine {
    enum Command { None, Make, Apply, Info, Help };
    Command command = None;
    std::vector<std::wstring> paths; // positional arguments of the command, in order
    MethodChoice method = MethodChoice::Smallest;
    uint32_t formatVersion = 2;
    bool crossFile = false; // deltas against another old file where it holds more of a new file
};

// Parses argv[1..]. False with a message in `error` for an unknown command or option, a missing
// or superfluous argument, an unknown method or a format version other than 0, 1 or 2.
bool parseCommandLine(int argc, wchar_t** argv, CommandLine& cmd, std::wstring& error);

extern const wchar_t kUsageText[];

} // namespace diffpack

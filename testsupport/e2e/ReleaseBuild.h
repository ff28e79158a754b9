// Runs the release builder (a host program) from a Windows test and waits for it.
#pragma once
#include <string>

namespace quelo::test::e2e {

// Builds the 4.0 -> 5.1 release of `next` against `oldFolder` into `out` (Windows paths),
// with the diff package when `withPatch`. `work` holds the builder's exit code and output.
// True when the builder exited 0; `output` gets what it printed.
// `extra` is appended to the builder's arguments (a later option replaces an earlier one).
bool buildRelease(const std::wstring& oldFolder, const std::wstring& next, const std::wstring& out,
                  const std::wstring& work, bool withPatch, std::string& output, const std::string& extra = "");

// Runs `command` with the host's /bin/sh and waits for it (up to 180 s); `work` holds its exit
// code and output. True when it exited 0; `output` gets what it printed.
bool runHostShell(const std::string& command, const std::wstring& work, std::string& output);

} // namespace quelo::test::e2e

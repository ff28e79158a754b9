// Runs the release builder (a host program) from a Windows test and waits for it.
#pragma once
#include <string>

namespace quelo::test::e2e {

// Builds the 4.0 -> 5.1 release of `next` against `oldFolder` into `out` (Windows paths),
// with the diff package when `withPatch`. `work` holds the builder's exit code and output.
// True when the builder exited 0; `output` gets what it printed.
bool buildRelease(const std::wstring& oldFolder, const std::wstring& next, const std::wstring& out,
                  const std::wstring& work, bool withPatch, std::string& output);

} // namespace quelo::test::e2e

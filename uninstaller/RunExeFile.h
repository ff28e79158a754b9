// Starting a program the way the uninstaller starts its copy and the client's helpers.
#pragma once
#include <string>

namespace quelo {

// Starts `program` with `commandLine` passed unchanged as the whole command line (it does not
// repeat the program's name). With `wait`, waits up to 10 s for the program to end. Failures
// are logged and passed over.
void runExeFile(const std::wstring& program, const std::wstring& commandLine, bool wait);

} // namespace quelo

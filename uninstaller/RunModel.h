// How one uninstaller process runs, chosen from its command line.
#pragma once
#include <string>

namespace quelo {

class CommandLineArgs;

enum RunModel {
    RUN_NORMAL = 0,         // prompt window, client check, self-copy, copy re-run with "-delete"
    RUN_SILENCE = 1,        // no window, no client check; self-copy, copy re-run with "-silencedelete"
    RUN_DELETE = 2,         // progress window; the file cleaner on a thread of its own
    RUN_SILENCE_DELETE = 3, // no window; the file cleaner on the main thread
};

// "-silence" wins over everything; "-delete" and "-silencedelete" count only with a "-path"
// that exists (folder or file), which then goes to `path`. Anything else is RUN_NORMAL.
RunModel selectRunModel(const CommandLineArgs& args, std::wstring* path);

} // namespace quelo

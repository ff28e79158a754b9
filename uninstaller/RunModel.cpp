/*
 * Picks the run mode by testing the switches in a fixed order and looking the given path up on
 * disk.
 */
#include "RunModel.h"
#include "CommandLineArgs.h"
#include <windows.h>

namespace quelo {
namespace {
bool pathExists(const std::wstring& p)
{
    return !p.empty() && ::GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES;
}
} // namespace

RunModel selectRunModel(const CommandLineArgs& args, std::wstring* path)
{
    if (args.has(L"-silence")) return RUN_SILENCE;
    const std::wstring given = args.valueOf(L"-path");
    if (args.has(L"-delete") && pathExists(given)) {
        // Only the two delete modes write the path; otherwise the caller's string stays as it was.
        if (path) *path = given;
        return RUN_DELETE;
    }
    if (args.has(L"-silencedelete") && pathExists(given)) {
        if (path) *path = given;
        return RUN_SILENCE_DELETE;
    }
    return RUN_NORMAL;
}

} // namespace quelo

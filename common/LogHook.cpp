/*
 * Holds one atomic log writer pointer, null until registered, for all threads.
 */
#include "LogHook.h"
#include <atomic>

namespace quelo {
namespace {
std::atomic<LogWriter> g_writer{nullptr};
}

void setLogWriter(LogWriter writer)
{
    g_writer.store(writer);
}
LogWriter logWriter()
{
    return g_writer.load();
}

} // namespace quelo

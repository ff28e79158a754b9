// The program's workers. The checker, downloader, installer and reporters join here through
// adapters onto the core's ports as their rooms are linked into the updater.
#include "updater/state/WorkerPorts.h"

namespace quelo {

WorkerFactory defaultWorkerFactory() { return WorkerFactory{}; }

} // namespace quelo

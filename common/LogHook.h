// A process-wide line writer for the helpers in common/ that log a step (folder removal, file
// replacement). common/ knows no log of its own: each program registers its log's writer once
// at start (the updater its update log); until then these lines go nowhere.
#pragma once

namespace quelo {

// printf style with the wide rules (%s takes a wchar_t string), like the updater's WriteLog.
using LogWriter = void (*)(const wchar_t* format, ...);

void setLogWriter(LogWriter writer);
LogWriter logWriter();

} // namespace quelo

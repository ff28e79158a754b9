/*
 * Expands a printf-style format and its arguments into one wide string, passing the log's message
 * limit as the bound.
 */
#include "updater/install/InstallText.h"
#include "common/Format.h"
#include "updater/base/UpdateLog.h"
#include <cstdarg>

namespace quelo {

std::wstring FormatInstallText(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring s = FormatWideV(UpdateLog::kMaxUnits, format, args);
    va_end(args);
    return s;
}

} // namespace quelo

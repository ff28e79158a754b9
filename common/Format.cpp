#include "Format.h"
#include <cstdio>
#include <vector>
#include <wchar.h>

namespace quelo {

std::wstring FormatWideV(size_t maxUnits, const wchar_t* format, va_list args)
{
    if (!format || maxUnits == 0) return {};
    // Room for one unit more than allowed, so a result of exactly maxUnits + 1 is seen as long.
    wchar_t small[2048];
    std::vector<wchar_t> large;
    wchar_t* buf = small;
    const size_t room = maxUnits + 1;
    if (room + 1 > sizeof(small) / sizeof(small[0])) {
        large.resize(room + 1);
        buf = large.data();
    }
    // The runtime's own _vsnwprintf keeps the Windows meaning of %s in wide formats.
    int n = ::_vsnwprintf(buf, room, format, args);
    buf[room] = L'\0';
    size_t len = (n < 0 || static_cast<size_t>(n) > maxUnits) ? maxUnits : static_cast<size_t>(n);
    return std::wstring(buf, len);
}

std::wstring FormatWide(size_t maxUnits, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring s = FormatWideV(maxUnits, format, args);
    va_end(args);
    return s;
}

} // namespace quelo

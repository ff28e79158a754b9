/*
 * Starts GDI+ with the first session object and shuts it down with the last.
 */
#include "uitoolkit/host/LuGdiplusSession.h"

#include "uitoolkit/host/LuGdiplus.h"

#include <vector>

namespace {
int g_sessions = 0;
ULONG_PTR g_token = 0;
bool g_ok = false;
std::vector<void (*)()>& cleanups()
{
    static std::vector<void (*)()> list;
    return list;
}
} // namespace

LuGdiplusSession::LuGdiplusSession()
{
    if (g_sessions++ == 0) {
        Gdiplus::GdiplusStartupInput input;
        g_ok = Gdiplus::GdiplusStartup(&g_token, &input, nullptr) == Gdiplus::Ok;
    }
}

LuGdiplusSession::~LuGdiplusSession()
{
    if (--g_sessions == 0 && g_ok) {
        // Clean-ups run in reverse order of registration, so later users of GDI+ let go before
        // earlier ones.
        for (auto it = cleanups().rbegin(); it != cleanups().rend(); ++it) (*it)();
        Gdiplus::GdiplusShutdown(g_token);
        g_ok = false;
    }
}

bool LuGdiplusSession::ok() const
{
    return g_ok;
}

void LuGdiplusSession::atShutdown(void (*fn)())
{
    for (auto f : cleanups()) {
        // A function registered twice runs once per shutdown; the list survives a shutdown for
        // later sessions.
        if (f == fn) return;
    }
    cleanups().push_back(fn);
}

/*
 * Starts GDI+ with the first live session and stops it with the last, and passes the toolkit's
 * quality, transform and clip settings to a borrowed graphics object.
 */
#include "uitoolkit/scene/LuPainter.h"

#include <vector>

namespace {
int g_sessions = 0;
ULONG_PTR g_token = 0;
bool g_ok = false;
std::vector<void (*)()>& shutdownHooks()
{
    static std::vector<void (*)()> hooks;
    return hooks;
}
} // namespace

LuGdiplusSession::LuGdiplusSession()
{
    // A nested session just raises the count and sees the result of the first startup through
    // ok().
    if (g_sessions++ == 0) {
        Gdiplus::GdiplusStartupInput input;
        g_ok = Gdiplus::GdiplusStartup(&g_token, &input, nullptr) == Gdiplus::Ok;
    }
}

LuGdiplusSession::~LuGdiplusSession()
{
    if (--g_sessions == 0 && g_ok) {
        // Hooks run last registered first, and before GdiplusShutdown because GDI+ objects must be
        // released while the library still runs.
        for (auto it = shutdownHooks().rbegin(); it != shutdownHooks().rend(); ++it) (*it)();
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
    // A function registered twice still runs once per shutdown.
    for (auto f : shutdownHooks())
        if (f == fn) return;
    shutdownHooks().push_back(fn);
}

LuPainter::LuPainter(Gdiplus::Graphics* graphics) : g_(graphics)
{
    applyRenderQuality(g_);
}

void LuPainter::applyRenderQuality(Gdiplus::Graphics* g)
{
    g->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
    g->SetInterpolationMode(Gdiplus::InterpolationModeLowQuality);
    g->SetCompositingQuality(Gdiplus::CompositingQualityHighSpeed);
}

void LuPainter::setTransform(const LuTransform& t)
{
    Gdiplus::Matrix m(static_cast<Gdiplus::REAL>(t.m11), static_cast<Gdiplus::REAL>(t.m12),
                      static_cast<Gdiplus::REAL>(t.m21), static_cast<Gdiplus::REAL>(t.m22),
                      static_cast<Gdiplus::REAL>(t.dx), static_cast<Gdiplus::REAL>(t.dy));
    g_->SetTransform(&m);
}

void LuPainter::clipTo(const LuRectF& r)
{
    // Intersecting can shrink the clip but not widen it; restore() does that.
    g_->IntersectClip(luToGdi(r));
}

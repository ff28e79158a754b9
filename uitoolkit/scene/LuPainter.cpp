#include "uitoolkit/scene/LuPainter.h"

LuGdiplusSession::LuGdiplusSession()
{
    Gdiplus::GdiplusStartupInput input;
    ok_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
}

LuGdiplusSession::~LuGdiplusSession()
{
    if (ok_)
        Gdiplus::GdiplusShutdown(token_);
}

LuPainter::LuPainter(Gdiplus::Graphics* graphics) : g_(graphics) { applyRenderQuality(g_); }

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

void LuPainter::clipTo(const LuRectF& r) { g_->IntersectClip(luToGdi(r)); }

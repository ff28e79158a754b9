/*
 * Draws into the caller's premultiplied pixels by two routes: own loops for fills, pixel blocks
 * and scaled images, and GDI+ where drawsItself() declines or an image is mirrored. The own loops
 * cut to clip_, a device pixel rectangle, while graphics() replays the recorded clips_ and the
 * transform into GDI+ when gdiplusStale_ is set. GDI+ drawing below full opacity goes to a layer
 * that endItem blends in, so endItem must follow such drawing before the pixels are used.
 * LuGdiplusSession counts its users, starting the library with the first and stopping it with the
 * last.
 */
#include "uitoolkit/scene/LuPainter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
int g_sessions = 0;
ULONG_PTR g_token = 0;
bool g_ok = false;
std::vector<void (*)()>& shutdownHooks()
{
    // A local static is built on first use, so hooks can be registered even during the static
    // initialisation of other files.
    static std::vector<void (*)()> hooks;
    return hooks;
}
} // namespace

LuGdiplusSession::LuGdiplusSession()
{
    // Later sessions just count up and share the first one's result through g_ok.
    if (g_sessions++ == 0) {
        Gdiplus::GdiplusStartupInput input;
        g_ok = Gdiplus::GdiplusStartup(&g_token, &input, nullptr) == Gdiplus::Ok;
    }
}

LuGdiplusSession::~LuGdiplusSession()
{
    if (--g_sessions == 0 && g_ok) {
        // Hooks run in reverse order of registration and before the shutdown, while GDI+ objects
        // can still be released. They stay registered for a later start.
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
    for (auto f : shutdownHooks())
        if (f == fn) return;
    shutdownHooks().push_back(fn);
}


// --- Pixel arithmetic (premultiplied 0xAARRGGBB, two channels a word at a time) ---

namespace {

// x / 255 rounded, for both 16-bit lanes of (channel * factor) products.
inline uint32_t div255Lanes(uint32_t t)
{
    // Adding 128 and then the high byte gives a rounded division without dividing. For 255 * 255 =
    // 65025: plus 128 is 65153, its high byte 254 makes 65407, and the shift gives 255. That is
    // also the largest lane, so nothing carries into its neighbour.
    t += 0x00800080u;
    return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// The pixel scaled by a / 256 (a in 0..256).
inline uint32_t scalePixel(uint32_t p, uint32_t a)
{
    if (a >= 256) return p;
    // Red and blue share one word, alpha and green the next, each with 8 spare bits for the
    // product. A channel of 255 at a = 128 gives (32640 + 128) >> 8 = 128.
    const uint32_t rb = (((p & 0x00FF00FFu) * a + 0x00800080u) >> 8) & 0x00FF00FFu;
    const uint32_t ag = ((((p >> 8) & 0x00FF00FFu) * a + 0x00800080u) >> 8) & 0x00FF00FFu;
    return rb | (ag << 8);
}

// Source over: s + d * (255 - alpha of s) / 255.
inline uint32_t over(uint32_t d, uint32_t s)
{
    const uint32_t sa = s >> 24;
    if (sa == 255) return s;
    if (sa == 0 && s == 0) return d;
    const uint32_t ia = 255 - sa;
    const uint32_t rb = div255Lanes((d & 0x00FF00FFu) * ia);
    const uint32_t ag = div255Lanes(((d >> 8) & 0x00FF00FFu) * ia);
    // The sum needs no clamp as long as s is premultiplied, its channels not above its alpha.
    // 0x80800000 over opaque white: white scaled by 127 leaves 0x7F per channel, giving
    // 0xFFFF7F7F.
    return s + (rb | (ag << 8));
}

// a + (b - a) * f / 256 per channel (f in 0..256).
inline uint32_t lerpPixel(uint32_t a, uint32_t b, uint32_t f)
{
    if (f == 0 || a == b) return a;
    if (f >= 256) return b;
    // The weights add up to 256, so a lane stays within 255 * 256 + 128 and does not overflow.
    // From 0 to 200 at f = 64: (12800 + 128) >> 8 = 50.
    const uint32_t g = 256 - f;
    const uint32_t rb = (((a & 0x00FF00FFu) * g + (b & 0x00FF00FFu) * f + 0x00800080u) >> 8) & 0x00FF00FFu;
    const uint32_t ag = ((((a >> 8) & 0x00FF00FFu) * g + ((b >> 8) & 0x00FF00FFu) * f + 0x00800080u) >> 8) & 0x00FF00FFu;
    return rb | (ag << 8);
}

// Turns a straight colour into a premultiplied one, with the opacity (0..256) folded into its
// alpha. 0x80FF0000 at 128 gets alpha (128 * 128 + 128) >> 8 = 64 and red 64, so 0x40400000.
inline uint32_t premultiply(uint32_t argb, uint32_t alpha256)
{
    uint32_t a = ((argb >> 24) * alpha256 + 128) >> 8;
    if (a > 255) a = 255;
    const uint32_t rb = div255Lanes((argb & 0x00FF00FFu) * a);
    const uint32_t g = div255Lanes(((argb >> 8) & 0xFFu) * a);
    return (a << 24) | rb | (g << 8);
}

// True for scaling and translation, where rectangles stay rectangles along the axes. Mirroring
// passes as well, so drawImage tests the signs itself.
bool isUpright(const LuTransform& t)
{
    return std::fabs(t.m12) < 1e-9 && std::fabs(t.m21) < 1e-9;
}

// The offset moves device coordinates to the origin of a layer that starts at (offsetX, offsetY).
Gdiplus::Matrix toMatrix(const LuTransform& t, double offsetX = 0, double offsetY = 0)
{
    return Gdiplus::Matrix(static_cast<Gdiplus::REAL>(t.m11), static_cast<Gdiplus::REAL>(t.m12),
                           static_cast<Gdiplus::REAL>(t.m21), static_cast<Gdiplus::REAL>(t.m22),
                           static_cast<Gdiplus::REAL>(t.dx - offsetX), static_cast<Gdiplus::REAL>(t.dy - offsetY));
}

} // namespace

LuPixelRect LuPixelRect::intersected(const LuPixelRect& o) const
{
    LuPixelRect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    if (r.isEmpty()) r = LuPixelRect{};
    return r;
}

LuPixelRect LuPixelRect::fromRect(const LuRectF& r)
{
    // Pixel i is in when its centre i + 0.5 lies in [left, right).
    auto first = [](double v) {
        // Taking the same rounding for both edges lets adjoining rectangles meet without gap or
        // overlap: 10.2 to 12.6 gives 10 to 13, and a neighbour starting at 12.6 begins at 13. The
        // limits keep the cast to int within its range.
        const double c = std::ceil(v - 0.5);
        return c < -1e9 ? -1000000000 : c > 1e9 ? 1000000000 : static_cast<int>(c);
    };
    LuPixelRect p{first(r.x), first(r.y), first(r.x + r.width), first(r.y + r.height)};
    if (p.isEmpty()) p = LuPixelRect{};
    return p;
}

// --- The painter ---

LuPainter::LuPainter(uint32_t* pixels, int width, int height, int stride)
    : px_(pixels), w_(width), h_(height), stride_(stride), clip_{0, 0, width, height}
{}

LuPainter::~LuPainter()
{
    // An open layer has to reach the pixels first; the flush then makes GDI+ finish its writes
    // before the caller uses the buffer.
    endItem();
    if (graphics_) graphics_->Flush(Gdiplus::FlushIntentionSync);
}

void LuPainter::applyRenderQuality(Gdiplus::Graphics* g)
{
    g->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
    g->SetInterpolationMode(Gdiplus::InterpolationModeLowQuality);
    g->SetCompositingQuality(Gdiplus::CompositingQualityHighSpeed);
}

void LuPainter::setTransform(const LuTransform& t)
{
    if (t == transform_) return;
    transform_ = t;
    upright_ = isUpright(t);
    gdiplusStale_ = true;
}

void LuPainter::setOpacity(double o)
{
    o = std::clamp(o, 0.0, 1.0);
    // Opacity works in steps of 1/256: 0.5 becomes 128, and 0.001 rounds to 0, which draws
    // nothing. The exact value is kept as well, since callers read it back.
    const int a = static_cast<int>(std::lround(o * 256));
    opacity_ = o;
    if (a != alpha_) {
        alpha_ = a;
        gdiplusStale_ = true;
    }
}

void LuPainter::restore(int state)
{
    if (state < 0) state = 0;
    // No clip was added since that state, so there is nothing to undo.
    if (static_cast<size_t>(state) >= clips_.size()) return;
    // An entry stores the bounds from before it was pushed, so the first entry to be dropped holds
    // the clip to return to. With four clips, restore(2) takes the bounds from entry 2 and keeps
    // entries 0 and 1.
    clip_ = clips_[static_cast<size_t>(state)].bounds;
    complexClip_ = clips_[static_cast<size_t>(state)].complexBefore;
    clips_.resize(static_cast<size_t>(state));
    gdiplusStale_ = true;
}

void LuPainter::clipTo(const LuRectF& r)
{
    // Must be recorded before clip_ narrows, as restore reads the old bounds from it. The
    // rectangle stays in local coordinates with its transform for the replay into GDI+.
    clips_.push_back(Clip{transform_, {r}, clip_, complexClip_});
    clip_ = clip_.intersected(LuPixelRect::fromRect(transform_.mapRect(r)));
    // Under rotation or shear clip_ is just the box around the true clip.
    if (!upright_) complexClip_ = true;
    gdiplusStale_ = true;
}

void LuPainter::clipToRegion(const std::vector<LuRectF>& rects)
{
    if (rects.size() == 1) {
        clipTo(rects.front());
        return;
    }
    clips_.push_back(Clip{transform_, rects, clip_, complexClip_});
    LuRectF bound;
    for (const LuRectF& r : rects) bound = bound.united(r);
    // The box around all rectangles; the exact shape is kept in clips_.
    clip_ = clip_.intersected(LuPixelRect::fromRect(transform_.mapRect(bound)));
    if (!rects.empty()) complexClip_ = true;
    gdiplusStale_ = true;
}

void LuPainter::clearPixels(const LuPixelRect& r)
{
    // Neither transform nor clip applies here, just the limits of the surface. stride_ counts
    // pixels, not bytes.
    const LuPixelRect c = r.intersected(LuPixelRect{0, 0, w_, h_});
    for (int y = c.y0; y < c.y1; ++y) std::fill_n(px_ + static_cast<size_t>(y) * stride_ + c.x0, c.x1 - c.x0, 0u);
}

// The returned object may belong to a layer that endItem destroys, so it is fetched anew for each
// drawing call.
Gdiplus::Graphics* LuPainter::graphics()
{
    if (!graphics_) {
        // The bitmap works directly on px_ without a copy, so both routes write to the same
        // memory.
        bitmap_ = std::make_unique<Gdiplus::Bitmap>(w_, h_, stride_ * 4, PixelFormat32bppPARGB,
                                                    reinterpret_cast<BYTE*>(px_));
        graphics_ = std::make_unique<Gdiplus::Graphics>(bitmap_.get());
        applyRenderQuality(graphics_.get());
        gdiplusStale_ = true;
    }
    Gdiplus::Graphics* g = graphics_.get();
    double ox = 0, oy = 0;
    // Drawing goes into the layer at full strength and is faded once on merging, so overlapping
    // shapes do not show through each other.
    if (alpha_ < 256) {
        // A layer over the clip's pixels, blended in by endItem.
        if (!layerGraphics_ || layerAlpha_ != alpha_) {
            // A layer has a single alpha, so one begun at another opacity is merged first.
            endItem();
            layerRect_ = clip_;
            // A bitmap needs some size even if the clip is empty.
            if (layerRect_.isEmpty()) layerRect_ = LuPixelRect{0, 0, 1, 1};
            const int lw = layerRect_.x1 - layerRect_.x0, lh = layerRect_.y1 - layerRect_.y0;
            layerPixels_.assign(static_cast<size_t>(lw) * lh, 0u);
            layerBitmap_ = std::make_unique<Gdiplus::Bitmap>(lw, lh, lw * 4, PixelFormat32bppPARGB,
                                                             reinterpret_cast<BYTE*>(layerPixels_.data()));
            layerGraphics_ = std::make_unique<Gdiplus::Graphics>(layerBitmap_.get());
            applyRenderQuality(layerGraphics_.get());
            layerAlpha_ = alpha_;
            gdiplusStale_ = true;
        }
        g = layerGraphics_.get();
        // With a layer starting at device pixel (100, 40), that pixel becomes (0, 0) in the layer.
        ox = layerRect_.x0;
        oy = layerRect_.y0;
    }
    if (gdiplusStale_) {
        g->ResetClip();
        // Each clip is intersected under the transform it was made with; the current transform is
        // set after them.
        for (const Clip& c : clips_) {
            Gdiplus::Matrix m = toMatrix(c.transform, ox, oy);
            g->SetTransform(&m);
            if (c.rects.size() == 1) {
                g->IntersectClip(luToGdi(c.rects.front()));
            } else {
                Gdiplus::Region region;
                // A new region is infinite, so it is emptied before the union. With no rectangles
                // it stays empty and clips everything away.
                region.MakeEmpty();
                for (const LuRectF& r : c.rects) region.Union(luToGdi(r));
                g->SetClip(&region, Gdiplus::CombineModeIntersect);
            }
        }
        Gdiplus::Matrix m = toMatrix(transform_, ox, oy);
        g->SetTransform(&m);
        gdiplusStale_ = false;
    }
    return g;
}

void LuPainter::endItem()
{
    if (!layerGraphics_) return;
    // GDI+ may still hold back drawing; it must be in layerPixels_ before they are read below.
    layerGraphics_->Flush(Gdiplus::FlushIntentionSync);
    // The graphics object draws on the bitmap, so it goes first.
    layerGraphics_.reset();
    layerBitmap_.reset();
    const int lw = layerRect_.x1 - layerRect_.x0;
    const LuPixelRect r = layerRect_.intersected(LuPixelRect{0, 0, w_, h_});
    for (int y = r.y0; y < r.y1; ++y) {
        const uint32_t* src = layerPixels_.data() + static_cast<size_t>(y - layerRect_.y0) * lw + (r.x0 - layerRect_.x0);
        blendSpan(px_ + static_cast<size_t>(y) * stride_ + r.x0, src, r.x1 - r.x0, layerAlpha_);
    }
    // The next GDI+ call may use another surface, which needs the clips and transform set again.
    gdiplusStale_ = true;
}

void LuPainter::blendSpan(uint32_t* dst, const uint32_t* src, int n, int alpha)
{
    if (alpha >= 256) {
        for (int i = 0; i < n; ++i) dst[i] = over(dst[i], src[i]);
    } else {
        for (int i = 0; i < n; ++i) dst[i] = over(dst[i], scalePixel(src[i], static_cast<uint32_t>(alpha)));
    }
}

void LuPainter::fillRect(const LuRectF& r, uint32_t argb)
{
    if (r.isEmpty() || (argb >> 24) == 0 || alpha_ <= 0) return;
    // GDI+ takes the straight colour; the opacity is applied by the layer.
    if (!drawsItself()) {
        if (Gdiplus::Graphics* g = graphics()) {
            Gdiplus::SolidBrush brush{Gdiplus::Color(static_cast<Gdiplus::ARGB>(argb))};
            g->FillRectangle(&brush, luToGdi(r));
        }
        return;
    }
    const LuPixelRect p = LuPixelRect::fromRect(transform_.mapRect(r)).intersected(clip_);
    if (p.isEmpty()) return;
    const uint32_t s = premultiply(argb, static_cast<uint32_t>(alpha_));
    // A faint colour can round away: alpha 1 at opacity 100 gives (100 + 128) >> 8 = 0.
    if (s >> 24 == 0) return;
    for (int y = p.y0; y < p.y1; ++y) {
        uint32_t* row = px_ + static_cast<size_t>(y) * stride_;
        if (s >> 24 == 255) {
            std::fill(row + p.x0, row + p.x1, s);
        } else {
            for (int x = p.x0; x < p.x1; ++x) row[x] = over(row[x], s);
        }
    }
}

void LuPainter::drawPixels(const uint32_t* data, int w, int h, int stride, double x, double y)
{
    if (!data || w <= 0 || h <= 0 || alpha_ <= 0) return;
    const LuPointF at = transform_.map(LuPointF{x, y});
    // Only the position follows the transform, rounded to whole pixels; the block itself is not
    // scaled.
    const int ox = static_cast<int>(std::lround(at.x)), oy = static_cast<int>(std::lround(at.y));
    const LuPixelRect p = LuPixelRect{ox, oy, ox + w, oy + h}.intersected(clip_);
    for (int yy = p.y0; yy < p.y1; ++yy)
        blendSpan(px_ + static_cast<size_t>(yy) * stride_ + p.x0, data + static_cast<size_t>(yy - oy) * stride + (p.x0 - ox),
                  p.x1 - p.x0, alpha_);
}

void LuPainter::drawImage(const LuPixels& image, const LuRectF& target, const LuRectF& source)
{
    if (image.isNull() || target.isEmpty() || source.isEmpty() || alpha_ <= 0) return;
    if (!drawsItself() || transform_.m11 <= 0 || transform_.m22 <= 0) {
        Gdiplus::Graphics* g = graphics();
        if (!g || !image.bitmap) return;
        Gdiplus::ImageAttributes attrs;
        // Keeps the filter from mixing transparent surroundings into the image's edges.
        attrs.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
        g->DrawImage(image.bitmap, luToGdi(target), static_cast<Gdiplus::REAL>(source.x),
                     static_cast<Gdiplus::REAL>(source.y), static_cast<Gdiplus::REAL>(source.width),
                     static_cast<Gdiplus::REAL>(source.height), Gdiplus::UnitPixel, &attrs);
        return;
    }
    const LuRectF d = transform_.mapRect(target);
    // The uncut rectangle is kept beside p, as source positions are counted from its corner, not
    // from the clipped one.
    const LuPixelRect all = LuPixelRect::fromRect(d);
    const LuPixelRect p = all.intersected(clip_);
    if (p.isEmpty()) return;
    // The source part's pixels (edge pixels repeat beyond it).
    const int sx0 = std::clamp(static_cast<int>(std::floor(source.x + 1e-9)), 0, image.width - 1);
    // The small tolerance absorbs rounding errors: 2.9999999999 counts as 3. The end is kept at
    // least one pixel after the start.
    const int sy0 = std::clamp(static_cast<int>(std::floor(source.y + 1e-9)), 0, image.height - 1);
    const int sx1 = std::clamp(static_cast<int>(std::ceil(source.x + source.width - 1e-9)), sx0 + 1, image.width);
    const int sy1 = std::clamp(static_cast<int>(std::ceil(source.y + source.height - 1e-9)), sy0 + 1, image.height);
    // At equal size and a whole source origin each device pixel has one source pixel, so no
    // filtering is needed.
    const bool sameSize = std::fabs(d.width - source.width) < 1e-6 && std::fabs(d.height - source.height) < 1e-6 &&
                          std::fabs(source.x - sx0) < 1e-6 && std::fabs(source.y - sy0) < 1e-6;
    if (sameSize) {
        for (int y = p.y0; y < p.y1; ++y) {
            // Rounding may yield a row beyond the source part; it repeats the last one.
            const int sy = std::min(sy0 + (y - all.y0), sy1 - 1);
            const uint32_t* src = image.data + static_cast<size_t>(sy) * image.width + sx0 + (p.x0 - all.x0);
            int n = std::min(p.x1 - p.x0, sx1 - sx0 - (p.x0 - all.x0));
            if (n > 0) blendSpan(px_ + static_cast<size_t>(y) * stride_ + p.x0, src, n, alpha_);
        }
        return;
    }
    // Bilinear: for each device column and row the two source pixels and the weight of the
    // second. A device pixel's corner maps into the source (as GDI+ scales), and the pixel
    // after the source part is the image's own neighbour (within the image).
    struct Tap {
        int a, b;
        uint32_t f;
    };
    auto taps = [](int from, int to, double origin, double scale, double sourceStart, int lo, int hi) {
        std::vector<Tap> out;
        out.reserve(static_cast<size_t>(to - from));
        for (int i = from; i < to; ++i) {
            // Doubling a 2 pixel wide image has scale 0.5: column 1 gives u = 0.5, so pixels 0 and
            // 1 at weight 128. Column 3 gives u = 1.5, where both taps clamp to pixel 1 and the
            // weight becomes 0.
            const double u = sourceStart + (i - origin) * scale;
            const double fl = std::floor(u);
            int a = static_cast<int>(fl);
            uint32_t f = static_cast<uint32_t>(std::lround((u - fl) * 256));
            int b = a + 1;
            // A fraction that rounds up to a whole pixel moves on to the next one with no weight.
            if (f >= 256) {
                f = 0;
                a = b;
                b = a + 1;
            }
            a = std::clamp(a, lo, hi - 1);
            b = std::clamp(b, lo, hi - 1);
            out.push_back(Tap{a, b, a == b ? 0u : f});
        }
        return out;
    };
    // Computed once per column and row, then shared by all the pixels.
    const std::vector<Tap> cols = taps(p.x0, p.x1, d.x, source.width / d.width, source.x, 0, image.width);
    const std::vector<Tap> rows = taps(p.y0, p.y1, d.y, source.height / d.height, source.y, 0, image.height);
    const int n = p.x1 - p.x0;
    for (int j = 0; j < p.y1 - p.y0; ++j) {
        const Tap& ry = rows[static_cast<size_t>(j)];
        const uint32_t* top = image.data + static_cast<size_t>(ry.a) * image.width;
        const uint32_t* bottom = image.data + static_cast<size_t>(ry.b) * image.width;
        uint32_t* dst = px_ + static_cast<size_t>(p.y0 + j) * stride_ + p.x0;
        for (int i = 0; i < n; ++i) {
            const Tap& cx = cols[static_cast<size_t>(i)];
            // Mixing premultiplied pixels keeps colour in proportion to alpha, so the opacity can
            // be applied after the filter.
            uint32_t c = lerpPixel(top[cx.a], top[cx.b], cx.f);
            if (ry.f) c = lerpPixel(c, lerpPixel(bottom[cx.a], bottom[cx.b], cx.f), ry.f);
            if (alpha_ < 256) c = scalePixel(c, static_cast<uint32_t>(alpha_));
            dst[i] = over(dst[i], c);
        }
    }
}

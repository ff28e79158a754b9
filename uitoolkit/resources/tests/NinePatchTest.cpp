#include <gtest/gtest.h>

#include <sstream>

#include <windows.h>
#include <psapi.h>

#include "uitoolkit/resources/LuImage.h"
#include "uitoolkit/resources/LuNinePatch.h"
#include "uitoolkit/resources/tests/PaintSupport.h"

namespace {

constexpr uint32_t kBackdrop = 0xFF00FF00u; // green never occurs in the source image
// Border pixels have blue 0x40 and this has 0xA0, so no border pixel can equal it. The main test
// relies on that when it picks the tolerance by comparing with kCentre.
constexpr uint32_t kCentre = 0xFF3050A0u;

// A source whose border pixels all differ (red from x, green from y) and whose centre is one
// colour, so that where every target pixel came from can be read back.
struct Source {
    int w, h;
    LuBorders b;
    std::vector<uint32_t> px;
    std::unique_ptr<Gdiplus::Bitmap> bmp;
    Source(int width, int height, LuBorders borders) : w(width), h(height), b(borders)
    {
        px.resize(w * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool centre = x >= b.left && x < w - b.right && y >= b.top && y < h - b.bottom;
                px[y * w + x] = centre ? kCentre : 0xFF000000u | ((10 + x * 7) << 16) | ((y * 9) << 8) | 0x40;
            }
        bmp = bitmapFrom(w, h, px);
    }
    uint32_t at(int x, int y) const { return px[y * w + x]; }
    // Opaque: the premultiplied pixels are the plain ones.
    LuPixels pixels() const { return LuPixels{px.data(), w, h, bmp.get()}; }
};

// Where a target pixel's colour comes from: corners one to one, edges repeating the source
// strip from the target's inner start, the centre the centre colour. The right and bottom
// borders lie above the left and top ones when the target is smaller than the borders.
uint32_t expectedAt(const Source& s, int W, int H, int u, int v)
{
    // These are the lengths of the repeating strips and are used as divisors below, so a source
    // must be larger than its borders in both directions.
    const int innerW = s.w - s.b.left - s.b.right, innerH = s.h - s.b.top - s.b.bottom;
    int sx, sy;
    bool innerCol = false, innerRow = false;
    // The right border is tested first and so wins where the borders overlap. With s.w = 31, W = 8
    // and a right border of 10, every u lands here: u = 0 reads source column 23 and u = 7 reads
    // column 30.
    if (u >= W - s.b.right)
        sx = s.w - (W - u);
    else if (u < s.b.left)
        sx = u;
    else {
        // With a left border of 1 and innerW = 20, u = 81 gives 1 + 80 % 20 = 1, the start of a
        // new copy.
        sx = s.b.left + (u - s.b.left) % innerW;
        innerCol = true;
    }
    // Rows follow the same rule. With s.h = 16, H = 5 and borders of 4 and 3, rows 2..4 read
    // source rows 13..15 and only rows 0 and 1 come from the top border.
    if (v >= H - s.b.bottom)
        sy = s.h - (H - v);
    else if (v < s.b.top)
        sy = v;
    else {
        sy = s.b.top + (v - s.b.top) % innerH;
        innerRow = true;
    }
    // The centre is stretched, not repeated, so sx and sy mean nothing there; its single colour is
    // the answer.
    if (innerCol && innerRow) return kCentre;
    return s.at(sx, sy);
}

// One target size for one source; what names the case in the failure message.
struct PatchCase {
    const char* what;
    int w, h;
    LuBorders b;
    int targetW, targetH;
};

// Serves both TEST_P and TEST_F tests. A TEST_F test must not call GetParam, as it has no
// parameter.
class NinePatch : public ::testing::TestWithParam<PatchCase> {
protected:
    // Starts before the test body and ends after it, so the bitmaps local to a test are freed
    // while GDI+ still runs.
    LuGdiplusSession gdiplus;
};

TEST_P(NinePatch, EveryPixelComesFromItsSourcePixel)
{
    const PatchCase& c = GetParam();
    Source src(c.w, c.h, c.b);
    Canvas canvas(140, 80, kBackdrop);
    const int X = 7, Y = 5;
    luPaintNinePatch(canvas.p, src.pixels(), X, Y, c.targetW, c.targetH, c.b, true);
    int wrong = 0;
    std::ostringstream first;
    for (int y = 0; y < canvas.h; ++y)
        for (int x = 0; x < canvas.w; ++x) {
            const bool inside = x >= X && x < X + c.targetW && y >= Y && y < Y + c.targetH;
            const uint32_t want = inside ? expectedAt(src, c.targetW, c.targetH, x - X, y - Y) : kBackdrop;
            const uint32_t got = canvas.at(x, y);
            // The stretched centre may be filtered; borders and outside must be exact.
            const bool ok = want == kCentre ? nearColour(got, want, 3) : got == want;
            if (!ok && wrong++ == 0) first << "(" << x << "," << y << ") got " << std::hex << got << " want " << want;
        }
    EXPECT_EQ(wrong, 0) << c.what << ": first " << first.str();
}

// The first larger case has 100 - 1 - 10 = 89 inner columns, four strips of 20 and 9 over. The
// uneven one has 66 by 44 inner pixels over strips of 9, so both directions end in a part copy.
INSTANTIATE_TEST_SUITE_P(
    Targets, NinePatch,
    ::testing::Values(PatchCase{"image size", 31, 24, {1, 4, 10, 4}, 31, 24},
                      PatchCase{"larger: 20 px strip four times and 9 px once", 31, 24, {1, 4, 10, 4}, 100, 40},
                      PatchCase{"larger, uneven borders", 20, 16, {5, 4, 6, 3}, 77, 51},
                      PatchCase{"narrower than the borders", 31, 24, {1, 4, 10, 4}, 8, 40},
                      PatchCase{"smaller than the borders both ways", 20, 16, {5, 4, 6, 3}, 7, 5},
                      PatchCase{"bar fill borders, taller", 23, 24, {1, 0, 10, 0}, 60, 24},
                      PatchCase{"one pixel", 20, 16, {5, 4, 6, 3}, 1, 1}));

TEST_F(NinePatch, TopEdgeRepeatsTheMiddleStrip)
{
    Source src(31, 24, {1, 4, 10, 4});
    Canvas canvas(100, 40, kBackdrop);
    luPaintNinePatch(canvas.p, src.pixels(), 0, 0, 100, 40, src.b, true);
    // Columns 1..80 are four whole copies of source columns 1..20, 81..89 a 9-pixel part.
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 20; ++j) ASSERT_EQ(canvas.at(1 + 20 * k + j, 2), src.at(1 + j, 2)) << k << "," << j;
    for (int j = 0; j < 9; ++j) EXPECT_EQ(canvas.at(81 + j, 2), src.at(1 + j, 2)) << j;
    EXPECT_EQ(canvas.at(90, 2), src.at(21, 2)) << "the right corner starts at 100 - 10";
}

TEST_F(NinePatch, WithoutCentreTheMiddleStaysUntouched)
{
    Source src(20, 16, {5, 4, 6, 3});
    Canvas canvas(60, 40, kBackdrop);
    luPaintNinePatch(canvas.p, src.pixels(), 0, 0, 60, 40, src.b, false);
    EXPECT_EQ(canvas.at(30, 20), kBackdrop);
    EXPECT_EQ(canvas.at(5, 4), kBackdrop);
    EXPECT_EQ(canvas.at(0, 0), src.at(0, 0));
    EXPECT_EQ(canvas.at(59, 39), src.at(19, 15));
}

TEST_F(NinePatch, ZeroBordersStretchTheWholeImage)
{
    std::vector<uint32_t> px(4 * 4, 0xFF804020u);
    auto bmp = bitmapFrom(4, 4, px);
    Canvas canvas(40, 30, kBackdrop);
    luPaintNinePatch(canvas.p, LuPixels{px.data(), 4, 4, bmp.get()}, 10, 5, 20, 10, LuBorders{}, true);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= 10 && x < 30 && y >= 5 && y < 15;
            if (inside)
                ASSERT_TRUE(nearColour(canvas.at(x, y), 0xFF804020u, 3))
                    << x << "," << y << " " << std::hex << canvas.at(x, y);
            else
                ASSERT_EQ(canvas.at(x, y), kBackdrop) << x << "," << y;
        }
}

// The process's private bytes (committed memory).
size_t privateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX pmc{};
    pmc.cb = sizeof pmc;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof pmc);
    return pmc.PrivateUsage;
}

TEST_F(NinePatch, ATallStretchedImageCostsOnlyWhatTheFrameShows)
{
    // 480 x 20,000 pixels stretched from a small image, of which a 480 x 360 frame shows the
    // part 19,000 pixels down: no bitmap of the whole target may be made (it would be 38 MB).
    std::vector<uint32_t> px(6 * 6);
    for (int i = 0; i < 36; ++i) px[static_cast<size_t>(i)] = 0xFF000000u | (i * 7) << 16 | 0x2040;
    auto bmp = bitmapFrom(6, 6, px);
    const auto bytes = pngBytes(*bmp);
    LuImage img = LuImage::fromBytes(bytes.data(), bytes.size());
    ASSERT_FALSE(img.isNull());
    Canvas canvas(480, 360, kBackdrop);
    const size_t before = privateBytes();
    canvas.p.setTransform(LuTransform::fromTranslate(0, -19000));
    luPaintNinePatch(canvas.p, img, 0, 0, 480, 20000, LuBorders{1, 1, 1, 1}, true);
    luPaintNinePatch(canvas.p, img, 0, 0, 480, 20000, LuBorders{}, true);
    const size_t grown = privateBytes() - before;
    EXPECT_LT(grown, 8u << 20) << "bytes taken by painting a tall item";
    // The frame shows the stretched image's colours, no backdrop.
    EXPECT_NE(canvas.at(240, 180), kBackdrop);
    EXPECT_EQ(canvas.at(0, 0) >> 24, 0xFFu);
}

} // namespace

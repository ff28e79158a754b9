// Off-screen painting for pixel tests: a premultiplied 32-bit canvas with a toolkit painter
// and a GDI+ graphics on it, and pixel reads.
#pragma once
#include "uitoolkit/scene/LuGdiplus.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "uitoolkit/scene/LuGdiplus.h"
#include "uitoolkit/scene/LuPainter.h"

struct Canvas {
    int w, h;
    std::vector<uint32_t> pixels;
    std::unique_ptr<Gdiplus::Bitmap> bmp;
    std::unique_ptr<Gdiplus::Graphics> g;
    LuPainter p;
    // `fill` is opaque: premultiplied and plain words are the same.
    Canvas(int width, int height, uint32_t fill = 0xFF00FF00u)
        : w(width), h(height), pixels(static_cast<size_t>(width) * height, fill), p(pixels.data(), width, height, width)
    {
        bmp = std::make_unique<Gdiplus::Bitmap>(w, h, w * 4, PixelFormat32bppPARGB,
                                                reinterpret_cast<BYTE*>(pixels.data()));
        g.reset(Gdiplus::Graphics::FromImage(bmp.get()));
        g->SetInterpolationMode(Gdiplus::InterpolationModeLowQuality);
        g->SetCompositingQuality(Gdiplus::CompositingQualityHighSpeed);
    }
    uint32_t at(int x, int y) const
    {
        g->Flush(Gdiplus::FlushIntentionSync);
        return pixels[static_cast<size_t>(y) * w + x];
    }
};

// An ARGB bitmap made from pixel values (row by row).
inline std::unique_ptr<Gdiplus::Bitmap> bitmapFrom(int w, int h, const std::vector<uint32_t>& px)
{
    // px must hold at least w * h values.
    auto b = std::make_unique<Gdiplus::Bitmap>(w, h, PixelFormat32bppARGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b->SetPixel(x, y, Gdiplus::Color(px[y * w + x]));
    return b;
}

// Compares all four channels, alpha included, each on its own. With a tolerance of 3, 0xFF3050A0
// matches 0xFF3351A0, whose differences are 3 and 1.
inline bool nearColour(uint32_t a, uint32_t b, int tol)
{
    for (int s = 0; s < 32; s += 8) {
        const int ca = (a >> s) & 0xFF, cb = (b >> s) & 0xFF;
        if (ca - cb > tol || cb - ca > tol) return false;
    }
    return true;
}

// PNG bytes of a bitmap, and an LuImage decoded from them (images made by the tests).
inline std::vector<uint8_t> pngBytes(Gdiplus::Bitmap& bmp)
{
    // Stays empty if there is no PNG encoder or if the stream or the save fails.
    std::vector<uint8_t> out;
    UINT n = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&n, &size);
    // The size is in bytes and covers the strings that the codec entries point to, so buf must
    // live as long as codecs is used.
    std::vector<uint8_t> buf(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buf.data());
    Gdiplus::GetImageEncoders(n, size, codecs);
    for (UINT i = 0; i < n; ++i) {
        if (wcscmp(codecs[i].MimeType, L"image/png") != 0) continue;
        IStream* stream = nullptr;
        // TRUE makes the final Release free the memory, so the bytes are copied out before it.
        if (::CreateStreamOnHGlobal(nullptr, TRUE, &stream) != S_OK) return out;
        if (bmp.Save(stream, &codecs[i].Clsid, nullptr) == Gdiplus::Ok) {
            HGLOBAL mem = nullptr;
            ::GetHGlobalFromStream(stream, &mem);
            STATSTG st{};
            // The memory block can be larger than what was written; the stream's own size is the
            // exact length.
            stream->Stat(&st, STATFLAG_NONAME);
            const auto* p = static_cast<const uint8_t*>(::GlobalLock(mem));
            out.assign(p, p + st.cbSize.QuadPart);
            ::GlobalUnlock(mem);
        }
        stream->Release();
    }
    return out;
}

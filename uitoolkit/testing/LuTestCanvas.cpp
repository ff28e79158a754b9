/*
 * Lets GDI+, the toolkit's painter and plain reads share one block of pixels, so that a scene can
 * be drawn, inspected and stored without a window. The DIB section owns the memory; the GDI+
 * bitmap and the painter are given the same pointer, and nothing is copied between them. A check
 * expects a canvas that is already rendered and either stores it as the reference or compares it
 * pixel by pixel. An empty string then means success, any other text says what went wrong.
 */
#include "uitoolkit/testing/LuTestCanvas.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "uitoolkit/scene/LuGraphicsScene.h"

namespace {
bool pngEncoder(CLSID* clsid)
{
    UINT count = 0, size = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return false;
    // The size is in bytes and exceeds count structures, because the strings that MimeType and its
    // neighbours point to lie in the same buffer. It has to stay alive while the entries are read.
    std::vector<unsigned char> buf(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buf.data());
    if (Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok) return false;
    for (UINT i = 0; i < count; ++i) {
        if (wcscmp(codecs[i].MimeType, L"image/png") == 0) {
            *clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}
} // namespace

LuTestCanvas::LuTestCanvas(int width, int height, uint32_t background) : w_(width), h_(height)
{
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height; // top-down
    bi.bmiHeader.biPlanes = 1;
    // At 32 bits a row takes exactly width * 4 bytes without padding. The stride given to GDI+
    // below and the index y * w_ + x both rely on this.
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    dib_.reset(::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    bits_ = static_cast<uint32_t*>(bits);
    bitmap_ = new Gdiplus::Bitmap(width, height, width * 4, PixelFormat32bppPARGB, static_cast<BYTE*>(bits));
    graphics_ = new Gdiplus::Graphics(bitmap_);
    clear(background);
}

LuTestCanvas::~LuTestCanvas()
{
    // The graphics draws on the bitmap and the bitmap uses the section's memory without owning it,
    // so they go in the reverse order of their creation.
    delete graphics_;
    delete bitmap_;
    dib_.reset();
}

void LuTestCanvas::clear(uint32_t argb)
{
    // The word is stored as it is, so a translucent colour must come premultiplied:
    // half-transparent white is 0x80808080, not 0x80FFFFFF.
    for (int i = 0; i < w_ * h_; ++i) bits_[i] = argb;
}

void LuTestCanvas::render(LuGraphicsScene& scene)
{
    render(scene, LuRectF{0, 0, static_cast<double>(w_), static_cast<double>(h_)});
}

void LuTestCanvas::render(LuGraphicsScene& scene, const LuRectF& exposed, const LuTransform& view)
{
    // GDI+ may still hold back drawing made through graphics(); it must reach the memory before
    // the painter writes there directly.
    graphics_->Flush(Gdiplus::FlushIntentionSync);
    {
        LuPainter painter(bits_, w_, h_, w_);
        scene.render(&painter, exposed, view);
    }
}


bool LuTestCanvas::savePng(const std::wstring& path) const
{
    CLSID clsid;
    if (!pngEncoder(&clsid)) return false;
    return bitmap_->Save(path.c_str(), &clsid, nullptr) == Gdiplus::Ok;
}

bool luColorNear(uint32_t a, uint32_t b, int tol)
{
    for (int shift = 0; shift < 32; shift += 8) {
        // Signed differences keep a darker channel from wrapping round: 0x10 against 0x12 gives
        // -2, which passes with a tolerance of 2 and fails with 1.
        int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > tol || d < -tol) return false;
    }
    return true;
}

std::string luColorText(uint32_t c)
{
    char buf[32];
    snprintf(buf, sizeof buf, "#%08X", static_cast<unsigned>(c));
    return buf;
}

std::string LuTestCanvas::compareWithPng(const std::wstring& path, int tolerance) const
{
    Gdiplus::Bitmap ref(path.c_str());
    if (ref.GetLastStatus() != Gdiplus::Ok) return "cannot read the reference image";
    // The loops below use the canvas's coordinates on the reference, so both must have the same
    // size.
    if (static_cast<int>(ref.GetWidth()) != w_ || static_cast<int>(ref.GetHeight()) != h_)
        return "reference has another size";
    int differing = 0;
    std::string first;
    for (int y = 0; y < h_; ++y) {
        for (int x = 0; x < w_; ++x) {
            Gdiplus::Color c;
            ref.GetPixel(x, y, &c);
            if (!luColorNear(pixel(x, y), c.GetValue(), tolerance)) {
                // Only the first difference in row order is described, but the scan goes on to
                // count the rest, as in "pixel (3, 0) is #FF000000, reference #FFFFFFFF; 12 pixels
                // differ".
                if (first.empty())
                    first = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                            luColorText(pixel(x, y)) + ", reference " + luColorText(c.GetValue());
                ++differing;
            }
        }
    }
    if (!differing) return "";
    return first + "; " + std::to_string(differing) + " pixels differ";
}

std::string luCheckReference(const LuTestCanvas& canvas, const std::wstring& folder, const std::wstring& name,
                             int tolerance)
{
    std::wstring path = folder + L"\\" + name;
    const char* write = std::getenv("QUELO_WRITE_REFERENCES");
    // An unset variable gives null, which must be tested before a string is made from it. Only the
    // exact value "1" writes; "0" or "true" still compare.
    if (write && std::string(write) == "1") return canvas.savePng(path) ? "" : "cannot write the reference image";
    return canvas.compareWithPng(path, tolerance);
}

/*
 * Decodes image bytes through GDI+ into shared data and hands out light handles to it. Loading
 * resolves the path, looks in the cache and decodes on a miss, with frame counts and delays read
 * at that time. Pixels are copied out of the bitmap on demand and kept until another frame is
 * asked for. Since copies of an image share one data block, selecting a frame through one copy
 * changes it for all of them.
 */
#include "uitoolkit/resources/LuImage.h"
#include "common/Handle.h"

#include "uitoolkit/scene/LuGdiplus.h"

#include <map>

#include "uitoolkit/core/LuDebug.h"
#include "uitoolkit/scene/LuGdiplus.h"
#include "uitoolkit/resources/LuAssignLib.h"
#include "uitoolkit/resources/LuNinePatch.h"
#include "uitoolkit/resources/LuResourceLib.h"

// The state behind every copy of an image, freed when the last copy and the cache entry are gone.
struct LuImage::Data {
    IStream* stream = nullptr; // GDI+ reads lazily from it: it lives as long as the bitmap
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
    int width = 0;
    int height = 0;
    int frames = 1;
    std::vector<int> delaysMs;
    int active = 0;
    std::vector<uint32_t> pixels; // premultiplied, of frame pixelsFrame
    // The frame held in pixels; -1 until the first read, so it never matches the active frame
    // then.
    int pixelsFrame = -1;
    ~Data()
    {
        // The bitmap must go before its stream, as it may still read from it.
        bitmap.reset();
        if (stream) stream->Release();
    }
};

namespace {

std::map<std::wstring, std::shared_ptr<LuImage::Data>>& cache()
{
    static std::map<std::wstring, std::shared_ptr<LuImage::Data>> c;
    return c;
}

// Each early return leaves the count at 1, so an image whose frames or delays can't be read is
// shown as a still one.
void readFrames(LuImage::Data& d)
{
    Gdiplus::Bitmap& bmp = *d.bitmap;
    const UINT dims = bmp.GetFrameDimensionsCount();
    if (dims == 0) return;
    std::vector<GUID> ids(dims);
    Gdiplus::Status st = bmp.GetFrameDimensionsList(ids.data(), dims);
    if (st != Gdiplus::Ok) {
        luDebug(L"LuImage::initFrames " + std::to_wstring(static_cast<int>(st)));
        return;
    }
    const UINT frames = bmp.GetFrameCount(&ids[0]);
    if (frames < 2) return;
    const UINT size = bmp.GetPropertyItemSize(PropertyTagFrameDelay);
    if (size < sizeof(Gdiplus::PropertyItem)) {
        luDebug(L"LuImage::initFrames " + std::to_wstring(static_cast<int>(bmp.GetLastStatus())));
        return;
    }
    // GDI+ writes the item header and its values into one block, so the buffer has the size it
    // reported, not that of the struct.
    std::vector<unsigned char> buf(size);
    auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buf.data());
    st = bmp.GetPropertyItem(PropertyTagFrameDelay, size, item);
    if (st != Gdiplus::Ok) {
        luDebug(L"LuImage::initFrames " + std::to_wstring(static_cast<int>(st)));
        return;
    }
    d.frames = static_cast<int>(frames);
    // The length is in bytes: 12 bytes hold three 4-byte delays. Frames beyond the stored values
    // keep a delay of 0.
    const size_t n = item->length / sizeof(LONG);
    const auto* values = static_cast<const LONG*>(item->value);
    d.delaysMs.assign(frames, 0);
    // Hundredths of a second become milliseconds: a stored 10 gives 100.
    for (size_t i = 0; i < frames && i < n; ++i) d.delaysMs[i] = static_cast<int>(values[i]) * 10;
}

// Works on a copy of the bytes, so the caller's buffer need not outlive the call. Any failure
// returns null.
std::shared_ptr<LuImage::Data> decode(const void* data, size_t size)
{
    if (data == nullptr || size == 0) return nullptr;
    quelo::ScopedGlobalMemory mem(::GlobalAlloc(GMEM_MOVEABLE, size));
    if (!mem) return nullptr;
    void* p = ::GlobalLock(mem.get());
    if (!p) return nullptr;
    memcpy(p, data, size);
    ::GlobalUnlock(mem.get());
    IStream* stream = nullptr;
    if (::CreateStreamOnHGlobal(mem.get(), TRUE, &stream) != S_OK) return nullptr;
    mem.release(); // the stream owns the memory now and frees it with its last release
    auto d = std::make_shared<LuImage::Data>();
    // Handed over before the bitmap is created, so that the returns below release the stream
    // through the destructor.
    d->stream = stream;
    d->bitmap.reset(Gdiplus::Bitmap::FromStream(stream));
    if (!d->bitmap || d->bitmap->GetLastStatus() != Gdiplus::Ok) return nullptr;
    d->width = static_cast<int>(d->bitmap->GetWidth());
    d->height = static_cast<int>(d->bitmap->GetHeight());
    if (d->width <= 0 || d->height <= 0) return nullptr;
    readFrames(*d);
    return d;
}

} // namespace

// The theme is registered before the lookup so that its resources can be found. Different
// spellings that resolve to the same path share one entry. Failures are not cached, so the next
// call tries again.
LuImage LuImage::load(const std::wstring& path)
{
    luRegisterDefaultTheme();
    const std::wstring resolved = LuAssignLib::instance().resolve(path);
    auto it = cache().find(resolved);
    if (it != cache().end()) return LuImage(it->second);
    LuBytes bytes;
    if (!LuResourceLib::instance().load(resolved, bytes)) return LuImage();
    auto d = decode(bytes.data, bytes.size);
    if (!d) return LuImage();
    // The cached bitmaps have to be destroyed while GDI+ is still running.
    LuGdiplusSession::atShutdown(&LuImage::clearCache);
    cache()[resolved] = d;
    return LuImage(d);
}

LuImage LuImage::fromBytes(const void* data, size_t size)
{
    return LuImage(decode(data, size));
}

void LuImage::clearCache()
{
    cache().clear();
}

int LuImage::width() const
{
    return d_ ? d_->width : 0;
}
int LuImage::height() const
{
    return d_ ? d_->height : 0;
}
int LuImage::frameCount() const
{
    return d_ ? d_->frames : 0;
}
int LuImage::activeFrame() const
{
    return d_ ? d_->active : 0;
}
Gdiplus::Bitmap* LuImage::bitmap() const
{
    return d_ ? d_->bitmap.get() : nullptr;
}

// The result points into the shared data rather than owning a copy, so an image must stay alive
// while it is used, and reading another frame overwrites the contents.
LuPixels LuImage::pixels() const
{
    if (!d_) return LuPixels{};
    if (d_->pixelsFrame != d_->active) {
        // Cleared first, so if the lock fails the frame is fully transparent.
        d_->pixels.assign(static_cast<size_t>(d_->width) * d_->height, 0u);
        Gdiplus::BitmapData data{};
        data.Width = static_cast<UINT>(d_->width);
        data.Height = static_cast<UINT>(d_->height);
        data.Stride = d_->width * 4;
        data.PixelFormat = PixelFormat32bppPARGB;
        // With the user buffer flag GDI+ converts straight into this memory, 4 bytes per pixel and
        // no row padding.
        data.Scan0 = d_->pixels.data();
        Gdiplus::Rect all(0, 0, d_->width, d_->height);
        if (d_->bitmap->LockBits(&all, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                                 PixelFormat32bppPARGB, &data) == Gdiplus::Ok)
            d_->bitmap->UnlockBits(&data);
        else
            luDebug(L"LuImage::pixels " + std::to_wstring(static_cast<int>(d_->bitmap->GetLastStatus())));
        // Also set after a failure, so the read is not repeated on every paint of the same frame.
        d_->pixelsFrame = d_->active;
    }
    return LuPixels{d_->pixels.data(), d_->width, d_->height, d_->bitmap.get()};
}

int LuImage::frameDelay(int n) const
{
    if (!d_ || n < 0 || n >= static_cast<int>(d_->delaysMs.size())) return 0;
    return d_->delaysMs[n];
}

void LuImage::setActiveFrame(int n)
{
    if (!d_ || d_->frames < 2) return;
    // The remainder keeps the sign of n, so with 4 frames -1 stays -1 and is moved to 3, while 5
    // becomes 1.
    int frame = n % d_->frames;
    if (frame < 0) frame += d_->frames;
    const Gdiplus::Status st = d_->bitmap->SelectActiveFrame(&Gdiplus::FrameDimensionTime, frame);
    if (st != Gdiplus::Ok) {
        luDebug(L"LuImage::setActiveFrame " + std::to_wstring(static_cast<int>(st)));
        return;
    }
    // Changed only after GDI+ accepted the frame; pixels() notices the difference and reads again.
    d_->active = frame;
}

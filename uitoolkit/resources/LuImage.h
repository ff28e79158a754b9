// Images loaded by resource path ("lugui:shadow.png"), decoded once per process through GDI+
// and shared through a cache keyed by the resolved path. Animated images (GIF) know their
// frames and per-frame delays.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "uitoolkit/scene/LuPainter.h"

class LuImage {
public:
    LuImage() = default; // the null image

    // Loads (or takes from the cache) the image of a resource path; null when the path
    // resolves to no data or the data is not an image. The first call registers the theme.
    static LuImage load(const std::wstring& path);
    // Decodes bytes that are not in any mapping (not cached).
    static LuImage fromBytes(const void* data, size_t size);
    // Drops every cached image (before GDI+ shuts down).
    static void clearCache();

    bool isNull() const { return !d_; }
    explicit operator bool() const { return !isNull(); }
    int width() const;
    int height() const;
    // Frames in the time dimension (1 for still images, 0 for the null image).
    int frameCount() const;
    // Frame n modulo the frame count; ignored by images with fewer than two frames.
    void setActiveFrame(int n);
    int activeFrame() const;
    // Delay of frame n in milliseconds (the image stores hundredths of a second); 0 when
    // unknown.
    int frameDelay(int n) const;

    Gdiplus::Bitmap* bitmap() const;
    // The active frame's premultiplied pixels (read from the bitmap once per frame shown).
    LuPixels pixels() const;
    // Identifies the decoded image (shared by every copy); empty for the null image.
    std::shared_ptr<const void> identity() const { return d_; }
    bool operator==(const LuImage& o) const { return d_ == o.d_; }
    bool operator!=(const LuImage& o) const { return d_ != o.d_; }

    struct Data;

private:
    explicit LuImage(std::shared_ptr<Data> d) : d_(std::move(d)) {}
    std::shared_ptr<Data> d_;
};

/*
 * Turns an image name into a GDI+ bitmap: skinImage() looks the name up in kTable, decode() loads
 * the matching resource, and a map keeps the result for later calls. GDI+ must be started before
 * the first call, because a failed decode is kept as well.
 */
#include "SkinImages.h"
#include "SkinImageIds.h"
#include "common/Lock.h"
#include <map>
#include <objidl.h>
#include <shlwapi.h>
#include <gdiplus.h>

namespace quelo {
namespace {

const SkinImageEntry kTable[] = {
    {L"button_click.png", IDR_BUTTON_CLICK},   {L"button_hover.png", IDR_BUTTON_HOVER},
    {L"button_normal.png", IDR_BUTTON_NORMAL}, {L"button_foucs.png", IDR_BUTTON_FOUCS},
    {L"button_disable.png", IDR_BUTTON_DISABLE}, {L"hover_close.png", IDR_HOVER_CLOSE},
    {L"normal_close.png", IDR_NORMAL_CLOSE},   {L"press_close.png", IDR_PRESS_CLOSE},
    {L"min_hover.png", IDR_MIN_HOVER},         {L"min_normal.png", IDR_MIN_NORMAL},
    {L"min_press.png", IDR_MIN_PRESS},         {L"background.png", IDR_BACKGROUND},
    {L"icon.png", IDR_ICON},                   {L"retry_icon.png", IDR_RETRY_ICON},
    {L"Quelo.png", IDR_QUELO},                 {L"Quelo5.png", IDR_QUELO5},
    {L"edit_bk.png", IDR_EDIT_BK},             {L"uninstall_bk.png", IDR_UNINSTALL_BK},
    {L"arrow.png", IDR_ARROW},                 {L"progressbar.png", IDR_PROGRESSBAR},
    {L"progressbar_bk.png", IDR_PROGRESSBAR_BK},
};

// Returns a new bitmap that the caller owns, or null when the resource is missing, empty or not
// decodable.
Gdiplus::Bitmap* decode(int id)
{
    HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC res = ::FindResourceW(module, MAKEINTRESOURCEW(id), RT_RCDATA);
    if (!res) return nullptr;
    const void* data = ::LockResource(::LoadResource(module, res));
    const DWORD size = ::SizeofResource(module, res);
    // Also covers a failed LoadResource(), since LockResource() then returns null.
    if (!data || !size) return nullptr;
    IStream* stream = ::SHCreateMemStream(static_cast<const BYTE*>(data), size);
    if (!stream) return nullptr;
    Gdiplus::Bitmap* decoded = Gdiplus::Bitmap::FromStream(stream);
    stream->Release();
    if (decoded && decoded->GetLastStatus() != Gdiplus::Ok) {
        delete decoded;
        return nullptr;
    }
    // A copy in 32-bit premultiplied form: independent of the stream and quick to draw.
    Gdiplus::Bitmap* bitmap = new Gdiplus::Bitmap(decoded->GetWidth(), decoded->GetHeight(), PixelFormat32bppPARGB);
    {
        Gdiplus::Graphics g(bitmap);
        // The explicit size draws pixel for pixel; without it GDI+ would scale by the image's own
        // resolution, so a 72 dpi picture would outgrow a 96 dpi bitmap.
        g.DrawImage(decoded, 0, 0, decoded->GetWidth(), decoded->GetHeight());
    }
    delete decoded;
    return bitmap;
}

} // namespace

const SkinImageEntry* skinImageTable(int* count)
{
    if (count) *count = static_cast<int>(sizeof(kTable) / sizeof(kTable[0]));
    return kTable;
}

Gdiplus::Bitmap* skinImage(const std::wstring& name)
{
    static CriticalSection lock;
    static std::map<std::wstring, Gdiplus::Bitmap*> cache;
    // Held through the decode as well, so two threads asking for one name decode it once.
    CriticalSectionLock hold(lock);
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    Gdiplus::Bitmap* bitmap = nullptr;
    for (const auto& e : kTable)
        if (name == e.name) bitmap = decode(e.resourceId);
    // Unknown names and failed decodes are stored as null too, so they are not tried again.
    cache[name] = bitmap;
    return bitmap;
}

} // namespace quelo

// The 21 images the uninstaller's windows are drawn from, compiled into the program as
// resources and decoded once per process.
#pragma once
#include <windows.h>
#include <string>

namespace Gdiplus {
class Bitmap;
}

namespace quelo {

// The image embedded as "res/" + name (e.g. L"arrow.png"); null when there is none or it
// cannot be decoded. The process keeps it.
Gdiplus::Bitmap* skinImage(const std::wstring& name);

// The embedded names with their resource numbers.
struct SkinImageEntry {
    const wchar_t* name;
    int resourceId;
};
const SkinImageEntry* skinImageTable(int* count);

} // namespace quelo

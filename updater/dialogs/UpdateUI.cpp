#include "UpdateUI.h"

namespace quelo {

UpdateUI::~UpdateUI()
{
    if (small_) ::DestroyIcon(small_);
    if (large_) ::DestroyIcon(large_);
}

bool UpdateUI::LoadIcons()
{
    small_ = static_cast<HICON>(::LoadImageW(instance_, MAKEINTRESOURCEW(kIconId), IMAGE_ICON, 16, 16, 0));
    large_ = static_cast<HICON>(::LoadImageW(instance_, MAKEINTRESOURCEW(kIconId), IMAGE_ICON, 32, 32, 0));
    return small_ != nullptr && large_ != nullptr;
}

} // namespace quelo

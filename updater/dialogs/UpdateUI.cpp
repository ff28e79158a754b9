#include "UpdateUI.h"

namespace quelo {

bool UpdateUI::LoadIcons()
{
    small_.reset(static_cast<HICON>(::LoadImageW(instance_, MAKEINTRESOURCEW(kIconId), IMAGE_ICON, 16, 16, 0)));
    large_.reset(static_cast<HICON>(::LoadImageW(instance_, MAKEINTRESOURCEW(kIconId), IMAGE_ICON, 32, 32, 0)));
    return small_.valid() && large_.valid();
}

} // namespace quelo

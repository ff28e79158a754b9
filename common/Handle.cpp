/*
 * Maps a whole file for reading in three steps, file, mapping and view, and undoes them all when
 * one fails.
 */
#include "Handle.h"

namespace quelo {

bool ReadOnlyFileView::open(const std::wstring& path)
{
    // Dropping the earlier file first means a failed open leaves the object empty, not showing old
    // data.
    close();
    file_.reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) return false;
    // Empty files are turned away below because Windows cannot map them.
    LARGE_INTEGER size{};
    // A 32-bit process cannot map more than its address space anyway.
    if (!::GetFileSizeEx(file_.get(), &size) || size.QuadPart <= 0 || size.QuadPart > 0x7FFFFFFF) {
        close();
        return false;
    }
    mapping_.reset(::CreateFileMappingW(file_.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping_) {
        close();
        return false;
    }
    view_.reset(::MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, 0));
    if (!view_) {
        close();
        return false;
    }
    size_ = static_cast<size_t>(size.QuadPart);
    return true;
}

void ReadOnlyFileView::close()
{
    view_.reset();
    size_ = 0;
    mapping_.reset();
    file_.reset();
}

} // namespace quelo

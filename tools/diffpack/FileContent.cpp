/*
 * Fills a FileContent by reading or mapping, chosen by the listed size, and reports the system's
 * error code on failure.
 */
#include "tools/diffpack/FileContent.h"

#include "common/WholeFile.h"

#include <windows.h>

namespace diffpack {

bool FileContent::load(const std::wstring& path, uint64_t listedSize, std::wstring& error)
{
    // data() and size() prefer a valid view, so a leftover mapping would hide bytes read now.
    view_.close();
    bytes_.clear();
    DWORD code = ERROR_SUCCESS;
    if (listedSize <= kReadLimit) {
        code = quelo::readWholeFile(path, bytes_);
        if (code == ERROR_SUCCESS) return true;
    } else {
        if (view_.open(path)) return true;
        code = ::GetLastError();
    }
    error = L"cannot read " + path + L" (error " + std::to_wstring(code) + L")";
    return false;
}

} // namespace diffpack

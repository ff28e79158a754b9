// file_holder <path> <share> <holdMs> <readyFlag>
// Opens <path> for reading with the share mode <share> ("none", "r", "rw", "rwd": read, write
// and delete sharing), creates <readyFlag> once the file is open, keeps it open for <holdMs>
// milliseconds (-1: until the process is ended) and exits 0; 1 when the file cannot be opened.
// Tests use it as the other process that holds a state file while a program reads or saves it.
#include "common/Handle.h"
#include <windows.h>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 5) return 2;
    const std::wstring share = argv[2];
    DWORD mode = 0;
    if (share.find(L'r') != std::wstring::npos) mode |= FILE_SHARE_READ;
    if (share.find(L'w') != std::wstring::npos) mode |= FILE_SHARE_WRITE;
    if (share.find(L'd') != std::wstring::npos) mode |= FILE_SHARE_DELETE;
    const quelo::ScopedHandle file(
        ::CreateFileW(argv[1], GENERIC_READ, mode, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 1;
    {
        // The flag: an empty file, created once the file is open.
        const quelo::ScopedHandle flag(
            ::CreateFileW(argv[4], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    const long hold = std::wcstol(argv[3], nullptr, 10);
    ::Sleep(hold < 0 ? INFINITE : static_cast<DWORD>(hold));
    return 0;
}

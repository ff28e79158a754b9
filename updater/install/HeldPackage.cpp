#include "updater/install/HeldPackage.h"
#include "common/Md5.h"
#include "updater/base/Sha256.h"
#include <windows.h>
#include <cstring>
#include <vector>

namespace quelo {

bool HeldPackage::open(const std::wstring& path, bool movable)
{
    m_path = path;
    const DWORD access = GENERIC_READ | (movable ? DELETE : 0);
    m_file.reset(::CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!m_file) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(m_file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        m_file.reset();
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

bool HeldPackage::digests(std::wstring& md5Text, std::string& sha256Text)
{
    md5Text.clear();
    sha256Text.clear();
    if (!m_file) return false;
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(m_file.get(), zero, nullptr, FILE_BEGIN)) return false;
    constexpr DWORD kPiece = 1 << 20;
    std::vector<unsigned char> piece(kPiece);
    Md5 md5;
    Sha256 sha;
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(m_file.get(), piece.data(), kPiece, &got, nullptr)) return false;
        if (got == 0) break;
        md5.update(piece.data(), got);
        sha.update(piece.data(), got);
    }
    unsigned char d[16];
    md5.finish(d);
    static const char hex[] = "0123456789abcdef";
    for (unsigned char b : d) {
        md5Text.push_back(static_cast<wchar_t>(hex[b >> 4]));
        md5Text.push_back(static_cast<wchar_t>(hex[b & 15]));
    }
    sha256Text = sha.finishHex();
    return true;
}

bool HeldPackage::moveTo(const std::wstring& target)
{
    if (!m_file) return false;
    const size_t nameBytes = target.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes + sizeof(wchar_t), 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info->FileName, target.c_str(), nameBytes);
    if (!::SetFileInformationByHandle(m_file.get(), FileRenameInfo, info, static_cast<DWORD>(buffer.size())))
        return false;
    m_path = target;
    return true;
}

} // namespace quelo

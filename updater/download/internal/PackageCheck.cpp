#include "updater/download/internal/PackageCheck.h"
#include "common/Format.h"
#include "common/TextConvert.h"
#include "updater/base/UpdateStatus.h"

namespace quelo {

PackageCheck::PackageCheck(const PackInfo& pack) : pack_(pack) {}

void PackageCheck::update(const void* bytes, size_t count)
{
    md5_.update(bytes, count);
    bytes_ += count;
}

bool PackageCheck::verdict(const std::wstring& url, unsigned short& status, std::wstring& error)
{
    // As every MD5 of the system: no bytes give an empty text.
    std::string actual;
    if (bytes_ > 0) {
        unsigned char digest[16];
        md5_.finish(digest);
        static const char hex[] = "0123456789abcdef";
        for (unsigned char d : digest) {
            actual.push_back(hex[d >> 4]);
            actual.push_back(hex[d & 15]);
        }
    }
    if (actual == pack_.packMD5) return true;
    status = US_FileVerify;
    error = FormatWide(4096, L"[UE_FileVerify] CDownloader::_downloadFile, strRequiredMD5=%s, strActualMD5=%s, strURL=%s",
                       AnsiToWide(pack_.packMD5).c_str(), AnsiToWide(actual).c_str(), url.c_str());
    return false;
}

} // namespace quelo

// What a downloaded package must match before it may stand under its name. The downloader
// hands every byte of the body to update() on its way to disk and asks verdict() once the body
// is complete, before the temporary file is renamed to the package's name. Every digest a
// package is checked against is computed and compared here, in one pass over the bytes: a
// further digest is one more member fed in update() and compared in verdict().
#pragma once
#include <string>
#include "common/Md5.h"
#include "updater/base/VersionInfo.h"

namespace quelo {

class PackageCheck {
public:
    explicit PackageCheck(const PackInfo& pack);

    void update(const void* bytes, size_t count);
    // After the last byte: true when the package matches. Otherwise `status` gets the update
    // status (US_FileVerify) and `error` the text for the report, naming `url`.
    bool verdict(const std::wstring& url, unsigned short& status, std::wstring& error);

private:
    const PackInfo& pack_;
    Md5 md5_;
    unsigned long long bytes_ = 0;
};

} // namespace quelo

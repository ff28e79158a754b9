// What a downloaded package must match before it may stand under its name. The downloader
// hands every byte of the body to update() on its way to disk and asks verdict() once the body
// is complete, before the temporary file is renamed to the package's name.
//
// Every digest a package is checked against is computed in digest() and compared in verdict(),
// in one pass over the bytes: a further digest is one more member fed in digest() and compared
// in verdict(). The digests run on a thread of their own (update() copies the bytes into a
// small ring and returns), so that hashing does not slow the download, which writes on the
// downloader's thread meanwhile; without that thread they run inside update().
#pragma once
#include <windows.h>
#include <memory>
#include <string>
#include "common/Handle.h"
#include "common/Lock.h"
#include "common/Md5.h"
#include "updater/base/Sha256.h"
#include "updater/base/VersionInfo.h"

namespace quelo {

class PackageCheck {
public:
    explicit PackageCheck(const PackInfo& pack);
    // Waits for the digest thread.
    ~PackageCheck();
    PackageCheck(const PackageCheck&) = delete;
    PackageCheck& operator=(const PackageCheck&) = delete;

    void update(const void* bytes, size_t count);
    // After the last byte: true when the package matches. Otherwise `status` gets the update
    // status (US_FileVerify) and `error` the text for the report, naming `url`.
    bool verdict(const std::wstring& url, unsigned short& status, std::wstring& error);

private:
    // The ring's blocks: as large as the HTTP client's pieces.
    static constexpr size_t kBlock = 64 * 1024;
    static constexpr size_t kBlocks = 8;

    // Feeds every digest; bytes arrive here in order.
    void digest(const unsigned char* bytes, size_t count);
    static DWORD WINAPI digestThread(LPVOID self);
    void digestLoop();
    // Lets the digest thread take the rest and end; waits for it.
    void drain();

    const PackInfo& pack_;
    Md5 md5_;
    // A package of a signed release (PackSHA256 given) must match its SHA-256 as well.
    Sha256 sha256_;
    const bool checkSha256_;
    unsigned long long bytes_ = 0;

    CriticalSection lock_;
    CONDITION_VARIABLE filled_ = CONDITION_VARIABLE_INIT;
    CONDITION_VARIABLE emptied_ = CONDITION_VARIABLE_INIT;
    std::unique_ptr<unsigned char[]> ring_;
    size_t sizes_[kBlocks] = {};
    size_t first_ = 0; // the oldest filled block
    size_t filled_count_ = 0;
    bool closing_ = false;
    ScopedHandle thread_;
};

} // namespace quelo

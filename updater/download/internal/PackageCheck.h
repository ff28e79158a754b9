// What a downloaded package must match before it may stand under its name. The downloader
// hands every byte of the body to update() on its way to disk and asks verdict() once the body
// is complete, before the temporary file is renamed to the package's name.
//
// Every digest a package is checked against is fed in digest() and compared in verdict(), in
// one pass over the bytes. The digests run on threads of their own, one per digest (MD5, and
// SHA-256 for a signed release), all reading the same small ring that update() copies the
// bytes into: hashing then does not slow the download, which writes on the downloader's thread
// meanwhile, and two digests take as long as the slower one rather than both together. A
// further digest is one more lane. Without threads the digests run inside update().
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
    // Waits for the digest threads.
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
    // What a lane feeds: each digest in a lane of its own, or every digest in one.
    enum Lane { Md5Lane, Sha256Lane, AllDigests };
    static constexpr int kMaxLanes = 2;

    // Feeds the lane's digests; bytes arrive here in order.
    void digest(Lane lane, const unsigned char* bytes, size_t count);
    static DWORD WINAPI md5Thread(LPVOID self);
    static DWORD WINAPI sha256Thread(LPVOID self);
    void digestLoop(int lane);
    // Lets the digest threads take the rest and end; waits for them.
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
    // Blocks put into the ring so far, and taken by each lane; block n lies in slot n % kBlocks,
    // free again once every lane has taken it.
    unsigned long long produced_ = 0;
    unsigned long long taken_[kMaxLanes] = {};
    int lanes_ = 0; // lanes running on threads of their own
    bool closing_ = false;
    ScopedHandle threads_[kMaxLanes];
};

} // namespace quelo

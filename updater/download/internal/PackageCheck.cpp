#include "updater/download/internal/PackageCheck.h"
#include <cstring>
#include <new>
#include "common/Format.h"
#include "common/TextConvert.h"
#include "updater/base/UpdateStatus.h"

namespace quelo {

PackageCheck::PackageCheck(const PackInfo& pack) : pack_(pack), checkSha256_(!pack.packSHA256.empty())
{
    ring_.reset(new (std::nothrow) unsigned char[kBlock * kBlocks]);
    if (!ring_) return; // the digests then run inside update()
    threads_[0].reset(::CreateThread(nullptr, 0, &PackageCheck::md5Thread, this, 0, nullptr));
    if (!threads_[0]) {
        ring_.reset();
        return;
    }
    lanes_ = 1;
    if (!checkSha256_) return;
    threads_[1].reset(::CreateThread(nullptr, 0, &PackageCheck::sha256Thread, this, 0, nullptr));
    if (threads_[1]) {
        CriticalSectionLock hold(lock_);
        lanes_ = 2; // no block is in the ring yet: the MD5 thread sees two lanes from the start
    }
}

PackageCheck::~PackageCheck()
{
    drain();
}

void PackageCheck::digest(Lane lane, const unsigned char* bytes, size_t count)
{
    if (lane != Sha256Lane) md5_.update(bytes, count);
    if (lane != Md5Lane && checkSha256_) sha256_.update(bytes, count);
}

void PackageCheck::update(const void* bytes, size_t count)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    bytes_ += count;
    if (!ring_) {
        digest(AllDigests, p, count);
        return;
    }
    while (count > 0) {
        const size_t n = count < kBlock ? count : kBlock;
        size_t slot;
        {
            CriticalSectionLock hold(lock_);
            auto oldest = [&] {
                unsigned long long least = taken_[0];
                for (int i = 1; i < lanes_; ++i) least = taken_[i] < least ? taken_[i] : least;
                return least;
            };
            while (produced_ - oldest() == kBlocks) lock_.sleepOn(emptied_, INFINITE);
            slot = static_cast<size_t>(produced_ % kBlocks);
        }
        // Only this thread writes a free block; the digest threads read filled ones only.
        std::memcpy(ring_.get() + slot * kBlock, p, n);
        {
            CriticalSectionLock hold(lock_);
            sizes_[slot] = n;
            ++produced_;
        }
        ::WakeAllConditionVariable(&filled_);
        p += n;
        count -= n;
    }
}

DWORD WINAPI PackageCheck::md5Thread(LPVOID self)
{
    static_cast<PackageCheck*>(self)->digestLoop(Md5Lane);
    return 0;
}

DWORD WINAPI PackageCheck::sha256Thread(LPVOID self)
{
    static_cast<PackageCheck*>(self)->digestLoop(Sha256Lane);
    return 0;
}

void PackageCheck::digestLoop(int lane)
{
    for (;;) {
        size_t slot, n;
        Lane what;
        {
            CriticalSectionLock hold(lock_);
            while (taken_[lane] == produced_ && !closing_) lock_.sleepOn(filled_, INFINITE);
            if (taken_[lane] == produced_) return; // closing, and everything is taken
            slot = static_cast<size_t>(taken_[lane] % kBlocks);
            n = sizes_[slot];
            // The MD5 thread alone feeds every digest when the SHA-256 has no thread.
            what = lane == Sha256Lane ? Sha256Lane : lanes_ == 1 ? AllDigests : Md5Lane;
        }
        digest(what, ring_.get() + slot * kBlock, n);
        {
            CriticalSectionLock hold(lock_);
            ++taken_[lane];
        }
        ::WakeConditionVariable(&emptied_);
    }
}

void PackageCheck::drain()
{
    if (lanes_ == 0) return;
    {
        CriticalSectionLock hold(lock_);
        closing_ = true;
    }
    ::WakeAllConditionVariable(&filled_);
    for (auto& t : threads_)
        if (t) ::WaitForSingleObject(t.get(), INFINITE);
    for (auto& t : threads_) t.reset();
    lanes_ = 0;
}

bool PackageCheck::verdict(const std::wstring& url, unsigned short& status, std::wstring& error)
{
    drain(); // every byte has gone through the digests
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
    if (actual != pack_.packMD5) {
        status = US_FileVerify;
        error = FormatWide(4096,
                           L"[UE_FileVerify] CDownloader::_downloadFile, strRequiredMD5=%s, strActualMD5=%s, strURL=%s",
                           AnsiToWide(pack_.packMD5).c_str(), AnsiToWide(actual).c_str(), url.c_str());
        return false;
    }
    if (!checkSha256_) return true;
    const std::string sha = sha256_.finishHex();
    if (sha == pack_.packSHA256) return true;
    status = US_FileVerify;
    error = FormatWide(
        4096, L"[UE_FileVerify] CDownloader::_downloadFile, strRequiredSHA256=%s, strActualSHA256=%s, strURL=%s",
        AnsiToWide(pack_.packSHA256).c_str(), AnsiToWide(sha).c_str(), url.c_str());
    return false;
}

} // namespace quelo

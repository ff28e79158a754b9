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
    if (ring_) thread_.reset(::CreateThread(nullptr, 0, &PackageCheck::digestThread, this, 0, nullptr));
    if (!thread_) ring_.reset(); // the digests then run inside update()
}

PackageCheck::~PackageCheck()
{
    drain();
}

void PackageCheck::digest(const unsigned char* bytes, size_t count)
{
    md5_.update(bytes, count);
    if (checkSha256_) sha256_.update(bytes, count);
    bytes_ += count;
}

void PackageCheck::update(const void* bytes, size_t count)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    if (!thread_) {
        digest(p, count);
        return;
    }
    while (count > 0) {
        const size_t n = count < kBlock ? count : kBlock;
        size_t slot;
        {
            CriticalSectionLock hold(lock_);
            while (filled_count_ == kBlocks) lock_.sleepOn(emptied_, INFINITE);
            slot = (first_ + filled_count_) % kBlocks;
        }
        // Only this thread writes a free block; the digest thread reads filled ones only.
        std::memcpy(ring_.get() + slot * kBlock, p, n);
        {
            CriticalSectionLock hold(lock_);
            sizes_[slot] = n;
            ++filled_count_;
        }
        ::WakeConditionVariable(&filled_);
        p += n;
        count -= n;
    }
}

DWORD WINAPI PackageCheck::digestThread(LPVOID self)
{
    static_cast<PackageCheck*>(self)->digestLoop();
    return 0;
}

void PackageCheck::digestLoop()
{
    for (;;) {
        size_t slot, n;
        {
            CriticalSectionLock hold(lock_);
            while (filled_count_ == 0 && !closing_) lock_.sleepOn(filled_, INFINITE);
            if (filled_count_ == 0) return; // closing, and everything is taken
            slot = first_;
            n = sizes_[slot];
        }
        digest(ring_.get() + slot * kBlock, n);
        {
            CriticalSectionLock hold(lock_);
            first_ = (first_ + 1) % kBlocks;
            --filled_count_;
        }
        ::WakeConditionVariable(&emptied_);
    }
}

void PackageCheck::drain()
{
    if (!thread_) return;
    {
        CriticalSectionLock hold(lock_);
        closing_ = true;
    }
    ::WakeConditionVariable(&filled_);
    ::WaitForSingleObject(thread_.get(), INFINITE);
    thread_.reset();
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

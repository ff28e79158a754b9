#include "diffengine/BaseReader.h"
#include <atomic>
#include <cstring>
#include <new>

namespace diffengine {

namespace {
std::atomic<uint64_t> g_processBytesRead{0};
}

uint64_t BaseReader::processBytesRead()
{
    return g_processBytesRead.load();
}

BaseReader::~BaseReader()
{
    endHashing();
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
}

bool BaseReader::open(const std::wstring& path, bool hashIt, DWORD& error)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        hashIt_ = hashIt;
        error = ::GetLastError();
        return false;
    }
    return adopt(file, hashIt, error);
}

bool BaseReader::adopt(HANDLE file, bool hashIt, DWORD& error)
{
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
    file_ = file;
    hashIt_ = hashIt;
    if (file_ == INVALID_HANDLE_VALUE) {
        error = ERROR_INVALID_HANDLE;
        return false;
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file_, &size) || size.QuadPart < 0) {
        error = ::GetLastError();
        failed_ = true;
        return false;
    }
    size_ = static_cast<uint64_t>(size.QuadPart);
    chunks_ = (size_ + kChunk - 1) / kChunk;
    // A small file needs no more room than its own size.
    slotBytes_ = size_ < kChunk ? (size_ ? static_cast<size_t>(size_) : 1) : kChunk;
    filePos_ = 0;
    if (chunks_ > SIZE_MAX / sizeof(int32_t)) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        failed_ = true;
        return false;
    }
    where_.assign(static_cast<size_t>(chunks_), -1);
    uses_.assign(static_cast<size_t>(chunks_), 0);
    return true;
}

bool BaseReader::hashOnThread()
{
    if (!hashIt_ || threaded_ || nextRead_ > 0) return threaded_;
    try {
        hasher_ = std::thread([this] { hashWork(); });
        threaded_ = true;
    } catch (...) {
        threaded_ = false;
    }
    return threaded_;
}

void BaseReader::hashWork()
{
    std::unique_lock<std::mutex> lock(hashMutex_);
    for (;;) {
        hashChanged_.wait(lock, [this] { return hashStop_ || !hashQueue_.empty(); });
        if (hashQueue_.empty()) return;
        const HashJob job = hashQueue_.front();
        lock.unlock();
        hash_.update(job.data, job.length);
        lock.lock();
        hashQueue_.pop_front();
        pending_[job.slot] = 0;
        hashChanged_.notify_all();
    }
}

void BaseReader::hashChunk(size_t slot, size_t length)
{
    if (!threaded_) {
        hash_.update(slots_[slot].data.get(), length);
        return;
    }
    // The digest begins here, where it would begin on the way.
    hash_.start();
    std::lock_guard<std::mutex> lock(hashMutex_);
    if (pending_.size() <= slot) pending_.resize(slot + 1, 0);
    pending_[slot] = 1;
    hashQueue_.push_back({slots_[slot].data.get(), length, slot});
    hashChanged_.notify_all();
}

bool BaseReader::isPending(size_t slot)
{
    if (!threaded_) return false;
    std::lock_guard<std::mutex> lock(hashMutex_);
    return slot < pending_.size() && pending_[slot];
}

void BaseReader::waitUntilHashed(size_t slot)
{
    if (!threaded_) return;
    std::unique_lock<std::mutex> lock(hashMutex_);
    hashChanged_.wait(lock, [&] { return slot >= pending_.size() || !pending_[slot]; });
}

void BaseReader::endHashing()
{
    if (!threaded_) return;
    {
        std::lock_guard<std::mutex> lock(hashMutex_);
        hashStop_ = true;
    }
    hashChanged_.notify_all();
    hasher_.join();
    threaded_ = false;
}

void BaseReader::setCacheBytes(uint64_t bytes)
{
    uint64_t slots = bytes / kChunk;
    if (slots < 1) slots = 1;
    if (slots > chunks_) slots = chunks_ ? chunks_ : 1;
    slotsWanted_ = static_cast<size_t>(slots);
    slots_.reserve(slotsWanted_);
}

bool BaseReader::readChunk(uint64_t chunk, uint8_t* into, size_t& length)
{
    const uint64_t offset = chunk * kChunk;
    length = static_cast<size_t>(size_ - offset < kChunk ? size_ - offset : kChunk);
    // Chunks are mostly read in file order: the position is moved only when it is elsewhere.
    if (offset != filePos_) {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(offset);
        filePos_ = UINT64_MAX;
        if (!::SetFilePointerEx(file_, at, nullptr, FILE_BEGIN)) return false;
        filePos_ = offset;
    }
    size_t done = 0;
    while (done < length) {
        DWORD got = 0;
        if (!::ReadFile(file_, into + done, static_cast<DWORD>(length - done), &got, nullptr) || got == 0) {
            filePos_ = UINT64_MAX;
            return false;
        }
        done += got;
        filePos_ += got;
    }
    bytesRead_ += length;
    g_processBytesRead += length;
    return true;
}

void BaseReader::plan(uint64_t pos, uint64_t n)
{
    if (n == 0 || pos >= size_ || n > size_ - pos) return;
    for (uint64_t c = pos / kChunk; c <= (pos + n - 1) / kChunk; ++c) ++uses_[static_cast<size_t>(c)];
}

void BaseReader::done(uint64_t pos, uint64_t n)
{
    if (n == 0 || pos >= size_ || n > size_ - pos) return;
    for (uint64_t c = pos / kChunk; c <= (pos + n - 1) / kChunk; ++c) {
        uint32_t& u = uses_[static_cast<size_t>(c)];
        if (u > 0 && --u == 0) drop(c);
    }
}

void BaseReader::drop(uint64_t chunk)
{
    const int32_t w = where_[static_cast<size_t>(chunk)];
    if (w < 0) return;
    where_[static_cast<size_t>(chunk)] = -1;
    slots_[static_cast<size_t>(w)].chunk = UINT64_MAX;
    free_.push_back(static_cast<size_t>(w));
}

BaseReader::Slot* BaseReader::freeSlot()
{
    // A free slot that the digest's thread is done with; else a new one while the room allows,
    // so that the digest may lag behind the reads; else a free slot once the digest is done with it.
    for (size_t i = free_.size(); i-- > 0;) {
        if (isPending(free_[i])) continue;
        Slot* s = &slots_[free_[i]];
        free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(i));
        return s;
    }
    if (!free_.empty() && slots_.size() >= slotsWanted_) {
        Slot* s = &slots_[free_.back()];
        free_.pop_back();
        return s;
    }
    if (slots_.size() < slotsWanted_) {
        Slot s;
        s.data.reset(new (std::nothrow) uint8_t[slotBytes_]);
        if (s.data) {
            // Touched before the first read into it: under Wine a read into memory not yet
            // touched takes a slow path, about ten times the time of the read itself.
            std::memset(s.data.get(), 0, slotBytes_);
            slots_.push_back(std::move(s));
            return &slots_.back();
        }
    }
    // The room is full of chunks still to be used: the least recently used one leaves.
    Slot* victim = nullptr;
    for (Slot& s : slots_)
        if (s.chunk != UINT64_MAX && (!victim || s.used < victim->used)) victim = &s;
    if (!victim) return nullptr;
    where_[static_cast<size_t>(victim->chunk)] = -1;
    victim->chunk = UINT64_MAX;
    return victim;
}

BaseReader::Slot* BaseReader::load(uint64_t chunk)
{
    Slot* slot = freeSlot();
    if (!slot) return nullptr;
    // A slot handed to the digest's thread is read into only once that thread is done with it.
    waitUntilHashed(static_cast<size_t>(slot - slots_.data()));
    size_t length = 0;
    if (!readChunk(chunk, slot->data.get(), length)) {
        free_.push_back(static_cast<size_t>(slot - slots_.data()));
        return nullptr;
    }
    if (chunk == nextRead_) {
        if (hashIt_) hashChunk(static_cast<size_t>(slot - slots_.data()), length);
        ++nextRead_;
    } else {
        ++readAgain_;
    }
    slot->used = ++clock_;
    const size_t index = static_cast<size_t>(slot - slots_.data());
    if (uses_[static_cast<size_t>(chunk)] > 0) {
        slot->chunk = chunk;
        where_[static_cast<size_t>(chunk)] = static_cast<int32_t>(index);
    } else {
        // Not needed again: its bytes stay valid until the next read takes the slot.
        slot->chunk = UINT64_MAX;
        free_.push_back(index);
    }
    return slot;
}

const uint8_t* BaseReader::at(uint64_t pos, size_t& count)
{
    count = 0;
    if (failed_ || pos >= size_) return nullptr;
    const uint64_t chunk = pos / kChunk;
    // Chunks before the one wanted are read first, so that the digest sees the file in order.
    while (nextRead_ < chunk) {
        if (!load(nextRead_)) {
            failed_ = true;
            return nullptr;
        }
    }
    Slot* slot = nullptr;
    const int32_t w = where_[static_cast<size_t>(chunk)];
    if (w >= 0)
        slot = &slots_[static_cast<size_t>(w)];
    else if (!(slot = load(chunk))) {
        failed_ = true;
        return nullptr;
    }
    slot->used = ++clock_;
    const size_t inChunk = static_cast<size_t>(pos - chunk * kChunk);
    const uint64_t end = (chunk + 1) * kChunk < size_ ? (chunk + 1) * kChunk : size_;
    count = static_cast<size_t>(end - pos);
    return slot->data.get() + inChunk;
}

bool BaseReader::readRest()
{
    while (!failed_ && nextRead_ < chunks_) {
        Slot* slot = load(nextRead_);
        if (!slot)
            failed_ = true;
        else
            slot->used = 0; // read only for the digest: the first to leave the cache
    }
    return !failed_;
}

bool BaseReader::finishDigest(Sha1Digest& digest, bool& digestOk)
{
    digestOk = false;
    digest.fill(0);
    endHashing(); // the thread hashes what it has before it ends
    if (failed_ || nextRead_ < chunks_) return false;
    digestOk = hash_.finish(digest);
    return true;
}

} // namespace diffengine

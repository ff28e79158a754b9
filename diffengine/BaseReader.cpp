#include "diffengine/BaseReader.h"
#include <new>

namespace diffengine {

BaseReader::~BaseReader()
{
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
    if (!free_.empty()) {
        Slot* s = &slots_[free_.back()];
        free_.pop_back();
        return s;
    }
    if (slots_.size() < slotsWanted_) {
        Slot s;
        s.data.reset(new (std::nothrow) uint8_t[slotBytes_]);
        if (s.data) {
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
    size_t length = 0;
    if (!readChunk(chunk, slot->data.get(), length)) {
        free_.push_back(static_cast<size_t>(slot - slots_.data()));
        return nullptr;
    }
    if (chunk == nextRead_) {
        if (hashIt_) hash_.update(slot->data.get(), length);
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
    if (failed_ || nextRead_ < chunks_) return false;
    digestOk = hash_.finish(digest);
    return true;
}

} // namespace diffengine

#include "diffengine/BaseReader.h"
#include <algorithm>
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
    file_.reset();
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
    file_.reset(file);
    hashIt_ = hashIt;
    if (file == INVALID_HANDLE_VALUE) {
        error = ERROR_INVALID_HANDLE;
        return false;
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file_.get(), &size) || size.QuadPart < 0) {
        error = ::GetLastError();
        failed_ = true;
        return false;
    }
    size_ = static_cast<uint64_t>(size.QuadPart);
    pages_ = (size_ + kPage - 1) / kPage;
    // A small file needs no more room than its own size.
    chunkBytes_ = size_ < kChunk ? (size_ ? static_cast<size_t>(size_) : 1) : kChunk;
    filePos_ = 0;
    // Page numbers and the plan's entries are 32-bit: a 32-bit process cannot apply more.
    if (pages_ >= kNone) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        failed_ = true;
        return false;
    }
    head_.assign(static_cast<size_t>(pages_), kNone);
    last_.assign(static_cast<size_t>(pages_), kNone);
    slotOf_.assign(static_cast<size_t>(pages_), kNone);
    return true;
}

bool BaseReader::hashOnThread()
{
    if (!hashIt_ || threaded_ || readTo_ > 0) return threaded_;
    try {
        hasher_ = std::thread([this] { hashWork(); });
        threaded_ = true;
        stages_ = 2; // one is read into while the thread hashes the other
        if (roomGiven_) setCacheBytes(room_);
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
        pending_[job.stage] = 0;
        hashChanged_.notify_all();
    }
}

void BaseReader::hashChunk(size_t stage, size_t length)
{
    if (!threaded_) {
        hash_.update(stage_[stage].get(), length);
        return;
    }
    // The digest begins here, where it would begin on the way.
    hash_.start();
    std::lock_guard<std::mutex> lock(hashMutex_);
    pending_[stage] = 1;
    hashQueue_.push_back({stage_[stage].get(), length, stage});
    hashChanged_.notify_all();
}

void BaseReader::waitUntilHashed(size_t stage)
{
    if (!threaded_) return;
    std::unique_lock<std::mutex> lock(hashMutex_);
    hashChanged_.wait(lock, [&] { return !pending_[stage]; });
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

uint64_t BaseReader::fixedBytes() const
{
    return stages_ * static_cast<uint64_t>(chunkBytes_) + (size_ > chunkBytes_ ? kAgain : 0);
}

void BaseReader::setCacheBytes(uint64_t bytes)
{
    room_ = bytes;
    roomGiven_ = true;
    // The chunk buffers and the buffer of reads again are part of the room.
    const uint64_t fixed = fixedBytes();
    uint64_t slots = bytes > fixed ? (bytes - fixed) / kPage : 0;
    // A file read in one chunk is served from it alone.
    if (size_ <= chunkBytes_) slots = 0;
    if (slots > pages_) slots = pages_;
    maxSlots_ = static_cast<uint32_t>(slots);
}

bool BaseReader::readAt(uint64_t offset, uint8_t* into, size_t length)
{
    // Mostly reads follow each other: the position is moved only when it is elsewhere.
    if (offset != filePos_) {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(offset);
        filePos_ = UINT64_MAX;
        if (!::SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN)) return false;
        filePos_ = offset;
    }
    size_t done = 0;
    while (done < length) {
        DWORD got = 0;
        if (!::ReadFile(file_.get(), into + done, static_cast<DWORD>(length - done), &got, nullptr) || got == 0) {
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
    const uint32_t use = planned_++;
    // Reads in order go a whole chunk at a time up to the end of the use.
    const uint64_t chunkEnd = std::min<uint64_t>((pos + n + chunkBytes_ - 1) / chunkBytes_ * chunkBytes_, size_);
    const uint32_t reach = static_cast<uint32_t>((chunkEnd + kPage - 1) / kPage);
    reach_.push_back(std::max(reach_.empty() ? 0u : reach_.back(), reach));
    for (uint64_t p = pos / kPage; p <= (pos + n - 1) / kPage; ++p) {
        const size_t page = static_cast<size_t>(p);
        const uint32_t l = last_[page];
        // Uses one after another on a page (a delta's triples in a row) make one run.
        if (l != kNone && runLast_[l] + 1 == use) {
            runLast_[l] = use;
            continue;
        }
        const uint32_t e = static_cast<uint32_t>(runFirst_.size());
        runFirst_.push_back(use);
        runLast_.push_back(use);
        runNext_.push_back(kNone);
        if (l == kNone)
            head_[page] = e;
        else
            runNext_[l] = e;
        last_[page] = e;
    }
}

uint64_t BaseReader::roomToReadOnce()
{
    if (size_ <= chunkBytes_ || planned_ == 0 || reach_.size() != planned_) return fixedBytes();
    // A page is held from the use at which the reads in order pass it to its last use; the room
    // is the most pages held at once.
    std::vector<int32_t> change(static_cast<size_t>(planned_) + 1, 0);
    uint32_t at = 0; // the first use by which the reads have passed the page
    for (uint64_t p = 0; p < pages_; ++p) {
        const uint32_t l = last_[static_cast<size_t>(p)];
        if (l == kNone) continue;
        while (at < planned_ && reach_[at] <= p) ++at;
        const uint32_t lastUse = runLast_[l];
        if (lastUse <= at) continue; // read by its last use
        ++change[at];
        --change[lastUse];
    }
    int64_t held = 0, most = 0;
    for (int32_t c : change) {
        held += c;
        if (held > most) most = held;
    }
    std::vector<uint32_t>().swap(reach_); // needed only here
    return fixedBytes() + static_cast<uint64_t>(most) * kPage;
}

uint64_t BaseReader::nextUse(uint64_t page, uint64_t from) const
{
    uint32_t e = head_[static_cast<size_t>(page)];
    while (e != kNone && runLast_[e] < from) e = runNext_[e];
    if (e == kNone) return kNever;
    return runFirst_[e] > from ? runFirst_[e] : from;
}

bool BaseReader::inUseUnderWay(uint64_t page) const
{
    const uint32_t e = head_[static_cast<size_t>(page)];
    return e != kNone && runFirst_[e] <= ended_ && ended_ <= runLast_[e];
}

void BaseReader::done(uint64_t pos, uint64_t n)
{
    if (n == 0 || pos >= size_ || n > size_ - pos) return;
    const uint64_t first = pos / kPage, end = (pos + n - 1) / kPage + 1;
    for (uint64_t p = first; p < end; ++p) {
        const size_t page = static_cast<size_t>(p);
        const uint32_t e = head_[page];
        if (e != kNone && runLast_[e] <= ended_) head_[page] = runNext_[e];
    }
    ++ended_;
    // A kept page of the use moves on to its next use, or leaves when it has none.
    for (uint64_t p = first; p < end; ++p) {
        if (slotOf_[static_cast<size_t>(p)] == kNone) continue;
        const uint64_t use = nextUse(p, ended_);
        if (use == kNever) {
            dropPage(p);
        } else {
            heap_.push_back({use, p});
            std::push_heap(heap_.begin(), heap_.end());
        }
    }
    // Stale entries are cleared out now and then, so that the heap stays near the kept pages.
    if (heap_.size() > 4 * static_cast<size_t>(slotsMade_) + 4096) {
        heap_.clear();
        for (uint32_t s = 0; s < slotsMade_; ++s) {
            const uint64_t page = pageOf_[s];
            if (page < pages_ && slotOf_[static_cast<size_t>(page)] == s) {
                const uint64_t use = nextUse(page, ended_);
                if (use != kNever) heap_.push_back({use, page});
            }
        }
        std::make_heap(heap_.begin(), heap_.end());
    }
}

void BaseReader::dropPage(uint64_t page)
{
    const uint32_t slot = slotOf_[static_cast<size_t>(page)];
    if (slot == kNone) return;
    slotOf_[static_cast<size_t>(page)] = kNone;
    freeSlots_.push_back(slot);
}

bool BaseReader::takeSlot(uint64_t use, uint32_t& slot)
{
    if (!freeSlots_.empty()) {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
        return true;
    }
    if (slotsMade_ < maxSlots_) {
        if (slotsMade_ % kSlotsPerBlock == 0) {
            std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kSlotsPerBlock * kPage]);
            if (block) {
                blocks_.push_back(std::move(block));
                pageOf_.resize(static_cast<size_t>(slotsMade_) + kSlotsPerBlock, kNever);
            }
        }
        if (slotsMade_ / kSlotsPerBlock < blocks_.size()) {
            slot = slotsMade_++;
            return true;
        }
    }
    // The room is full: the kept page needed farthest off leaves, when that is farther than
    // this page's next use.
    while (!heap_.empty()) {
        const Kept top = heap_.front();
        const size_t p = static_cast<size_t>(top.page);
        if (slotOf_[p] == kNone || nextUse(top.page, ended_) != top.use) {
            std::pop_heap(heap_.begin(), heap_.end());
            heap_.pop_back();
            continue;
        }
        if (top.use <= use) return false;
        std::pop_heap(heap_.begin(), heap_.end());
        heap_.pop_back();
        slot = slotOf_[p];
        slotOf_[p] = kNone;
        return true;
    }
    return false;
}

void BaseReader::offer(uint64_t page, const uint8_t* data)
{
    if (maxSlots_ == 0 || slotOf_[static_cast<size_t>(page)] != kNone) return;
    // Within the use under way a page is served once, in order: what counts is the next use.
    const uint64_t use = nextUse(page, uint64_t(ended_) + 1);
    if (use == kNever) return;
    uint32_t slot = kNone;
    if (!takeSlot(use, slot)) return;
    const uint64_t from = page * kPage;
    const size_t length = static_cast<size_t>(size_ - from < kPage ? size_ - from : kPage);
    std::memcpy(slotData(slot), data, length);
    slotOf_[static_cast<size_t>(page)] = slot;
    pageOf_[slot] = page;
    heap_.push_back({use, page});
    std::push_heap(heap_.begin(), heap_.end());
}

bool BaseReader::readNextChunk(bool forDigestOnly)
{
    const size_t s = stages_ == 2 && readTo_ > 0 ? 1 - stageIndex_ : 0;
    // A buffer handed to the digest's thread is read into only once that thread is done with it.
    waitUntilHashed(s);
    if (!stage_[s]) {
        stage_[s].reset(new (std::nothrow) uint8_t[chunkBytes_]);
        if (!stage_[s]) return false;
        // Touched before the first read into it: under Wine a read into memory not yet
        // touched takes a slow path, about ten times the time of the read itself.
        std::memset(stage_[s].get(), 0, chunkBytes_);
    }
    const size_t length = static_cast<size_t>(size_ - readTo_ < chunkBytes_ ? size_ - readTo_ : chunkBytes_);
    stageFrom_ = stageTo_ = 0;
    if (!readAt(readTo_, stage_[s].get(), length)) return false;
    if (hashIt_) hashChunk(s, length);
    if (!forDigestOnly && maxSlots_ > 0) {
        // The pages of it that a later use needs.
        for (uint64_t p = readTo_ / kPage; p * kPage < readTo_ + length; ++p)
            offer(p, stage_[s].get() + static_cast<size_t>(p * kPage - readTo_));
    }
    stageIndex_ = s;
    stageFrom_ = readTo_;
    stageTo_ = readTo_ + length;
    readTo_ += length;
    return true;
}

bool BaseReader::readAgain(uint64_t page)
{
    if (!again_) {
        again_.reset(new (std::nothrow) uint8_t[kAgain]);
        if (!again_) return false;
        std::memset(again_.get(), 0, kAgain);
    }
    // The page and those after it that the use under way goes on to and that are not kept, up to
    // the buffer's size and to what was read in order.
    const uint64_t limit = std::min<uint64_t>(page + kAgain / kPage, readTo_ / kPage);
    uint64_t end = page + 1;
    while (end < limit && slotOf_[static_cast<size_t>(end)] == kNone && inUseUnderWay(end)) ++end;
    const uint64_t from = page * kPage;
    const uint64_t to = std::min<uint64_t>(end * kPage, size_);
    againFrom_ = againTo_ = 0;
    if (!readAt(from, again_.get(), static_cast<size_t>(to - from))) return false;
    ++readAgain_;
    for (uint64_t p = page; p < end; ++p) offer(p, again_.get() + static_cast<size_t>(p * kPage - from));
    againFrom_ = from;
    againTo_ = to;
    return true;
}

const uint8_t* BaseReader::at(uint64_t pos, size_t& count)
{
    count = 0;
    if (failed_ || pos >= size_) return nullptr;
    if (pos >= stageFrom_ && pos < stageTo_) {
        count = static_cast<size_t>(stageTo_ - pos);
        return stage_[stageIndex_].get() + static_cast<size_t>(pos - stageFrom_);
    }
    if (pos >= againFrom_ && pos < againTo_) {
        count = static_cast<size_t>(againTo_ - pos);
        return again_.get() + static_cast<size_t>(pos - againFrom_);
    }
    const uint64_t page = pos / kPage;
    const uint32_t slot = slotOf_[static_cast<size_t>(page)];
    if (slot != kNone) {
        const uint64_t end = std::min<uint64_t>((page + 1) * kPage, size_);
        count = static_cast<size_t>(end - pos);
        return slotData(slot) + static_cast<size_t>(pos - page * kPage);
    }
    if (pos >= readTo_) {
        // Chunks before the one wanted are read first, so that the digest sees the file in order.
        while (readTo_ <= pos) {
            if (!readNextChunk(false)) {
                failed_ = true;
                return nullptr;
            }
        }
        count = static_cast<size_t>(stageTo_ - pos);
        return stage_[stageIndex_].get() + static_cast<size_t>(pos - stageFrom_);
    }
    if (!readAgain(page)) {
        failed_ = true;
        return nullptr;
    }
    count = static_cast<size_t>(againTo_ - pos);
    return again_.get() + static_cast<size_t>(pos - againFrom_);
}

bool BaseReader::readRest()
{
    while (!failed_ && readTo_ < size_)
        if (!readNextChunk(true)) failed_ = true;
    return !failed_;
}

bool BaseReader::finishDigest(Sha1Digest& digest, bool& digestOk)
{
    digestOk = false;
    digest.fill(0);
    endHashing(); // the thread hashes what it has before it ends
    if (failed_ || readTo_ < size_) return false;
    digestOk = hash_.finish(digest);
    return true;
}

} // namespace diffengine

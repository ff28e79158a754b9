// The base file of a delta, read once in large sequential reads while its digest is taken, with
// the parts needed again kept in a bounded cache of small pages. The delta's control data tells
// in advance which ranges will be used and in what order: when a chunk is read, the pages of it
// that a later use needs are kept, and when the room is full the page whose next use is the
// farthest off leaves first (or the new page is not kept when its own use is farther still). A
// use that jumps back to a page that is no longer kept reads again only the pages of that use,
// so a delta whose copies come from all over its base (code moved within a file) reads about the
// base once, plus what its far jumps could not keep.
// The digest may be taken on a thread of its own: a chunk is then handed over as it is read, and
// its buffer is not read into again before the thread is done with it.
#pragma once
#include "common/Handle.h"
#include "diffengine/Sha1.h"
#include <windows.h>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace diffengine {

class BaseReader {
public:
    // Opens the file (shared for reading and writing, as others may hold it open) and takes
    // its size. `hashIt` false reads without taking the digest (a second name of a file whose
    // digest is taken elsewhere). False when it cannot be opened; `error` gets the system code.
    bool open(const std::wstring& path, bool hashIt, DWORD& error);
    // Takes the digest on a thread of its own (before the first read). False when no thread can be
    // had: the digest is then taken on the way, as without this call.
    bool hashOnThread();
    // The same for a file the caller opened so (read access, shared for reading and writing) and
    // has not read from: the reader takes the handle over, whatever the outcome.
    bool adopt(HANDLE file, bool hashIt, DWORD& error);
    // Room for the reader's buffers: the chunk being read (two with the digest's thread), the
    // buffer of reads again and the kept pages, which take memory only as they are filled.
    void setCacheBytes(uint64_t bytes);
    uint64_t fixedBytes() const;

    uint64_t size() const { return size_; }
    // The uses of the file, in the order they will come: [pos, pos + n) within the file. done()
    // ends the oldest use not yet ended, which must be the same range.
    void plan(uint64_t pos, uint64_t n);
    void done(uint64_t pos, uint64_t n);
    // After the uses are planned: the room with which the file is read once, i.e. the chunk
    // buffers and the most pages that are read before a later use needs them, at any time.
    uint64_t roomToReadOnce();
    // The bytes at `pos` (below size()): a pointer and how many follow there (at least one),
    // valid until the next call. Null when the file cannot be read.
    const uint8_t* at(uint64_t pos, size_t& count);
    // Reads and hashes what is still unread; true when the whole file was read.
    bool readRest();
    // After readRest(): true when every byte was read; `digestOk` tells whether the digest could
    // be computed (its failure logged at level 0 then).
    bool finishDigest(Sha1Digest& digest, bool& digestOk);
    bool failed() const { return failed_; }
    // Bytes read from the file, counting those read again, and how many reads were reads again.
    uint64_t bytesRead() const { return bytesRead_; }
    uint64_t readsAgain() const { return readAgain_; }
    // Bytes read from base files by every reader of the process so far (for the benchmark's
    // figure of how often an apply reads its base).
    static uint64_t processBytesRead();

    static constexpr size_t kChunk = 256 * 1024; // one sequential read
    static constexpr size_t kPage = 4096;        // what the cache keeps and reads again
    static constexpr size_t kAgain = 64 * 1024;  // the most one read again takes

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    static constexpr uint64_t kNever = UINT64_MAX;

    bool readAt(uint64_t offset, uint8_t* into, size_t length);
    bool readNextChunk(bool forDigestOnly);
    bool readAgain(uint64_t page);
    // The first use of the page from use `from` on.
    uint64_t nextUse(uint64_t page, uint64_t from) const;
    bool inUseUnderWay(uint64_t page) const;
    void offer(uint64_t page, const uint8_t* data);
    // A slot for a page whose next use is `use`; false when every kept page is needed sooner.
    bool takeSlot(uint64_t use, uint32_t& slot);
    void dropPage(uint64_t page);
    uint8_t* slotData(uint32_t slot) { return blocks_[slot / kSlotsPerBlock].get() + (slot % kSlotsPerBlock) * kPage; }
    void hashChunk(size_t stage, size_t length);
    void waitUntilHashed(size_t stage);
    void hashWork();
    void endHashing();

    quelo::ScopedHandle file_;
    uint64_t size_ = 0;
    uint64_t filePos_ = 0; // where the next read starts without a seek
    uint64_t pages_ = 0;
    bool hashIt_ = true;
    bool failed_ = false;
    uint64_t bytesRead_ = 0;
    uint64_t readAgain_ = 0;
    Sha1Stream hash_;

    // Sequential reading: chunk buffers, the newest one holding [stageFrom_, stageTo_).
    size_t chunkBytes_ = 0; // kChunk, or the whole file when it is smaller
    std::unique_ptr<uint8_t[]> stage_[2];
    size_t stages_ = 1;
    size_t stageIndex_ = 0;
    uint64_t stageFrom_ = 0, stageTo_ = 0;
    uint64_t readTo_ = 0; // everything before was read (and hashed) in order
    // Reads again: pages of one use, holding [againFrom_, againTo_).
    std::unique_ptr<uint8_t[]> again_;
    uint64_t againFrom_ = 0, againTo_ = 0;

    // The plan: for each page its runs of uses one after another ([first, last], in use order),
    // each linked to the page's next run; head_[page] is the page's first run not yet ended.
    std::vector<uint32_t> runFirst_, runLast_, runNext_;
    std::vector<uint32_t> head_, last_;
    std::vector<uint32_t> reach_; // use -> the pages that the reads in order have reached by then
    uint32_t planned_ = 0;        // uses planned
    uint32_t ended_ = 0;          // uses ended: the one under way is ended_

    // Kept pages: slots in blocks allocated as they are first needed.
    static constexpr uint32_t kSlotsPerBlock = 16; // 64 KiB blocks
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    uint32_t maxSlots_ = 0, slotsMade_ = 0;
    uint64_t room_ = 0; // as last given
    bool roomGiven_ = false;
    std::vector<uint32_t> freeSlots_;
    std::vector<uint32_t> slotOf_; // page -> slot or kNone
    std::vector<uint64_t> pageOf_; // slot -> page
    struct Kept {
        uint64_t use;
        uint64_t page;
        bool operator<(const Kept& o) const { return use < o.use; }
    };
    std::vector<Kept> heap_; // max-heap by next use; entries whose use moved on are stale

    // The digest's thread: chunk buffers handed over in file order, each marked until hashed.
    struct HashJob {
        const uint8_t* data;
        size_t length;
        size_t stage;
    };
    bool threaded_ = false;
    bool hashStop_ = false;
    std::deque<HashJob> hashQueue_;
    char pending_[2] = {0, 0};
    std::mutex hashMutex_;
    std::condition_variable hashChanged_;
    std::thread hasher_;

public:
    BaseReader() = default;
    ~BaseReader();
    BaseReader(const BaseReader&) = delete;
    BaseReader& operator=(const BaseReader&) = delete;
};

} // namespace diffengine

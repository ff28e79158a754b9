// The base file of a delta, read through a bounded cache of equal chunks while its digest is
// taken. Every chunk is read and hashed in file order, the first time it or a later one is
// needed, so one pass over the file gives both the old data of the delta and the digest that the
// base must have. The delta's control data tells in advance which ranges will be used: a chunk
// stays cached only while a planned use is still to come, so the cache holds the chunks that are
// needed again and nothing else, and the file is read once whenever those fit the room. When
// they do not, the least recently used one leaves and is read again (not hashed again) later.
// The digest may be taken on a thread of its own: a chunk is then handed over as it is first read
// and its slot is not read into again before the thread is done with it.
#pragma once
#include "diffengine/Sha1.h"
#include <windows.h>
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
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
    // Cache room: at least one chunk; the whole file when the room allows.
    void setCacheBytes(uint64_t bytes);

    uint64_t size() const { return size_; }
    // A range [pos, pos + n) that will be used (within the file); done() ends one such use.
    void plan(uint64_t pos, uint64_t n);
    void done(uint64_t pos, uint64_t n);
    // The bytes at `pos` (below size()): a pointer and the count up to the end of its chunk,
    // valid until the next call. Null when the file cannot be read. A chunk without planned use
    // leaves the cache at the next read.
    const uint8_t* at(uint64_t pos, size_t& count);
    // Reads and hashes what is still unread; true when the whole file was read.
    bool readRest();
    // After readRest(): true when every byte was read; `digestOk` tells whether the digest could
    // be computed (its failure logged at level 0 then).
    bool finishDigest(Sha1Digest& digest, bool& digestOk);
    bool failed() const { return failed_; }
    // Bytes read from the file, counting chunks read again.
    uint64_t bytesRead() const { return bytesRead_; }
    uint64_t chunksReadAgain() const { return readAgain_; }
    // Bytes read from base files by every reader of the process so far (for the benchmark's
    // figure of how often an apply reads its base).
    static uint64_t processBytesRead();

    static constexpr size_t kChunk = 256 * 1024;

private:
    struct Slot {
        std::unique_ptr<uint8_t[]> data;
        uint64_t chunk = UINT64_MAX;
        uint64_t used = 0; // last use, for dropping the least recently used
    };
    Slot* load(uint64_t chunk);
    Slot* freeSlot();
    void drop(uint64_t chunk);
    bool readChunk(uint64_t chunk, uint8_t* into, size_t& length);
    void hashChunk(size_t slot, size_t length);
    void waitUntilHashed(size_t slot);
    bool isPending(size_t slot);
    void hashWork();
    void endHashing();

    HANDLE file_ = INVALID_HANDLE_VALUE;
    uint64_t size_ = 0;
    uint64_t filePos_ = 0; // where the next read starts without a seek
    size_t slotBytes_ = 0; // a chunk's room: kChunk, or the whole file when it is smaller
    uint64_t chunks_ = 0;
    uint64_t nextRead_ = 0; // the first chunk not yet read (and hashed)
    size_t slotsWanted_ = 1;
    std::vector<Slot> slots_;
    std::vector<int32_t> where_; // chunk -> slot, -1 when not cached
    std::vector<uint32_t> uses_; // chunk -> planned uses still to come
    std::vector<size_t> free_;   // slots that hold no chunk
    uint64_t clock_ = 0;
    bool hashIt_ = true;
    bool failed_ = false;
    uint64_t bytesRead_ = 0;
    uint64_t readAgain_ = 0;
    Sha1Stream hash_;

    // The digest's thread: slots handed over in file order, each marked until it is hashed.
    struct HashJob {
        const uint8_t* data;
        size_t length;
        size_t slot;
    };
    bool threaded_ = false;
    bool hashStop_ = false;
    std::deque<HashJob> hashQueue_;
    std::vector<char> pending_; // slot -> handed over and not yet hashed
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

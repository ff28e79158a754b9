/*
 * Serves requests up to 256 bytes from per-class free lists carved out of large chunks, and passes
 * the rest to the process heap. A block's header carries the index of its chunk, which is how a
 * bare pointer finds its way back to the right list on release. Header and guard are checked when
 * a block is handed out, released or resized, and faults go to report. One lock covers the lists
 * and the chunk table; the command line can switch the pool off when it is first used.
 */
#include "uitoolkit/core/LuMemPool.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwctype>

#include "uitoolkit/core/LuDebug.h"

namespace {

constexpr uint16_t kGuard = 0xCDAB;
constexpr uint16_t kFreeBit = 1;
constexpr int kClassCount = 13;
// The header keeps the chunk index above its low 6 bits, which leaves 10 bits of the 16: indexes 0
// to 1023.
constexpr int kMaxChunks = 1024;
constexpr size_t kMinChunk = 0x20000;
constexpr size_t kMaxChunk = 0x100000;
// Must agree with the arithmetic in sizeClassOf, which computes an index into this table.
constexpr uint32_t kBlockSizes[kClassCount] = {8, 16, 24, 32, 48, 64, 80, 96, 128, 160, 192, 224, 256};

struct Chunk {
    uint8_t* base;
    size_t size;
    int sizeClass;
    uint32_t blockSize;
};

// The state shared by all callers. A free list is chained through the first bytes of the free
// blocks, so it needs no storage of its own.
struct Pool {
    CRITICAL_SECTION lock;
    bool disabled = false;
    void* freeList[kClassCount] = {};
    size_t lastChunkSize[kClassCount] = {};
    Chunk chunks[kMaxChunks] = {};
    int chunkCount = 0;
    int chunkLimit = kMaxChunks;
    MpReportHook hook = nullptr;
};

// Block layout: [u16 header][block bytes][u16 guard], then padding to the next slot. Slots
// are block size + 8 bytes apart and start 8 bytes into the chunk, so every block is 8-byte
// aligned: the 32-bit Windows ABI aligns doubles and 64-bit integers (inside objects too) to 8.
inline uint16_t& header(void* p)
{
    return *reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(p) - 2);
}
inline uint16_t& guard(void* p, uint32_t blockSize)
{
    return *reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(p) + blockSize);
}

// Maps a size to its class: steps of 8 up to 32, of 16 up to 96, of 32 up to 256. So 33 to 48 give
// class 4 (48 bytes), 49 gives class 5 (64 bytes), and 256 gives 8 + 159 / 32 = 12. Zero is
// treated as 1, and -1 means the heap.
int sizeClassOf(size_t n)
{
    if (n == 0) n = 1;
    if (n <= 32) return static_cast<int>((n + 7) / 8) - 1;
    if (n <= 96) return 4 + static_cast<int>((n - 33) / 16);
    if (n <= 256) return 8 + static_cast<int>((n - 97) / 32);
    return -1;
}

Pool* createPool()
{
    // Never destroyed: objects may be released during static destruction.
    Pool* p = static_cast<Pool*>(::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Pool)));
    new (p) Pool();
    ::InitializeCriticalSection(&p->lock);
    // One element longer than the copy and zeroed, so the text stays terminated when the command
    // line is cut at 260 characters.
    wchar_t copy[261] = {};
    const wchar_t* cmd = ::GetCommandLineW();
    if (cmd) wcsncpy(copy, cmd, 260);
    p->disabled = mp_commandLineDisablesPool(copy);
    return p;
}

Pool& pool()
{
    static Pool* p = createPool();
    return *p;
}

// Holds the pool lock for a scope, so early returns release it too.
class Locked {
public:
    explicit Locked(Pool& p) : p_(p) { ::EnterCriticalSection(&p_.lock); }
    ~Locked() { ::LeaveCriticalSection(&p_.lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    Pool& p_;
};

// Shows the fault and stops the process; with a hook installed the hook gets it instead.
void report(Pool& p, const char* format, const void* block)
{
    char message[4096];
    snprintf(message, sizeof message, format, static_cast<unsigned>(reinterpret_cast<uintptr_t>(block)));
    // With a hook installed this function returns, so callers must still refuse the block
    // themselves.
    if (p.hook) {
        p.hook(message);
        return;
    }
    ::MessageBoxA(nullptr, message, "mem pool error dectect!", MB_OK | MB_ICONERROR | MB_SERVICE_NOTIFICATION);
    ::DebugBreak();
    ::TerminateProcess(::GetCurrentProcess(), 3);
}

// Adds a chunk to one class and threads its blocks onto the free list. Sizes double per class from
// 128 KB to 1 MB and then stay there. Returns false at the chunk limit or when no memory is left;
// callers then use the heap. The lock must be held.
bool grow(Pool& p, int cls)
{
    if (p.chunkCount >= p.chunkLimit) return false;
    size_t size = p.lastChunkSize[cls] * 2;
    if (size < kMinChunk) size = kMinChunk;
    if (size > kMaxChunk) size = kMaxChunk;
    auto* base = static_cast<uint8_t*>(::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!base) return false;
    std::memset(base, 0, size); // committed pages are zero already; say so anyway
    const uint32_t blockSize = kBlockSizes[cls];
    const size_t stride = blockSize + 8;
    // Counts the slots whose guard still fits. For 8-byte blocks in 128 KB this is (131072 - 18) /
    // 16 + 1 = 8191; the last block's guard ends at 131058, inside the chunk.
    const size_t count = (size - 8 - blockSize - 2) / stride + 1;
    const int index = p.chunkCount;
    const uint16_t freeHeader = static_cast<uint16_t>((index << 6) | kFreeBit);
    void* next = p.freeList[cls];
    // Walks from the last slot to the first, so the list hands out ascending addresses.
    for (size_t i = count; i-- > 0;) {
        void* block = base + 8 + i * stride;
        header(block) = freeHeader;
        guard(block, blockSize) = kGuard;
        std::memcpy(block, &next, sizeof next);
        next = block;
    }
    p.freeList[cls] = next;
    p.chunks[index] = Chunk{base, size, cls, blockSize};
    p.lastChunkSize[cls] = size;
    ++p.chunkCount;
    return true;
}

// The chunk that holds p, or null when p is not a pool block.
const Chunk* chunkOf(Pool& p, const void* ptr)
{
    auto addr = reinterpret_cast<uintptr_t>(ptr);
    if (!ptr || (addr & 3) != 0) return nullptr;
    // For a heap block these two bytes are not a pool header and can name any chunk; the range
    // test below settles whether the block really lies there.
    uint16_t h = *reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(ptr) - 2);
    int index = h >> 6;
    if (index >= p.chunkCount) return nullptr;
    const Chunk& c = p.chunks[index];
    auto head = reinterpret_cast<const uint8_t*>(ptr) - 2;
    if (head < c.base || head >= c.base + c.size) return nullptr;
    return &c;
}

// The tests a pool block passes before it is released or resized. False after a report.
bool checkLive(Pool& p, void* block, uint32_t blockSize, const char* repeatMessage, const char* corruptMessage)
{
    // Tested before the guard, so a second release is reported as such.
    if (header(block) & kFreeBit) {
        report(p, repeatMessage, block);
        return false;
    }
    if (guard(block, blockSize) != kGuard) {
        report(p, corruptMessage, block);
        return false;
    }
    return true;
}

void* heapAlloc(size_t size)
{
    return ::HeapAlloc(::GetProcessHeap(), 0, size ? size : 1);
}

} // namespace

bool mp_commandLineDisablesPool(const wchar_t* commandLine)
{
    if (!commandLine) return false;
    static const wchar_t kSwitch[] = L"/disablemempool";
    const size_t switchLen = wcslen(kSwitch);
    size_t len = wcslen(commandLine);
    if (len > 260) len = 260;
    // Looks for the switch at each position, ignoring case, and also accepts it inside a longer
    // word.
    for (size_t i = 0; i + switchLen <= len; ++i) {
        size_t k = 0;
        while (k < switchLen && towlower(commandLine[i + k]) == kSwitch[k]) ++k;
        if (k == switchLen) return true;
    }
    return false;
}

// Takes the first block of the class's free list, growing the class when the list is empty. The
// contents are not cleared: the first bytes still hold the old link.
void* mp_alloc(size_t size)
{
    Pool& p = pool();
    if (p.disabled) return heapAlloc(size);
    int cls = sizeClassOf(size);
    if (cls < 0) return heapAlloc(size);
    {
        Locked lock(p);
        if (p.freeList[cls] || grow(p, cls)) {
            void* block = p.freeList[cls];
            const uint32_t blockSize = kBlockSizes[cls];
            if (!(header(block) & kFreeBit) || guard(block, blockSize) != kGuard) {
                // The free list is damaged: drop it and serve this request from the heap.
                report(p, "mp_alloc - detect block 0x%08X corrupt!", block);
                // The link inside a damaged block cannot be followed, so the whole list is given
                // up; the next request of this class grows a new chunk.
                p.freeList[cls] = nullptr;
                return heapAlloc(size);
            }
            // Reads the link before the block goes to the caller, who may overwrite it.
            std::memcpy(&p.freeList[cls], block, sizeof(void*));
            header(block) = static_cast<uint16_t>(header(block) & ~kFreeBit);
            guard(block, blockSize) = kGuard;
            return block;
        }
    }
    return heapAlloc(size);
}

void mp_free(void* ptr)
{
    if (!ptr) return;
    Pool& p = pool();
    if (!p.disabled) {
        Locked lock(p);
        // Blocks that no chunk claims came from the heap fallback and are released there, after
        // the lock is dropped.
        if (const Chunk* c = chunkOf(p, ptr)) {
            if (!checkLive(p, ptr, c->blockSize, "mp_free - repeat free block 0x%08X!",
                           "mp_free - detect block 0x%08X corrupt!"))
                return;
            header(ptr) = static_cast<uint16_t>(header(ptr) | kFreeBit);
            guard(ptr, c->blockSize) = kGuard;
            std::memcpy(ptr, &p.freeList[c->sizeClass], sizeof(void*));
            // The block goes to the front, so the next request of this class gets it back first.
            p.freeList[c->sizeClass] = ptr;
            return;
        }
    }
    ::HeapFree(::GetProcessHeap(), 0, ptr);
}

size_t mp_size(void* ptr)
{
    if (!ptr) return 0;
    Pool& p = pool();
    if (!p.disabled) {
        Locked lock(p);
        // This is the class size, not the requested size: a block asked for with 20 bytes reports
        // 24.
        if (const Chunk* c = chunkOf(p, ptr)) return c->blockSize;
        uint16_t h = header(ptr);
        if ((reinterpret_cast<uintptr_t>(ptr) & 3) == 0 && (h >> 6) < p.chunkCount) {
            // The header names a chunk that does not hold the block: a heap block whose
            // preceding bytes look like a pool header. Said, not fatal: it is a valid block.
            char text[64];
            snprintf(text, sizeof text, "mp_free - block 0x%08X not in mem pool!",
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(ptr)));
            std::wstring wide(text, text + strlen(text));
            luDebug(wide);
        }
    }
    return ::HeapSize(::GetProcessHeap(), 0, ptr);
}

// Keeps a pool block in place while its class size suffices, so shrinking does not move it.
// Growing from 48 to 60 bytes takes a 64-byte block, copies 48 bytes and releases the old one. If
// no new block can be had, the old one stays valid.
void* mp_realloc(void* ptr, size_t size)
{
    if (!ptr) return mp_alloc(size);
    Pool& p = pool();
    if (!p.disabled) {
        size_t oldSize = 0;
        {
            Locked lock(p);
            if (const Chunk* c = chunkOf(p, ptr)) {
                if (!checkLive(p, ptr, c->blockSize, "mp_free - repeat free block 0x%08X!",
                               "mp_free - detect block 0x%08X corrupt!"))
                    return nullptr;
                if (c->blockSize >= (size ? size : 1)) return ptr;
                oldSize = c->blockSize;
            }
        }
        // Zero means the block belongs to the heap; it is resized there and stays there even when
        // the new size would fit a pool class.
        if (oldSize) {
            void* fresh = mp_alloc(size);
            if (!fresh) return nullptr;
            std::memcpy(fresh, ptr, oldSize < size ? oldSize : size);
            mp_free(ptr);
            return fresh;
        }
    }
    return ::HeapReAlloc(::GetProcessHeap(), 0, ptr, size ? size : 1);
}

bool mp_poolDisabled()
{
    return pool().disabled;
}

// Looks only at where the block lies, so a released pool block still counts.
bool mp_isPoolBlock(const void* ptr)
{
    Pool& p = pool();
    Locked lock(p);
    return chunkOf(p, ptr) != nullptr;
}

size_t mp_blockSizeFor(size_t request)
{
    int cls = sizeClassOf(request);
    // Zero tells the caller that a request of this size goes to the heap.
    return cls < 0 ? 0 : kBlockSizes[cls];
}

int mp_chunkCount()
{
    Pool& p = pool();
    Locked lock(p);
    return p.chunkCount;
}

size_t mp_lastChunkSizeFor(size_t request)
{
    int cls = sizeClassOf(request);
    if (cls < 0) return 0;
    Pool& p = pool();
    Locked lock(p);
    return p.lastChunkSize[cls];
}

// Faults are reported while the pool lock is held, so the hook runs under it and other threads
// wait meanwhile.
MpReportHook mp_setReportHook(MpReportHook hook)
{
    Pool& p = pool();
    Locked lock(p);
    MpReportHook old = p.hook;
    p.hook = hook;
    return old;
}

int mp_setChunkLimit(int limit)
{
    Pool& p = pool();
    Locked lock(p);
    int old = p.chunkLimit;
    // Clamped to the size of the chunk table. A limit below the current count only stops growth;
    // existing chunks stay in use.
    p.chunkLimit = limit < 0 ? 0 : (limit > kMaxChunks ? kMaxChunks : limit);
    return old;
}

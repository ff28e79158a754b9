/*
 * Drives the pool through its mp_ functions: rounding to size classes, reuse, growth by chunks,
 * fallback to the heap, damage reports, the command-line switch and concurrent use. The tests work
 * on the same process-wide pool, so they give back what they took and measure changes against
 * values read at run time instead of assuming a fresh pool. Tests that provoke faults use a
 * fixture that collects the messages. The switch is tested both on plain strings and in a child
 * process.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/TestSupport.h"
#include "uitoolkit/core/LuMemPool.h"

namespace {

// The hook is a plain function that receives nothing but the message, so the list must be
// reachable without an argument.
std::vector<std::string>& reports()
{
    static std::vector<std::string> r;
    return r;
}
void collect(const char* message)
{
    reports().push_back(message);
}

// Catches the pool's fault reports for the length of a test instead of stopping the process.
class PoolReports : public ::testing::Test {
protected:
    void SetUp() override
    {
        reports().clear();
        // The previous hook is kept for TearDown, so that faults in later tests are handled as
        // before.
        old_ = mp_setReportHook(&collect);
    }
    void TearDown() override { mp_setReportHook(old_); }
    // Matches the address format of the pool's messages, padded to eight upper-case digits: 0x12AB
    // becomes 0x000012AB.
    static std::string hex(const void* p)
    {
        char buf[16];
        snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
        return buf;
    }
    MpReportHook old_ = nullptr;
};

TEST(MemPool, RequestsGetTheirSizeClassOrTheHeap)
{
    // The requests lie on both sides of class limits: 32 fits its block exactly while 33 moves up
    // to 48, and 256 is still pooled while 257 is not. A request of 0 gets a real block of 8.
    struct Case {
        size_t request;
        size_t block; // 0: from the heap
    } cases[] = {{0, 8},   {1, 8},    {8, 8},     {9, 16},    {32, 32},   {33, 48}, {48, 48}, {49, 64},
                 {96, 96}, {97, 128}, {129, 160}, {200, 224}, {256, 256}, {257, 0}, {4096, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(mp_blockSizeFor(c.request), c.block);
        void* p = mp_alloc(c.request);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u); // doubles inside objects need 8
        EXPECT_EQ(mp_isPoolBlock(p), c.block != 0);
        // A pool block reports its class size exactly; for a heap block the test relies on no more
        // than the requested size.
        if (c.block)
            EXPECT_EQ(mp_size(p), c.block);
        else
            EXPECT_GE(mp_size(p), c.request);
        std::memset(p, 0x5A, c.request); // the whole request is usable
        mp_free(p);
    }
}

TEST(MemPool, ReleasedBlockIsReusedFirst)
{
    void* a = mp_alloc(40);
    mp_free(a);
    void* b = mp_alloc(41); // same class (48)
    // The block released last is handed out first, and the differing request shows that reuse goes
    // by class, not by exact size.
    EXPECT_EQ(a, b);
    mp_free(b);
}

TEST(MemPool, ReallocKeepsCoveringBlocksAndMovesOthers)
{
    auto* p = static_cast<char*>(mp_alloc(20)); // 24-byte block
    std::strcpy(p, "0123456789abcdefghi");
    // The text takes 19 characters and a terminator, 20 bytes in a 24-byte block, so growing to 24
    // needs no move.
    EXPECT_EQ(mp_realloc(p, 24), p);
    auto* q = static_cast<char*>(mp_realloc(p, 100)); // 128-byte block
    ASSERT_NE(q, p);
    EXPECT_STREQ(q, "0123456789abcdefghi");
    EXPECT_EQ(mp_size(q), 128u);
    auto* h = static_cast<char*>(mp_realloc(q, 1000)); // to the heap
    EXPECT_FALSE(mp_isPoolBlock(h));
    EXPECT_STREQ(h, "0123456789abcdefghi");
    auto* h2 = static_cast<char*>(mp_realloc(h, 5000));
    EXPECT_STREQ(h2, "0123456789abcdefghi");
    // Ownership moves along with each realloc, so this one call releases what began as p.
    mp_free(h2);
}

TEST(MemPool, NewChunksDoubleUpToOneMebibyte)
{
    // Blocks of 160 bytes; the chunks this test forces follow the doubling rule whatever
    // the class held before.
    std::vector<void*> blocks;
    size_t expected = 0;
    int grown = 0;
    size_t last = mp_lastChunkSizeFor(160);
    while (grown < 4) {
        // The count covers the whole pool, but this loop requests nothing except 160-byte blocks,
        // so a change means that this class grew.
        int before = mp_chunkCount();
        blocks.push_back(mp_alloc(160));
        if (mp_chunkCount() != before) {
            size_t size = mp_lastChunkSizeFor(160);
            // Doubling is clamped at both ends. Starting from 0 the sizes are 0x20000, 0x40000,
            // 0x80000 and 0x100000, and from then on they stay at 0x100000.
            expected = last * 2 < 0x20000 ? 0x20000 : (last * 2 > 0x100000 ? 0x100000 : last * 2);
            EXPECT_EQ(size, expected) << "chunk " << grown;
            last = size;
            ++grown;
        }
    }
    // A set drops duplicates, so equal counts show that no block was handed out twice across the
    // chunk borders.
    std::set<void*> distinct(blocks.begin(), blocks.end());
    EXPECT_EQ(distinct.size(), blocks.size());
    for (void* b : blocks) mp_free(b);
}

TEST(MemPool, FullChunkTableFallsBackToTheHeap)
{
    // With the limit at the present count no class can get a new chunk; this one has just its
    // remaining free blocks.
    const int old = mp_setChunkLimit(mp_chunkCount());
    std::vector<void*> blocks;
    void* fromHeap = nullptr;
    // The bound is 1048576 / 200 + 10 = 5252 requests, more than a chunk of the largest size can
    // serve with 224-byte blocks.
    for (int i = 0; i < 0x100000 / 200 + 10 && !fromHeap; ++i) {
        void* p = mp_alloc(200);
        ASSERT_NE(p, nullptr);
        if (mp_isPoolBlock(p))
            blocks.push_back(p);
        else
            fromHeap = p;
    }
    // Restored ahead of the ASSERT, which leaves the test on failure and would keep the limit in
    // force for later tests.
    mp_setChunkLimit(old);
    ASSERT_NE(fromHeap, nullptr); // the class ran dry and no new chunk could be had
    std::memset(fromHeap, 1, 200);
    EXPECT_GE(mp_size(fromHeap), 200u);
    mp_free(fromHeap);
    for (void* b : blocks) mp_free(b);
}

TEST_F(PoolReports, SecondReleaseOfABlockIsReported)
{
    void* p = mp_alloc(64);
    mp_free(p);
    mp_free(p);
    // ASSERT rather than EXPECT, since the next line indexes the list.
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0], "mp_free - repeat free block " + hex(p) + "!");
    // The free list is intact: the block comes back once, then a different one.
    void* a = mp_alloc(64);
    void* b = mp_alloc(64);
    EXPECT_EQ(a, p);
    // Had the second release linked the block in again, both allocations would have returned p.
    EXPECT_NE(b, p);
    mp_free(a);
    mp_free(b);
    EXPECT_EQ(reports().size(), 1u);
}

TEST_F(PoolReports, WriteOverTheEndIsReportedOnRelease)
{
    // The request equals its class size, so p[32] lies directly behind the usable bytes. A smaller
    // request would leave slack in between.
    auto* p = static_cast<unsigned char*>(mp_alloc(32));
    p[32] = 0; // the first byte of the guard word
    mp_free(p);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0], "mp_free - detect block " + hex(p) + " corrupt!");
    // The damaged block stays out of the free list.
    void* q = mp_alloc(32);
    EXPECT_NE(q, p);
    mp_free(q);
    p[32] = 0xAB; // mend it so that it can be released
    mp_free(p);
    EXPECT_EQ(reports().size(), 1u);
}

TEST_F(PoolReports, DamagedFreeBlockIsReportedOnAllocation)
{
    auto* p = static_cast<unsigned char*>(mp_alloc(80));
    mp_free(p);
    // The block was released last and so is first in line for the next request of its class, which
    // is when the damage is noticed.
    p[80 + 1] = 0; // guard of a free block, written after release
    void* q = mp_alloc(80);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0], "mp_alloc - detect block " + hex(p) + " corrupt!");
    EXPECT_NE(q, p);
    EXPECT_NE(q, nullptr);
    mp_free(q);
}

TEST(MemPool, SwitchOnTheCommandLineInAnyCase)
{
    // The switch needs its slash and must be in one piece, but neither letter case nor a preceding
    // space matters.
    struct Case {
        const wchar_t* cmd;
        bool disables;
    } cases[] = {
        {L"Uninstall.exe /disablemempool", true},
        {L"Uninstall.exe /DisableMemPool -x", true},
        {L"\"C:\\a b\\u.exe\"/DISABLEMEMPOOL", true},
        {L"u.exe /disable mempool", false},
        {L"u.exe disablemempool", false},
        {L"u.exe", false},
    };
    for (const Case& c : cases) EXPECT_EQ(mp_commandLineDisablesPool(c.cmd), c.disables) << quelo::test::narrow(c.cmd);
    // Only the first 260 characters are looked at.
    std::wstring late(255, L'x');
    // The switch is 15 characters long: after 244 others it ends at 259 and is seen, after 255 it
    // would end at 270 and is cut off.
    EXPECT_TRUE(mp_commandLineDisablesPool((std::wstring(244, L'x') + L"/disablemempool").c_str()));
    EXPECT_FALSE(mp_commandLineDisablesPool((late + L"/disablemempool").c_str()));
}

TEST(MemPool, SwitchBypassesThePoolInARealProcess)
{
    // The probe passes no command line to the pool, so a child process started with the switch
    // shows that the pool picks it up by itself.
    std::wstring probe = quelo::test::binPath(L"lu_mempool_probe.exe");
    EXPECT_EQ(quelo::test::runProcess(probe, L"-a"), 1u);
    EXPECT_EQ(quelo::test::runProcess(probe, L"-a /DisableMEMpool"), 2u);
    EXPECT_EQ(quelo::test::runProcess(probe, L"/DISABLEMEMPOOL"), 2u);
}

TEST(MemPool, ThreadsNeverShareABlock)
{
    constexpr int kThreads = 4, kBlocks = 2000;
    std::vector<std::vector<void*>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it. got is shared without a
        // lock: each thread touches its own got[t], and the outer vector is already at full size.
        threads.emplace_back([t, &got] {
            for (int i = 0; i < kBlocks; ++i) {
                // Sizes run from 16 to 240, all within the pool, so the threads compete for the
                // same classes.
                void* p = mp_alloc(16 + (i % 15) * 16);
                *static_cast<int*>(p) = t;
                got[t].push_back(p);
                // Releasing every third block mixes frees into the allocations. Each thread
                // returns 667 of its 2000 blocks and keeps 1333.
                if (i % 3 == 0) {
                    mp_free(got[t].back());
                    got[t].pop_back();
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    std::set<void*> all;
    size_t total = 0;
    for (int t = 0; t < kThreads; ++t) {
        for (void* p : got[t]) {
            // A block given to two threads would hold the number of whichever wrote last; the set
            // below also catches repeats within one thread.
            EXPECT_EQ(*static_cast<int*>(p), t);
            all.insert(p);
            ++total;
        }
    }
    EXPECT_EQ(all.size(), total);
    for (auto& v : got)
        for (void* p : v) mp_free(p);
}

} // namespace

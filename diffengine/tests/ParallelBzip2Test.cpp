// bzip2 parts decoded block by block on several threads: the blocks found in a stream, each as a
// stream of its own, and parts that read exactly as the decoder of the whole stream reads them,
// sound or not; the threads a delta gets, and whole applies with them.
#include "EngineFixture.h"
#include "common/FolderTree.h"
#include "diffengine/Bzip2Layout.h"
#include "diffengine/Bzip2Parallel.h"
#include "diffengine/DeltaBatch.h"
#include "diffengine/DeltaJob.h"
#include "diffengine/DiffPackage.h"
#include "diffengine/PartStream.h"
#include <bzlib.h>
#include <cstring>

using namespace difftest;
using namespace diffengine;
using quelo::test::TempFolder;

namespace {

// Diff-like bytes: runs of zeros between bursts of random bytes. With `longRuns` the runs are
// long, so that a block of the stream unpacks to far more than its size.
Bytes diffLike(size_t n, uint32_t seed, bool longRuns)
{
    Bytes noise = randomBytes(n, seed);
    Bytes out(n, 0);
    size_t i = 0, k = 0;
    while (i < n) {
        const size_t burst = longRuns ? 200 + (noise[k++ % n] << 1) : 8 + noise[k++ % n] % 64;
        for (size_t j = 0; j < burst && i < n; ++j) out[i++] = noise[(k++) % n];
        const size_t run = longRuns ? 2000 + (noise[k++ % n] << 4) : noise[k++ % n] % 96;
        i += run;
    }
    return out;
}

// Everything a part gives, read in pieces of an odd size, and whether it is sound as a whole.
struct Reading {
    Bytes bytes;
    bool sound = false;
    bool opened = false;
    bool onThreads = false; // when opened
};
Reading readPart(const Bytes& src, uint64_t limit, unsigned workers)
{
    Reading r;
    PartStream part;
    r.opened = part.open(kMethodBzip2, src.data(), src.size(), limit, limit, workers);
    if (!r.opened) return r;
    r.onThreads = part.onThreads();
    Bytes piece(77777);
    for (;;) {
        const size_t got = part.read(piece.data(), piece.size());
        r.bytes.insert(r.bytes.end(), piece.begin(), piece.begin() + got);
        if (got < piece.size()) break;
    }
    r.sound = part.drain();
    return r;
}

// Decodes a complete bzip2 stream with libbz2.
bool decodeWhole(const Bytes& stream, Bytes& out)
{
    bz_stream z{};
    if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK) return false;
    z.next_in = const_cast<char*>(reinterpret_cast<const char*>(stream.data()));
    z.avail_in = static_cast<unsigned>(stream.size());
    Bytes piece(1 << 16);
    int rc = BZ_OK;
    while (rc == BZ_OK) {
        z.next_out = reinterpret_cast<char*>(piece.data());
        z.avail_out = static_cast<unsigned>(piece.size());
        rc = BZ2_bzDecompress(&z);
        out.insert(out.end(), piece.begin(), piece.end() - z.avail_out);
        if (rc == BZ_OK && z.avail_in == 0 && z.avail_out == piece.size()) break;
    }
    BZ2_bzDecompressEnd(&z);
    return rc == BZ_STREAM_END;
}

class ParallelBzip2Test : public ::testing::Test {
protected:
    void TearDown() override { testhooks::failParallelBzip2Block(-1); }
};

TEST_F(ParallelBzip2Test, EveryBlockFoundDecodesAloneToItsShareOfTheStream)
{
    for (bool longRuns : {false, true}) {
        const Bytes data = diffLike(longRuns ? 6000000 : 1500000, 11, longRuns);
        const Bytes packed = bzip2Compress(data);
        Bzip2Layout layout;
        ASSERT_TRUE(findBzip2Blocks(packed.data(), packed.size(), layout));
        EXPECT_EQ(layout.level, '1');
        ASSERT_GE(layout.blockStart.size(), 4u) << longRuns;
        Bytes joined;
        std::vector<uint32_t> crcs;
        for (size_t b = 0; b < layout.blockStart.size(); ++b) {
            Bytes one;
            bzip2BlockStream(packed.data(), layout, b, one);
            ASSERT_TRUE(decodeWhole(one, joined)) << "block " << b;
            crcs.push_back(bzip2BlockCrc(packed.data(), layout, b));
        }
        EXPECT_TRUE(joined == data) << longRuns;
        EXPECT_EQ(bzip2CombinedCrc(crcs), layout.streamCrc);
    }
}

TEST_F(ParallelBzip2Test, StreamsWithoutHeaderOrEndMarkHaveNoLayout)
{
    const Bytes packed = bzip2Compress(diffLike(400000, 5, false));
    Bzip2Layout layout;
    Bytes noLevel = packed;
    noLevel[3] = '0';
    EXPECT_FALSE(findBzip2Blocks(noLevel.data(), noLevel.size(), layout));
    // The end mark sits in the last bytes.
    EXPECT_FALSE(findBzip2Blocks(packed.data(), packed.size() - 10, layout));
    const Bytes text = toBytes("BZh9 but nothing of a bzip2 stream follows");
    EXPECT_FALSE(findBzip2Blocks(text.data(), text.size(), layout));
}

struct PartCase {
    const char* name;
    bool longRuns;
    int64_t limitOffset; // the part's limit against the unpacked length
    enum Damage { None, FlipMiddle, CutEnd, Trailing, StreamCrc } damage;
    int failingBlock; // a block that does not decode alone (-1: none, -2: the last)
    bool sound;
};

class PartReading : public ParallelBzip2Test, public ::testing::WithParamInterface<PartCase> {};

// Read on three threads, a part gives what the whole-stream decoder gives and is sound exactly
// when it is: the threads only ever change the speed.
TEST_P(PartReading, MatchesTheWholeStreamDecoder)
{
    const PartCase& c = GetParam();
    const Bytes data = diffLike(c.longRuns ? 6000000 : 1500000, 7, c.longRuns);
    Bytes packed = bzip2Compress(data);
    ASSERT_TRUE(PartStream::canDecodeInParallel(kMethodBzip2, packed.size())) << packed.size();
    Bzip2Layout layout;
    ASSERT_TRUE(findBzip2Blocks(packed.data(), packed.size(), layout));
    switch (c.damage) {
    case PartCase::FlipMiddle:
        packed[packed.size() / 2] ^= 0x10;
        break;
    case PartCase::CutEnd:
        packed.resize(packed.size() - 100);
        break;
    case PartCase::Trailing: {
        const Bytes more = randomBytes(5000, 3);
        packed.insert(packed.end(), more.begin(), more.end());
        break;
    }
    case PartCase::StreamCrc:
        packed[static_cast<size_t>((layout.endMark + 48) / 8) + 2] ^= 0x01;
        break;
    default:
        break;
    }
    testhooks::failParallelBzip2Block(c.failingBlock == -2 ? static_cast<int>(layout.blockStart.size()) - 1
                                                           : c.failingBlock);
    const uint64_t limit = static_cast<uint64_t>(static_cast<int64_t>(data.size()) + c.limitOffset);
    const Reading whole = readPart(packed, limit, 1);
    const Reading threaded = readPart(packed, limit, 3);
    ASSERT_TRUE(whole.opened && threaded.opened);
    EXPECT_FALSE(whole.onThreads);
    // Without an end mark or with a wrong stream checksum the part is decoded as a whole.
    EXPECT_EQ(threaded.onThreads, c.damage != PartCase::CutEnd && c.damage != PartCase::StreamCrc);
    EXPECT_EQ(whole.sound, c.sound);
    EXPECT_EQ(threaded.sound, c.sound);
    if (c.sound) {
        EXPECT_TRUE(whole.bytes == threaded.bytes);
        const size_t expected = c.limitOffset < 0 ? static_cast<size_t>(limit) : data.size();
        EXPECT_EQ(threaded.bytes.size(), expected);
        EXPECT_EQ(std::memcmp(threaded.bytes.data(), data.data(), threaded.bytes.size()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PartReading,
    ::testing::Values(PartCase{"Whole", false, 0, PartCase::None, -1, true},
                      PartCase{"LongRuns", true, 0, PartCase::None, -1, true},
                      PartCase{"LimitAboveTheOutput", false, 1000, PartCase::None, -1, true},
                      PartCase{"LimitBelowTheOutput", false, -1, PartCase::None, -1, false},
                      PartCase{"LimitBelowALongRunOutput", true, -300000, PartCase::None, -1, false},
                      PartCase{"DamagedMiddle", false, 0, PartCase::FlipMiddle, -1, false},
                      PartCase{"CutShort", false, 0, PartCase::CutEnd, -1, false},
                      PartCase{"BytesAfterTheStream", false, 0, PartCase::Trailing, -1, true},
                      PartCase{"WrongStreamChecksum", false, 0, PartCase::StreamCrc, -1, false},
                      PartCase{"ABlockThatDoesNotDecodeAlone", false, 0, PartCase::None, 2, true},
                      PartCase{"ALongRunBlockThatDoesNotDecodeAlone", true, 0, PartCase::None, 1, true},
                      PartCase{"TheLastBlockDoesNotDecodeAlone", false, 0, PartCase::None, -2, true}),
    [](const ::testing::TestParamInfo<PartCase>& i) { return std::string(i.param.name); });

// ---- whole applies ----

class ParallelApply : public ParallelBzip2Test {
protected:
    TempFolder root{L"pb"};
    std::wstring base = root / L"base";
    std::wstring target = root / L"new";
    std::wstring package = root / L"update.pkt";
    LogCapture log;
    Bytes oldData, newData;
    PackageBuilder pb;

    // An 8 MB file changed in scattered places: one triple, a diff part of several bzip2 blocks.
    void SetUp() override
    {
        ASSERT_TRUE(::CreateDirectoryW(base.c_str(), nullptr));
        oldData = randomBytes(8 << 20, 21);
        const Bytes diff = diffLike(oldData.size(), 4, false);
        newData = oldData;
        for (size_t i = 0; i < newData.size(); ++i) newData[i] = static_cast<uint8_t>(newData[i] + diff[i]);
        ASSERT_TRUE(writeFile(base + L"\\app.bin", oldData));
        DeltaParts parts;
        parts.control = triples({{static_cast<uint32_t>(oldData.size()), 0, 0}});
        parts.diff = diff;
        pb.deltaParts(L"app.bin", oldData, parts, newData, kMethodBzip2);
    }
    void save() { ASSERT_TRUE(writeFile(package, pb.build())); }
    int run() { return patchDir(base, target, package); }
};

TEST_F(ParallelApply, ALargeDiffPartGetsThreadsThatFitTheRoom)
{
    save();
    DiffPackage pkg;
    ASSERT_EQ(pkg.Open(package), 0);
    const uint64_t one = deltaWorkMemory(pkg, 0, 1);
    EXPECT_EQ(deltaDiffWorkers(pkg, 0, 1ull << 32, 4), 4u);
    EXPECT_GT(deltaWorkMemory(pkg, 0, 4), deltaWorkMemory(pkg, 0, 2));
    EXPECT_EQ(deltaDiffWorkers(pkg, 0, deltaWorkMemory(pkg, 0, 2), 4), 2u);
    EXPECT_EQ(deltaDiffWorkers(pkg, 0, one, 4), 1u);
    EXPECT_EQ(deltaDiffWorkers(pkg, 0, 1ull << 32, 1), 1u);
}

// Small jobs beside a large one need little; the large job keeps about the threads it would get alone.
TEST_F(ParallelApply, ALargeJobBesideSmallOnesGivesUpOnlyWhatTheyNeed)
{
    const Bytes small = randomBytes(2000, 5);
    for (const wchar_t* name : {L"a.txt", L"b.txt"}) {
        ASSERT_TRUE(writeFile(base + L"\\" + name, small));
        DeltaParts parts;
        parts.control = triples({{static_cast<uint32_t>(small.size()), 0, 0}});
        parts.diff = Bytes(small.size(), 0);
        pb.deltaParts(name, small, parts, small, kMethodLzma);
    }
    save();
    DiffPackage pkg;
    ASSERT_EQ(pkg.Open(package), 0);
    ASSERT_TRUE(::CreateDirectoryW(target.c_str(), nullptr));
    struct Plan {
        unsigned workers;
        bool hashThread;
    };
    auto plan = [&](uint64_t budget, uint32_t jobCount) -> Plan {
        std::vector<DeltaJob> jobs(jobCount);
        std::vector<DeltaJob*> batch;
        for (uint32_t i = 0; i < jobCount; ++i) {
            jobs[i].package = &pkg;
            jobs[i].index = i;
            jobs[i].basePath = base + L"\\" + *pkg.blockPath(i);
            jobs[i].target = jobs[i].outputPath = target + L"\\" + *pkg.blockPath(i);
            batch.push_back(&jobs[i]);
        }
        runDeltaJobs(batch, budget);
        for (const DeltaJob& j : jobs) EXPECT_EQ(j.code, kPatchOk);
        return {jobs[0].diffWorkers, jobs[0].hashOnThread};
    };
    // The two small jobs need well under 1 MiB together: the large one gives up no more than that
    // (it used to give up a third of the budget, and with it threads).
    for (uint64_t mib : {10, 14, 18}) {
        SCOPED_TRACE(mib);
        const Plan alone = plan(mib << 20, 1), less = plan((mib - 1) << 20, 1), beside = plan(mib << 20, 3);
        EXPECT_GE(beside.workers, less.workers);
        EXPECT_LE(beside.workers, alone.workers);
        EXPECT_TRUE(beside.hashThread == alone.hashThread || beside.hashThread == less.hashThread);
    }
    EXPECT_LT(plan(6u << 20, 1).workers, plan(32u << 20, 1).workers);
}

TEST_F(ParallelApply, ResultsAndCodesAreThoseOfTheWholeStreamDecoder)
{
    struct Case {
        const char* name;
        bool damage;
        int failingBlock;
        int code;
    };
    const Case cases[] = {{"sound", false, -1, kPatchOk},
                          {"a block that does not decode alone", false, 3, kPatchOk},
                          {"damaged in the middle", true, -1, kPatchDeltaUnreadable}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        save();
        if (c.damage) {
            Bytes bytes;
            ASSERT_TRUE(readFile(package, bytes));
            const BlockLayout& l = pb.layout()[0];
            bytes[l.partOffset[1] + l.partLength[1] / 2] ^= 0x40;
            sign(bytes);
            ASSERT_TRUE(writeFile(package, bytes));
        }
        testhooks::failParallelBzip2Block(c.failingBlock);
        EXPECT_EQ(run(), c.code);
        if (c.code == kPatchOk) {
            Bytes got;
            ASSERT_TRUE(readFile(target + L"\\app.bin", got));
            EXPECT_TRUE(got == newData);
            ASSERT_EQ(quelo::removeTree(target), 0u);
        } else {
            EXPECT_FALSE(exists(target));
        }
    }
}

} // namespace

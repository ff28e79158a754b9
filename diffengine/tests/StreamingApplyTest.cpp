// The one-pass delta apply: the base file's cache, parts decoded piece by piece, faults met late
// that must keep the codes of a whole-part apply, deltas applied at once but reported in block
// order, the identity shortcut, and the attributes of the results.
#include "EngineFixture.h"
#include "diffengine/BaseFiles.h"
#include "diffengine/BaseReader.h"
#include "diffengine/DeltaBatch.h"
#include "diffengine/PatchFiles.h"
#include <windows.h>
#include <shlobj.h>
#include <cstdio>
#include <cstring>

using namespace difftest;
using namespace diffengine;
using quelo::test::TempFolder;

namespace {

constexpr size_t kChunk = BaseReader::kChunk;

// The output of triples over `old` with the given diff and extra bytes, built the plain way.
Bytes reconstruct(const Bytes& old, const std::vector<ControlTriple>& ts, const Bytes& diff, const Bytes& extra)
{
    Bytes out;
    size_t d = 0, e = 0;
    uint32_t pos = 0;
    for (const ControlTriple& t : ts) {
        for (uint32_t k = 0; k < t.x; ++k) out.push_back(static_cast<uint8_t>(diff[d + k] + old[pos + k]));
        d += t.x;
        pos += t.x;
        out.insert(out.end(), extra.begin() + e, extra.begin() + e + t.y);
        e += t.y;
        pos += t.z;
    }
    return out;
}

class StreamingApplyTest : public ::testing::Test {
protected:
    TempFolder root{L"sa"};
    std::wstring base = root / L"base";
    std::wstring target = root / L"new";
    std::wstring package = root / L"update.pkt";
    LogCapture log;

    void SetUp() override { ASSERT_TRUE(::CreateDirectoryW(base.c_str(), nullptr)); }
    void TearDown() override
    {
        testhooks::setBaseCacheBytes(0);
        testhooks::setSha1Fault(0);
    }
    void put(const std::wstring& rel, const Bytes& content) { ASSERT_TRUE(writeFile(base + L"\\" + rel, content)); }
    void save(PackageBuilder& pb) { ASSERT_TRUE(writeFile(package, pb.build())); }
    int run(bsdwrapper::IPatchProgress* progress = nullptr) { return patchDir(base, target, package, progress); }
};

// ---- the base file's cache ----

struct CacheCase {
    const char* name;
    uint64_t cacheBytes;
    bool readOnce;
    bool hashOnThread = false;
};
class BaseCache : public StreamingApplyTest, public ::testing::WithParamInterface<CacheCase> {};

// Positions jump forward over chunks and back to chunks read before; every byte served is the
// file's, and the digest is that of the whole file, read in order. With room for the pages still
// to be used, the file is read once.
TEST_P(BaseCache, ServesSeeksBothWaysAndTakesTheDigestInOrder)
{
    const Bytes data = randomBytes(5 * kChunk + 12345, 3);
    put(L"f.bin", data);
    BaseReader reader;
    DWORD error = 0;
    ASSERT_TRUE(reader.open(base + L"\\f.bin", true, error));
    if (GetParam().hashOnThread) {
        ASSERT_TRUE(reader.hashOnThread());
    }
    reader.setCacheBytes(GetParam().cacheBytes);
    ASSERT_EQ(reader.size(), data.size());
    const uint64_t positions[] = {7, 3 * kChunk + 5, kChunk - 1, kChunk, 5 * kChunk + 100, 2 * kChunk,
                                  0, data.size() - 1};
    // Each use is planned, as the control data plans them, and ended once served.
    for (uint64_t pos : positions) reader.plan(pos, 1);
    for (uint64_t pos : positions) {
        size_t count = 0;
        const uint8_t* p = reader.at(pos, count);
        ASSERT_NE(p, nullptr) << pos;
        const uint64_t chunkEnd = std::min<uint64_t>((pos / kChunk + 1) * kChunk, data.size());
        EXPECT_GE(count, 1u) << pos;
        EXPECT_LE(count, chunkEnd - pos) << pos;
        EXPECT_EQ(std::memcmp(p, data.data() + pos, count), 0) << pos;
        reader.done(pos, 1);
    }
    size_t count = 0;
    EXPECT_EQ(reader.at(data.size(), count), nullptr);
    EXPECT_EQ(count, 0u);
    ASSERT_TRUE(reader.readRest());
    Sha1Digest digest;
    bool digestOk = false;
    ASSERT_TRUE(reader.finishDigest(digest, digestOk));
    EXPECT_TRUE(digestOk);
    EXPECT_EQ(digest, digestOf(data));
    if (GetParam().readOnce) {
        EXPECT_EQ(reader.bytesRead(), data.size());
        EXPECT_EQ(reader.readsAgain(), 0u);
    } else {
        EXPECT_GT(reader.readsAgain(), 0u);
        EXPECT_GT(reader.bytesRead(), data.size());
    }
}

constexpr uint64_t kPage = BaseReader::kPage;
// The room holds the chunk being read and the buffer of reads again (a second chunk buffer with
// the digest's thread); what is left holds pages.
constexpr uint64_t kFixed = kChunk + BaseReader::kAgain;
INSTANTIATE_TEST_SUITE_P(
    Rooms, BaseCache,
    ::testing::Values(CacheCase{"NoPages", kFixed, false},
                      // Pages 0 and 63 are wanted again when chunk 0 is
                      // read, and 64 and 128 when chunks 1 and 2 are passed.
                      CacheCase{"OnePage", kFixed + kPage, false}, CacheCase{"FourPages", kFixed + 4 * kPage, true},
                      CacheCase{"WholeFile", 8 * kChunk, true},
                      // The digest's thread: a chunk buffer is read into
                      // again only once it is done with it.
                      CacheCase{"NoPagesHashedOnAThread", kFixed + kChunk, false, true},
                      CacheCase{"FourPagesHashedOnAThread", kFixed + kChunk + 4 * kPage, true, true}),
    [](const ::testing::TestParamInfo<CacheCase>& i) { return std::string(i.param.name); });

// Copies taken in turn from eight places far apart (code moved within a file): with a room of a
// few chunks the base is read about once, where a cache of whole chunks read a chunk again for
// nearly every copy (eight times the base here); the output is the same.
TEST_F(StreamingApplyTest, CopiesFromFarApartPlacesReadTheBaseAboutOnce)
{
    const size_t size = 16 * kChunk;
    const Bytes old = randomBytes(size, 11);
    put(L"f.bin", old);
    // Stream s goes through the first 48 KiB of chunk pair s, 3000 bytes at a time, the streams
    // taking turns: after each copy the base position moves to where the next stream stopped.
    std::vector<ControlTriple> ts;
    uint64_t cursor[8];
    for (int s = 0; s < 8; ++s) cursor[s] = uint64_t(s) * 2 * kChunk;
    for (int round = 0; round < 16; ++round) {
        for (int s = 0; s < 8; ++s) {
            cursor[s] += 3000;
            ts.push_back({3000, 1, uint32_t(int64_t(cursor[(s + 1) % 8]) - int64_t(cursor[s]))});
        }
    }
    Bytes diff(ts.size() * 3000, 0), extra(ts.size(), 'x');
    for (size_t i = 0; i < diff.size(); i += 997) diff[i] = 1;
    const Bytes expected = reconstruct(old, ts, diff, extra);
    testhooks::setBaseCacheBytes(4 * kChunk);
    PackageBuilder pb;
    pb.deltaParts(L"f.bin", old, DeltaParts{triples(ts), diff, extra}, expected, kMethodBzip2);
    save(pb);
    const uint64_t before = BaseReader::processBytesRead();
    ASSERT_EQ(run(), kPatchOk);
    const uint64_t read = BaseReader::processBytesRead() - before;
    EXPECT_TRUE(readTree(target) == (Tree{{L"f.bin", str(expected)}}));
    EXPECT_LE(read, size + size / 2) << "bytes read from a base of " << size;
}

// A delta whose base positions cross chunk boundaries forwards and backwards, with an output of
// several pieces, for each method and for a cache too small to keep what it needs again.
TEST_F(StreamingApplyTest, DeltaSeeksAcrossCacheChunksGiveTheSameOutput)
{
    const Bytes old = randomBytes(5 * kChunk, 4);
    put(L"f.bin", old);
    const std::vector<ControlTriple> ts = {{300000, 10, 700000},            // then forward over two chunks
                                           {200000, 0, uint32_t(-1150000)}, // across a chunk boundary, then far back
                                           {900000, 5, uint32_t(-500)},     // from near the start over three chunks
                                           {kChunk, 0, 0}};
    Bytes diff;
    for (const ControlTriple& t : ts) {
        const Bytes n = randomBytes(t.x, t.x);
        for (uint8_t c : n) diff.push_back(c & 3);
    }
    const Bytes extra = toBytes("0123456789abcde");
    const Bytes expected = reconstruct(old, ts, diff, extra);
    ASSERT_GT(expected.size(), 1u << 20) << "the output takes several pieces";
    for (uint64_t cache : {uint64_t(kChunk), uint64_t(0)}) {
        for (uint8_t method : {kMethodStored, kMethodBzip2, kMethodLzma}) {
            testhooks::setBaseCacheBytes(cache);
            PackageBuilder pb;
            pb.deltaParts(L"f.bin", old, DeltaParts{triples(ts), diff, extra}, expected, method);
            save(pb);
            quelo::test::removeTree(target);
            ASSERT_EQ(run(), kPatchOk) << int(method) << " cache " << cache;
            EXPECT_TRUE(readTree(target) == (Tree{{L"f.bin", str(expected)}})) << int(method) << " cache " << cache;
        }
    }
}

// ---- faults met late keep the codes of a whole-part apply ----

struct LateCase {
    const char* name;
    uint8_t method;
    int code;
};
class LateFault : public StreamingApplyTest, public ::testing::WithParamInterface<LateCase> {};

// 100 KB of base; the good delta takes it whole and adds 4 extra bytes.
TEST_P(LateFault, KeepsTheCodeOfAWholePartApply)
{
    const std::string name = GetParam().name;
    const uint8_t method = GetParam().method;
    const bool emptyBase = name.find("EmptyBase") != std::string::npos;
    const Bytes old = emptyBase ? Bytes() : randomBytes(100000, 5);
    put(L"f.bin", old);
    std::vector<ControlTriple> ts = {{100000, 4, 0}};
    Bytes diff = randomBytes(100000, 6), extra = toBytes("WXYZ");
    if (name == "AddBeyondTheSizeWithACorruptDiffTail") ts[0].x = 100005;
    if (name == "DiffStreamEndsBeforeTheTriplesNeedIt") diff.resize(60000);
    if (name == "ExtraStreamEndsBeforeTheTriplesNeedIt") extra.resize(2);
    // An empty base still has the parts checked first: the result keeps its size, so that they fit.
    const Bytes expected =
        emptyBase ? randomBytes(100004, 7) : reconstruct(old, {{100000, 4, 0}}, randomBytes(100000, 6), extra);
    PackageBuilder pb;
    TestBlock& b = pb.deltaParts(L"f.bin", old, DeltaParts{triples(ts), diff, extra}, expected, method);
    if (name.find("StreamEnds") != std::string::npos) {
        // The package records the lengths the triples need; the streams hold less.
        b.overrideLengths = true;
        b.controlLength = 12;
        b.diffLength = 100000;
        b.extraLength = 4;
    }
    if (name == "ResultDigestMismatchWithACorruptDiffTail" || name == "ResultDigestMismatch")
        b.resultSha1 = digestOf(toBytes("other"));
    Bytes bytes = pb.build();
    if (name.find("CorruptDiffTail") != std::string::npos) {
        // The stream's closing check sum: the bytes the triples take decode well, its end fails.
        const BlockLayout& l = pb.layout()[0];
        bytes[l.partOffset[1] + l.partLength[1] - 3] ^= 0x5A;
        sign(bytes);
    }
    ASSERT_TRUE(writeFile(package, bytes));
    ProgressRecorder progress;
    EXPECT_EQ(run(&progress), GetParam().code);
    EXPECT_FALSE(exists(target));
    ASSERT_EQ(log.texts().size(), 1u);
    const std::wstring message = log.texts()[0];
    if (GetParam().code == kPatchDeltaUnreadable) {
        EXPECT_NE(message.find(L"the diff parts of block 0 can't be read"), std::wstring::npos) << message;
    } else if (GetParam().code == kPatchCorruptData) {
        EXPECT_NE(message.find(L"the diff data of block 0 is invalid"), std::wstring::npos) << message;
    } else if (GetParam().code == kPatchEmptyBaseFile) {
        EXPECT_EQ(message, target + L"\\f.bin is empty");
    }
    EXPECT_EQ(progress.percents, std::vector<float>({10, 12, 22}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LateFault,
    ::testing::Values(LateCase{"DiffStreamEndsBeforeTheTriplesNeedIt", kMethodBzip2, kPatchCorruptData},
                      LateCase{"ExtraStreamEndsBeforeTheTriplesNeedIt", kMethodLzma, kPatchCorruptData},
                      LateCase{"AddBeyondTheSizeWithACorruptDiffTail", kMethodBzip2, kPatchDeltaUnreadable},
                      LateCase{"ResultDigestMismatchWithACorruptDiffTail", kMethodBzip2, kPatchDeltaUnreadable},
                      LateCase{"GoodTriplesWithACorruptDiffTail", kMethodBzip2, kPatchDeltaUnreadable},
                      LateCase{"ResultDigestMismatch", kMethodLzma, kPatchResultMismatch},
                      LateCase{"EmptyBaseWithACorruptDiffTail", kMethodBzip2, kPatchDeltaUnreadable},
                      LateCase{"EmptyBase", kMethodBzip2, kPatchEmptyBaseFile}),
    [](const ::testing::TestParamInfo<LateCase>& i) { return std::string(i.param.name); });

// A mismatch found after several pieces were written: the message holds the digest of the whole
// output, and nothing is left, in a new folder that existed before or for a single file.
TEST_F(StreamingApplyTest, DigestMismatchFoundAtTheEndLeavesNothing)
{
    const Bytes old = randomBytes(3 * kChunk, 7);
    Bytes next = old;
    next.insert(next.end(), old.begin(), old.end()); // 1.5 MiB: two pieces
    next[5] ^= 1;
    put(L"big.bin", old);
    PackageBuilder pb;
    TestBlock& b = pb.delta(L"big.bin", old, next, kMethodLzma);
    b.resultSha1 = digestOf(old);
    save(pb);
    const std::wstring expectedText =
        L" Verify Failed,Expected SHA1 is " + hexOf(digestOf(old)) + L",Real SHA1 is " + hexOf(digestOf(next));

    ASSERT_TRUE(::CreateDirectoryW(target.c_str(), nullptr));
    ASSERT_TRUE(writeFile(target + L"\\before.txt", toBytes("there before")));
    EXPECT_EQ(run(), kPatchResultMismatch);
    EXPECT_FALSE(exists(target));
    EXPECT_EQ(log.texts(), std::vector<std::wstring>({target + L"\\big.bin" + expectedText}));

    log.entries.clear();
    const std::wstring newFile = root / L"big-new.bin";
    EXPECT_EQ(patchFile(base + L"\\big.bin", newFile, package), kPatchResultMismatch);
    EXPECT_FALSE(exists(newFile)) << "no partial output is left under the new file's name";
    EXPECT_EQ(log.texts(), std::vector<std::wstring>({newFile + expectedText}));
    Bytes baseNow;
    ASSERT_TRUE(readFile(base + L"\\big.bin", baseNow));
    EXPECT_EQ(baseNow, old);
}

// ---- several deltas at once, reported in block order ----

class ParallelBlocks : public StreamingApplyTest {
protected:
    static constexpr int kDeltas = 8;
    std::vector<Bytes> olds, nexts;

    void SetUp() override
    {
        StreamingApplyTest::SetUp();
        for (int i = 0; i < kDeltas; ++i) {
            olds.push_back(randomBytes(150000 + 1000 * i, 10 + i));
            Bytes n = olds.back();
            n[100 * i] ^= 0x80;
            n.insert(n.end(), 7, static_cast<uint8_t>(i));
            nexts.push_back(n);
            put(name(i), olds.back());
        }
    }
    static std::wstring name(int i) { return L"f" + std::to_wstring(i) + L".bin"; }
    // The deltas, with a large whole block of zeros last: its size leaves room for every delta
    // at once.
    PackageBuilder package8()
    {
        PackageBuilder pb;
        for (int i = 0; i < kDeltas; ++i) pb.delta(name(i), olds[i], nexts[i], i % 2 ? kMethodLzma : kMethodBzip2);
        pb.whole(L"zeros.bin", Bytes(12u << 20, 0), kMethodBzip2);
        return pb;
    }
    std::vector<float> progressAfter(int blocks)
    {
        std::vector<float> p = {10, 12, 22};
        for (int i = 0; i < blocks; ++i) p.push_back(static_cast<float>(22.0 + 77.0 * (i + 1) / (kDeltas + 1)));
        return p;
    }
};

TEST_F(ParallelBlocks, AllApplyWithTheProgressOfOneAfterAnother)
{
    PackageBuilder pb = package8();
    save(pb);
    ProgressRecorder progress;
    ASSERT_EQ(run(&progress), kPatchOk);
    Tree expected;
    for (int i = 0; i < kDeltas; ++i) expected[name(i)] = str(nexts[i]);
    expected[L"zeros.bin"] = std::string(12u << 20, '\0');
    EXPECT_TRUE(readTree(target) == expected);
    std::vector<float> all = progressAfter(kDeltas + 1);
    all.push_back(100);
    EXPECT_EQ(progress.percents, all);
    EXPECT_TRUE(log.texts().empty());
}

// Block 3 fails its result digest, block 5 has a corrupt stream and block 6 another mismatch:
// the run stops at block 3 with its code, its progress and its message alone.
TEST_F(ParallelBlocks, AFailingMiddleBlockEndsTheRunAsOneAfterAnotherWould)
{
    PackageBuilder pb = package8();
    pb.blocks[3].resultSha1 = digestOf(toBytes("not it"));
    pb.blocks[6].resultSha1 = digestOf(toBytes("not it either"));
    Bytes bytes = pb.build();
    const BlockLayout& l = pb.layout()[5];
    bytes[l.partOffset[1] + l.partLength[1] - 8] ^= 0x5A; // inside the LZMA stream of block 5's diff
    sign(bytes);
    ASSERT_TRUE(writeFile(package, bytes));
    for (int repeat = 0; repeat < 3; ++repeat) {
        log.entries.clear();
        ProgressRecorder progress;
        EXPECT_EQ(run(&progress), kPatchResultMismatch);
        EXPECT_FALSE(exists(target));
        EXPECT_EQ(progress.percents, progressAfter(3));
        EXPECT_EQ(log.texts(), std::vector<std::wstring>({target + L"\\f3.bin Verify Failed,Expected SHA1 is " +
                                                          hexOf(digestOf(toBytes("not it"))) + L",Real SHA1 is " +
                                                          hexOf(digestOf(nexts[3]))}));
    }
}

// Base files 2 and 5 changed: the first of them ends the run before any progress.
TEST_F(ParallelBlocks, TheFirstChangedBaseFileEndsTheRun)
{
    PackageBuilder pb = package8();
    save(pb);
    Bytes changed2 = olds[2], changed5 = olds[5];
    changed2[0] ^= 1;
    changed5[0] ^= 1;
    put(name(2), changed2);
    put(name(5), changed5);
    ProgressRecorder progress;
    EXPECT_EQ(run(&progress), kPatchBaseMismatch);
    EXPECT_FALSE(exists(target));
    EXPECT_TRUE(progress.percents.empty());
    EXPECT_EQ(log.texts(),
              std::vector<std::wstring>({base + L"\\f2.bin Verify Failed,Expected SHA1 is " + hexOf(digestOf(olds[2])) +
                                         L",Real SHA1 is " + hexOf(digestOf(changed2))}));
}

// ---- the identity delta ----

// One triple over the whole base, a diff of zeros and the base's digest as the result's: the
// output is the base as read and hashed, so no digest of its own is taken. Digests: the
// package, the base, then a third that fails.
TEST_F(StreamingApplyTest, IdentityDeltaTakesNoSecondDigest)
{
    const Bytes old = randomBytes(600000, 8);
    put(L"same.bin", old);
    for (uint8_t method : {kMethodStored, kMethodBzip2, kMethodLzma}) {
        PackageBuilder pb;
        pb.deltaParts(L"same.bin", old, DeltaParts{triples({{600000, 0, 0}}), Bytes(600000, 0), {}}, old, method);
        save(pb);
        testhooks::setSha1Fault(3, 2);
        const int rc = run();
        testhooks::setSha1Fault(0);
        ASSERT_EQ(rc, kPatchOk) << int(method);
        EXPECT_TRUE(readTree(target) == (Tree{{L"same.bin", str(old)}})) << int(method);
        quelo::test::removeTree(target);
    }
    // The same shape with one byte changed is hashed: the third digest is its own, and fails.
    Bytes next = old;
    next[1000] ^= 1;
    PackageBuilder pb;
    pb.delta(L"same.bin", old, next, kMethodLzma);
    save(pb);
    testhooks::setSha1Fault(3, 2);
    EXPECT_EQ(run(), kPatchDigestFailed);
    testhooks::setSha1Fault(0);
    EXPECT_FALSE(exists(target));
}

// An identity shape whose diff has one byte that is not zero is no identity: its output is
// hashed and fails the result digest, which is the base's.
TEST_F(StreamingApplyTest, IdentityShortcutRefusesANonZeroDiffByte)
{
    const Bytes old = randomBytes(600000, 9);
    put(L"same.bin", old);
    for (size_t at : {size_t(0), size_t(599999), size_t(kChunk)}) {
        Bytes diff(600000, 0);
        diff[at] = 1;
        Bytes actual = old;
        actual[at] = static_cast<uint8_t>(actual[at] + 1);
        PackageBuilder pb;
        pb.deltaParts(L"same.bin", old, DeltaParts{triples({{600000, 0, 0}}), diff, {}}, old, kMethodBzip2);
        save(pb);
        log.entries.clear();
        EXPECT_EQ(run(), kPatchResultMismatch) << at;
        EXPECT_FALSE(exists(target));
        EXPECT_EQ(log.texts(),
                  std::vector<std::wstring>({target + L"\\same.bin Verify Failed,Expected SHA1 is " +
                                             hexOf(digestOf(old)) + L",Real SHA1 is " + hexOf(digestOf(actual))}))
            << at;
    }
}

// ---- attributes of the results ----

// A result has the attributes that a copy of its base gets once the result is written over it:
// those of the base, without read-only and system.
TEST_F(StreamingApplyTest, ResultsHaveTheAttributesOfTheirBaseCopyOverwritten)
{
    const Bytes old = randomBytes(5000, 12), next = randomBytes(5100, 13);
    put(L"h.bin", old);
    const std::wstring baseFile = base + L"\\h.bin";
    const DWORD given = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_TRUE(::SetFileAttributesW(baseFile.c_str(), given));
    const DWORD shown =
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

    // What copying the base and writing the result over the copy gives.
    const std::wstring reference = root / L"reference.bin";
    ASSERT_TRUE(::CopyFileW(baseFile.c_str(), reference.c_str(), FALSE));
    clearProtectiveAttributes(reference);
    FILE* f = ::_wfopen(reference.c_str(), L"wb+");
    ASSERT_NE(f, nullptr);
    std::fwrite(next.data(), 1, next.size(), f);
    std::fclose(f);
    const DWORD expected = ::GetFileAttributesW(reference.c_str()) & shown;

    PackageBuilder pb;
    pb.delta(L"h.bin", old, next, kMethodBzip2);
    save(pb);
    const int rc = run();
    const std::wstring newFile = root / L"h-new.bin";
    const int fileRc = patchFile(baseFile, newFile, package);
    ::SetFileAttributesW(baseFile.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_EQ(rc, kPatchOk);
    ASSERT_EQ(fileRc, kPatchOk);
    EXPECT_EQ(::GetFileAttributesW((target + L"\\h.bin").c_str()) & shown, expected);
    EXPECT_EQ(::GetFileAttributesW(newFile.c_str()) & shown, expected);
    Bytes got;
    ASSERT_TRUE(readFile(newFile, got));
    EXPECT_EQ(got, next);
}

} // namespace

namespace {

// A folder where a delta's result goes fails as the copy of its base would (27, after the folder
// steps), whatever the delta itself would meet later: its result is never made.
struct FolderTargetCase {
    const char* name;
};
class FolderTarget : public StreamingApplyTest, public ::testing::WithParamInterface<FolderTargetCase> {};

TEST_P(FolderTarget, FailsAsTheCopyWouldBeforeTheDeltaIsReported)
{
    const std::string name = GetParam().name;
    const Bytes old = randomBytes(3000, 16);
    put(L"f.bin", old);
    PackageBuilder pb;
    TestBlock& b = pb.delta(L"f.bin", old, randomBytes(3100, 17), kMethodLzma);
    if (name == "ResultDigestWrong") b.resultSha1 = digestOf(toBytes("not it"));
    Bytes bytes = pb.build();
    // An LZMA properties byte out of range: the diff part cannot be read.
    if (name == "UnreadableDiffPart") bytes[pb.layout()[0].partOffset[1] + pb.layout()[0].partLength[1] - 5] = 225;
    sign(bytes);
    ASSERT_TRUE(writeFile(package, bytes));
    ASSERT_TRUE(::CreateDirectoryW(target.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((target + L"\\f.bin").c_str(), nullptr));
    ProgressRecorder progress;
    EXPECT_EQ(run(&progress), kPatchCopyFailed);
    EXPECT_FALSE(exists(target));
    EXPECT_EQ(progress.percents, std::vector<float>({10, 12}));
    ASSERT_EQ(log.texts().size(), 1u);
    EXPECT_EQ(log.texts()[0], base + L"\\f.bin can't be copied to " + target + L"\\f.bin ,error code is " +
                                  std::to_wstring(ERROR_ACCESS_DENIED));
}

INSTANTIATE_TEST_SUITE_P(Deltas, FolderTarget,
                         ::testing::Values(FolderTargetCase{"Sound"}, FolderTargetCase{"UnreadableDiffPart"},
                                           FolderTargetCase{"ResultDigestWrong"}),
                         [](const ::testing::TestParamInfo<FolderTargetCase>& i) { return std::string(i.param.name); });

// A file already at a delta's target in an existing new folder is replaced by the result, whatever
// attributes it carries (a hidden or system file cannot be overwritten in place with other ones).
struct ExistingTargetCase {
    const char* name;
    DWORD attributes;
};
class ExistingTarget : public StreamingApplyTest, public ::testing::WithParamInterface<ExistingTargetCase> {};

TEST_P(ExistingTarget, IsReplacedByTheResult)
{
    const Bytes old = randomBytes(4000, 18), next = randomBytes(4100, 19);
    put(L"f.bin", old);
    PackageBuilder pb;
    pb.delta(L"f.bin", old, next, kMethodBzip2);
    pb.delta(L"same.bin", old, old, kMethodLzma); // the identity shortcut writes its output too
    put(L"same.bin", old);
    save(pb);
    ASSERT_TRUE(::CreateDirectoryW(target.c_str(), nullptr));
    for (const wchar_t* name : {L"\\f.bin", L"\\same.bin"}) {
        const std::wstring existing = target + name;
        ASSERT_TRUE(writeFile(existing, randomBytes(9000, 20)));
        ASSERT_TRUE(::SetFileAttributesW(existing.c_str(), GetParam().attributes));
    }
    const int rc = run();
    for (const wchar_t* name : {L"\\f.bin", L"\\same.bin"})
        ::SetFileAttributesW((target + name).c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_EQ(rc, kPatchOk);
    EXPECT_TRUE(log.texts().empty());
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM;
    EXPECT_EQ(::GetFileAttributesW((target + L"\\f.bin").c_str()) & kept, 0u);
    EXPECT_EQ(readTree(target), (Tree{{L"f.bin", str(next)}, {L"same.bin", str(old)}}));
}

INSTANTIATE_TEST_SUITE_P(
    Attributes, ExistingTarget,
    ::testing::Values(ExistingTargetCase{"Plain", FILE_ATTRIBUTE_NORMAL},
                      ExistingTargetCase{"ReadOnly", FILE_ATTRIBUTE_READONLY},
                      ExistingTargetCase{"Hidden", FILE_ATTRIBUTE_HIDDEN},
                      ExistingTargetCase{"HiddenSystemReadOnly",
                                         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY}),
    [](const ::testing::TestParamInfo<ExistingTargetCase>& i) { return std::string(i.param.name); });

// More delta bases than the run keeps open between its checks and their jobs: the others are
// opened again by their jobs, and every result, the link check and the digests still hold. The
// last base file is changed, so the last check must still see it.
TEST_F(StreamingApplyTest, MoreDeltaBasesThanAreKeptOpenAllApply)
{
    const int count = static_cast<int>(kKeptOpen) + 40;
    std::vector<Bytes> olds, nexts;
    PackageBuilder pb;
    for (int i = 0; i < count; ++i) {
        olds.push_back(randomBytes(200 + i, 100 + i));
        nexts.push_back(i % 3 ? olds.back() : randomBytes(210 + i, 5000 + i));
        put(L"f" + std::to_wstring(i) + L".bin", olds.back());
        pb.delta(L"f" + std::to_wstring(i) + L".bin", olds.back(), nexts.back(), i % 2 ? kMethodLzma : kMethodStored);
    }
    // A second name of an early file and of a late one, each with a delta of its own.
    ASSERT_TRUE(::CreateHardLinkW((base + L"\\early.bin").c_str(), (base + L"\\f1.bin").c_str(), nullptr));
    ASSERT_TRUE(::CreateHardLinkW((base + L"\\late.bin").c_str(),
                                  (base + L"\\f" + std::to_wstring(count - 1) + L".bin").c_str(), nullptr));
    pb.delta(L"early.bin", olds[1], nexts[0]);
    pb.delta(L"late.bin", olds[count - 1], nexts[1]);
    save(pb);
    ASSERT_EQ(run(), kPatchOk) << (log.texts().empty() ? std::string() : quelo::test::narrow(log.texts()[0]));
    Tree expected;
    for (int i = 0; i < count; ++i) expected[L"f" + std::to_wstring(i) + L".bin"] = str(nexts[i]);
    expected[L"early.bin"] = str(nexts[0]);
    expected[L"late.bin"] = str(nexts[1]);
    EXPECT_TRUE(readTree(target) == expected);

    // The last base file changed: its check fails and names it.
    Bytes changed = olds[count - 1];
    changed[0] ^= 1;
    put(L"f" + std::to_wstring(count - 1) + L".bin", changed);
    log.entries.clear();
    EXPECT_EQ(run(), kPatchBaseMismatch);
    EXPECT_FALSE(exists(target));
    ASSERT_FALSE(log.texts().empty());
    EXPECT_EQ(log.texts()[0].find(base + L"\\f" + std::to_wstring(count - 1) + L".bin Verify Failed"), 0u);
}

} // namespace

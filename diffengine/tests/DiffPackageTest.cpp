// Loading, checking and block reading of diff packages.
#include "EngineFixture.h"
#include "common/Handle.h"
#include "diffengine/DiffPackage.h"
#include "diffengine/Unpack.h"
#include <algorithm>
#include <windows.h>
#include <cstring>
#include <functional>

using namespace difftest;
using namespace diffengine;
using quelo::test::TempFolder;

namespace {

// A valid package of a whole block, a delta and a removed folder.
PackageBuilder samplePackage()
{
    // Tests below address these blocks by position: index 0 is the whole file, 1 the delta and 2
    // the removed folder. Adding or reordering blocks here changes the indexes in the expected
    // messages.
    PackageBuilder pb;
    pb.whole(L"readme.txt", toBytes("hello, world"));
    pb.delta(L"bin\\app.exe", randomBytes(300, 1), randomBytes(310, 2));
    pb.removed(L"old\\");
    return pb;
}

class DiffPackageTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the log sink is unregistered before the temporary
    // folder goes.
    TempFolder tmp{L"pkg"};
    LogCapture log;
    // Repeated calls with the default name overwrite one file. That suits tests that use a new
    // DiffPackage each time, because an object that has already loaded a path does not read it
    // again.
    std::wstring write(const Bytes& b, const std::wstring& name = L"p.pkt")
    {
        std::wstring path = tmp / name;
        // A failed write marks the test as failed but still returns the path, so the caller runs
        // on and may report a second failure from Open.
        EXPECT_TRUE(writeFile(path, b));
        return path;
    }
};

TEST_F(DiffPackageTest, LoadsAValidPackageWithItsStringsBlocksAndRemovedFolders)
{
    PackageBuilder pb = samplePackage();
    const std::wstring path = write(pb.build());
    DiffPackage pkg;
    ASSERT_EQ(pkg.Open(path), kPatchOk);
    EXPECT_TRUE(pkg.loaded());
    EXPECT_EQ(pkg.fileName(), path);
    ASSERT_EQ(pkg.blockCount(), 3u);
    EXPECT_EQ(pkg.block(1)->type, kBlockDelta);
    EXPECT_EQ(*pkg.blockPath(1), L"bin\\app.exe");
    // Index 3 is one past the last block: an index out of range gives null and is not an error.
    EXPECT_EQ(pkg.block(3), nullptr);
    EXPECT_EQ(pkg.blockPath(3), nullptr);
    EXPECT_EQ(pkg.removedFolders(), std::set<std::wstring>({L"old\\"}));
    // The capture listens from level 0 up, so this also rules out warnings and notes, not just
    // errors.
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(DiffPackageTest, AcceptsVersionsZeroToTwo)
{
    for (uint32_t v : {0u, 1u, 2u}) {
        PackageBuilder pb = samplePackage();
        // The version is changed before build(), so these are packages written with that version
        // rather than patched afterwards as in the Version3 case.
        pb.version = v;
        DiffPackage pkg;
        EXPECT_EQ(pkg.Open(write(pb.build(), L"v" + std::to_wstring(v))), kPatchOk) << v;
    }
}

// One damaged package per row: the code and the level-2 messages it leaves, in order.
struct LoadCase {
    const char* name;
    // The builder comes along because its layout() tells where each block's table entry and data
    // landed in the built bytes.
    std::function<void(Bytes&, const PackageBuilder&)> damage;
    int code;
    std::vector<std::wstring> messages; // "%s" is replaced by the package path
};

std::wstring withPath(std::wstring text, const std::wstring& path)
{
    // The search restarts from the beginning after each replacement, so a path that itself held
    // "%s" would keep the loop running for ever.
    for (size_t p; (p = text.find(L"%s")) != std::wstring::npos;) text.replace(p, 2, path);
    return text;
}

class LoadFailure : public DiffPackageTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadFailure, FailsWithItsCodeAndMessages)
{
    const LoadCase& c = GetParam();
    PackageBuilder pb = samplePackage();
    Bytes b = pb.build();
    // build() must have run by now: the damage functions edit finished bytes and look up positions
    // through pb.layout().
    c.damage(b, pb);
    const std::wstring path = write(b);
    DiffPackage pkg;
    EXPECT_EQ(pkg.Open(path), c.code);
    EXPECT_FALSE(pkg.loaded());
    // This holds for late failures too: a package refused at its last block must not leave the
    // earlier blocks visible.
    EXPECT_EQ(pkg.blockCount(), 0u);
    std::vector<std::wstring> expected;
    for (const std::wstring& m : c.messages) expected.push_back(withPath(m, path));
    // The whole list is compared, so an extra, missing or reordered error message fails the case.
    // An empty list means that the refusal logs no error at all.
    EXPECT_EQ(log.texts(), expected);
}

// These offsets count from the start of the file, where the header lies, so they are used as they
// are.
const size_t kVersionAt = offsetof(PackageHeader, version);
const size_t kBlockCountAt = offsetof(PackageHeader, blockCount);
const size_t kTableAt = offsetof(PackageHeader, blockTableOffset);
const size_t kStringCountAt = offsetof(PackageHeader, stringCount);
const size_t kStringsAt = offsetof(PackageHeader, stringTableOffset);
// These count from the start of one block's table entry and need layout()[i].entryOffset added.
const size_t kStoredAt = offsetof(BlockDescription, storedLength);
const size_t kDataAt = offsetof(BlockDescription, dataOffset);
const size_t kTypeAt = offsetof(BlockDescription, type);

// Logged after the message that names the exact fault, so a block failure leaves two messages, the
// specific one first.
const wchar_t kBlocksFailed[] = L"%s is corrupted,check blocks failed";

// Rows that reach the string or block checks call sign(b) after their edit. Without a matching
// digest, a changed body would stop at the digest check and the intended check would not run. The
// fourcc and version rows need no signing because those checks come earlier. The fourcc message
// prints the value in decimal: 0x32544B50 is 844385104.
INSTANTIATE_TEST_SUITE_P(
    Checks, LoadFailure,
    ::testing::Values(
        LoadCase{"HeaderOnly", [](Bytes& b, const PackageBuilder&) { b.resize(174); }, 9, {}},
        LoadCase{"Empty", [](Bytes& b, const PackageBuilder&) { b.clear(); }, 9, {}},
        LoadCase{"FourccMismatch",
                 [](Bytes& b, const PackageBuilder&) { putU32(b, 0, 0x32544B50u); },
                 9,
                 {L"%s is not a diff package file ,fourcc mismatched ,target fourcc is 844385104"}},
        LoadCase{"Version3",
                 [](Bytes& b, const PackageBuilder&) { putU32(b, kVersionAt, 3); },
                 10,
                 {L"The version of %s is 3 ,which is a unsupported package version"}},
        LoadCase{"StringTableBeyondFile",
                 [](Bytes& b, const PackageBuilder&) {
                     // An offset equal to the file size leaves no bytes for strings, while the
                     // string count still asks for some.
                     putU32(b, kStringsAt, static_cast<uint32_t>(b.size()));
                     sign(b);
                 },
                 13,
                 {L"%s is corrupted,parse strings failed"}},
        LoadCase{"StringCountTheFileCannotHold",
                 [](Bytes& b, const PackageBuilder&) {
                     // Even empty strings take a two-byte terminator each, so this count would
                     // need at least 8589934590 bytes. It has to be refused by size, not by trying
                     // to reserve room for it.
                     putU32(b, kStringCountAt, 0xFFFFFFFFu);
                     sign(b);
                 },
                 13,
                 {L"%s is corrupted,parse strings failed"}},
        LoadCase{"StringWithoutTerminatorAtTheEnd",
                 [](Bytes& b, const PackageBuilder&) {
                     // The last string starts at the last unit, which is not 0.
                     b.push_back('x');
                     b.push_back(0);
                     // The table now starts at the two bytes just added and holds one string, so a
                     // search for the terminator meets the end of the file at once.
                     putU32(b, kStringsAt, static_cast<uint32_t>(b.size() - 2));
                     putU32(b, kStringCountAt, 1);
                     sign(b);
                 },
                 13,
                 {L"%s is corrupted,parse strings failed"}},
        LoadCase{"BlockTableBeyondFile",
                 [](Bytes& b, const PackageBuilder&) {
                     // Three entries of 58 bytes take 174. Starting one byte later than size - 174
                     // makes the table end at size + 1, the smallest possible overrun.
                     putU32(b, kTableAt, static_cast<uint32_t>(b.size() - 3 * 58 + 1));
                     sign(b);
                 },
                 32,
                 {L"the block description table of %s is invalid", kBlocksFailed}},
        LoadCase{"BlockCountOverflowsTheTable",
                 [](Bytes& b, const PackageBuilder&) {
                     // A product kept in 32 bits would be 42, less than one entry, and would seem
                     // to fit. The check has to work in a wider type or divide instead.
                     putU32(b, kBlockCountAt, 74051161u); // 58 x count is 2^32 + 42
                     sign(b);
                 },
                 32,
                 {L"the block description table of %s is invalid", kBlocksFailed}},
        LoadCase{"BlockDataBeyondFile",
                 [](Bytes& b, const PackageBuilder& pb) {
                     // The data would run from its offset to exactly one byte past the end of the
                     // file.
                     putU32(b, pb.layout()[0].entryOffset + kStoredAt,
                            static_cast<uint32_t>(b.size() - pb.layout()[0].dataOffset + 1));
                     sign(b);
                 },
                 32,
                 {L"the block description is invalid,block index is 0,package name is %s", kBlocksFailed}},
        LoadCase{"BlockDataOffsetWrapsAround",
                 [](Bytes& b, const PackageBuilder& pb) {
                     putU32(b, pb.layout()[0].entryOffset + kDataAt, 0xFFFFFFF0u);
                     sign(b);
                 },
                 32,
                 {L"the block description is invalid,block index is 0,package name is %s", kBlocksFailed}},
        LoadCase{"DeltaDescriptionOf35Bytes",
                 [](Bytes& b, const PackageBuilder& pb) {
                     // A delta's data begins with a description of its three parts, and 35 bytes
                     // cannot hold it. The message therefore speaks of the diff description,
                     // unlike the one for a bad table entry.
                     putU32(b, pb.layout()[1].entryOffset + kStoredAt, 35);
                     sign(b);
                 },
                 32,
                 {L"the diff description is invalid,block index is 1,package name is %s", kBlocksFailed}},
        LoadCase{"DeltaPartBeyondFile",
                 [](Bytes& b, const PackageBuilder& pb) {
                     // The extra part's offset.
                     putU32(b, pb.layout()[1].dataOffset + 20, static_cast<uint32_t>(b.size()));
                     // The control and diff parts stay valid, so the case passes only if the extra
                     // part's range is checked as well.
                     sign(b);
                 },
                 32,
                 {L"the diff description is invalid,block index is 1,package name is %s", kBlocksFailed}},
        LoadCase{"RemovedFolderWithoutItsString",
                 [](Bytes& b, const PackageBuilder&) {
                     // The third string belongs to the removed folder. The first two blocks keep
                     // theirs, which is why the message names index 2.
                     putU32(b, kStringCountAt, 2);
                     sign(b);
                 },
                 32,
                 {L"the block description is invalid,block index is 2,package name is %s", kBlocksFailed}}),
    [](const ::testing::TestParamInfo<LoadCase>& i) { return std::string(i.param.name); });

TEST_F(DiffPackageTest, BodyAlteredAfterWritingShowsBothDigests)
{
    Bytes b = samplePackage().build();
    Sha1Digest expected;
    // The stored digest is taken before the damage; it is the one the message must show as
    // expected.
    std::memcpy(expected.data(), b.data() + offsetof(PackageHeader, bodySha1), kSha1Size);
    // One flipped bit in the last byte changes the body but neither the header nor the size, and
    // sign() is left out on purpose, so only the digest can give it away.
    b[b.size() - 1] ^= 0x40;
    const std::wstring path = write(b);
    // The digest covers everything after the header, and the header holds the stored digest
    // itself.
    const std::wstring actual = hexOf(digestOf(Bytes(b.begin() + kHeaderSize, b.end())));
    DiffPackage pkg;
    EXPECT_EQ(pkg.Open(path), kPatchPackageDigestMismatch);
    EXPECT_EQ(log.texts(), std::vector<std::wstring>({L"The sha1 of " + path + L" is is mismatched,expected sha1= " +
                                                      hexOf(expected) + L" ,current sha1=" + actual}));
    // Pins the spelling of digests in messages to lower-case hexadecimal.
    EXPECT_EQ(actual.find_first_not_of(L"0123456789abcdef"), std::wstring::npos);
}

TEST_F(DiffPackageTest, StringsOf511CharactersAreAcceptedAnd512Rejected)
{
    // With its terminator, a string of 511 characters fills 512 units; one character more is
    // refused.
    for (size_t len : {511u, 512u}) {
        PackageBuilder pb;
        pb.nothing(std::wstring(len, L'a'));
        DiffPackage pkg;
        EXPECT_EQ(pkg.Open(write(pb.build(), L"s" + std::to_wstring(len))),
                  len == 511 ? kPatchOk : kPatchStringsCorrupt)
            << len;
    }
}

TEST_F(DiffPackageTest, FileNameErrors)
{
    DiffPackage pkg;
    // The same object is used for both failures, so a refused name must not disturb the next Open.
    EXPECT_EQ(pkg.Open(L""), kPatchEmptyFileName);
    const std::wstring missing = tmp / L"missing.pkt";
    EXPECT_EQ(pkg.Open(missing), kPatchMissingInput);
    EXPECT_EQ(log.texts(), std::vector<std::wstring>({L"Invalid Package FileName ,FileName must not be empty string",
                                                      L"package file " + missing + L" can't be opened"}));
}

// Sizes around the 100 MiB limit; the files are sparse, so this stays quick.
TEST_F(DiffPackageTest, SizeLimitIsOneHundredMiB)
{
    for (LONGLONG size : {104857600LL, 104857601LL}) {
        const std::wstring path = tmp / (L"big" + std::to_wstring(size));
        {
            quelo::ScopedHandle h(
                ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(h.valid());
            LARGE_INTEGER at;
            at.QuadPart = size;
            ASSERT_TRUE(::SetFilePointerEx(h.get(), at, nullptr, FILE_BEGIN));
            ASSERT_TRUE(::SetEndOfFile(h.get()));
        }
        log.entries.clear();
        DiffPackage pkg;
        if (size == 104857600LL) {
            // Read whole and then refused as not a package: the size itself is accepted.
            EXPECT_EQ(pkg.Open(path), kPatchNotAPackage);
        } else {
            EXPECT_EQ(pkg.Open(path), kPatchPackageTooLarge);
            EXPECT_EQ(log.texts(), std::vector<std::wstring>(
                                       {L"total size of " + path + L" is 104857601 ,it's too large to patch"}));
        }
    }
}

TEST_F(DiffPackageTest, SamePathIsNotReadAgainAndAFailedLoadKeepsNothing)
{
    const std::wstring path = write(samplePackage().build());
    DiffPackage pkg;
    ASSERT_EQ(pkg.Open(path), kPatchOk);
    // Damage the file on disk: the loaded copy is kept for the same path.
    Bytes junk(200, 0);
    ASSERT_TRUE(writeFile(path, junk));
    // A fresh read would find 200 zero bytes and fail, so success shows that the answer came from
    // memory.
    EXPECT_EQ(pkg.Open(path), kPatchOk);
    EXPECT_EQ(pkg.blockCount(), 3u);
    // Another path clears the object first; its failure leaves nothing loaded.
    const std::wstring other = write(junk, L"other.pkt");
    // The failure must also forget the first path; otherwise the last Open of this test could
    // still be answered from the old copy.
    EXPECT_EQ(pkg.Open(other), kPatchNotAPackage);
    EXPECT_FALSE(pkg.loaded());
    EXPECT_EQ(pkg.block(0), nullptr);
    EXPECT_TRUE(pkg.removedFolders().empty());
    // And the first path, now damaged on disk, is read again.
    EXPECT_EQ(pkg.Open(path), kPatchNotAPackage);
}

// ---- Reading blocks ----

class BlockReadTest : public DiffPackageTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(BlockReadTest, WholeBlockAndDeltaPartsRoundTrip)
{
    const uint8_t method = GetParam();
    const Bytes content = randomBytes(5000, 7);
    PackageBuilder pb;
    pb.whole(L"a.bin", content, method);
    pb.delta(L"b.bin", randomBytes(900, 8), randomBytes(1000, 9), method);
    DiffPackage pkg;
    ASSERT_EQ(pkg.Open(write(pb.build())), kPatchOk);

    // The room is exactly the content's size, so a reader that demanded spare space would fail
    // here.
    Bytes room(content.size());
    size_t length = 0;
    ASSERT_TRUE(pkg.readWholeBlock(0, room.data(), room.size(), length));
    EXPECT_EQ(length, content.size());
    EXPECT_EQ(room, content);
    // The block's type is checked before its data is used, and the same holds the other way round
    // for readDeltaParts below.
    EXPECT_FALSE(pkg.readWholeBlock(1, room.data(), room.size(), length)) << "a delta is not whole content";

    Bytes c(1000), d(1000), e(1000);
    // A Part is given its buffer and room; the read fills in its length.
    DiffPackage::Part control{c.data(), c.size()}, diff{d.data(), d.size()}, extra{e.data(), e.size()};
    ASSERT_TRUE(pkg.readDeltaParts(1, control, diff, extra));
    const DeltaParts& want = pb.blocks[1].parts;
    // Only the first length bytes are meaningful; the rest of the room is left out of the
    // comparison.
    EXPECT_EQ(Bytes(c.begin(), c.begin() + control.length), want.control);
    EXPECT_EQ(Bytes(d.begin(), d.begin() + diff.length), want.diff);
    EXPECT_EQ(Bytes(e.begin(), e.begin() + extra.length), want.extra);
    EXPECT_FALSE(pkg.readDeltaParts(0, control, diff, extra)) << "whole content is not a delta";

    // A part's room smaller than its length fails the whole read.
    DiffPackage::Part smallDiff{d.data(), want.diff.size() - 1};
    EXPECT_FALSE(pkg.readDeltaParts(1, control, smallDiff, extra));
}

INSTANTIATE_TEST_SUITE_P(Methods, BlockReadTest, ::testing::Values(kMethodStored, kMethodBzip2, kMethodLzma));

TEST_F(DiffPackageTest, EmptyFileBlockHasNoDataAndTheZeroDigest)
{
    // No data is stored whatever the method, so there is no bzip2 or LZMA stream to decode and the
    // read has to succeed without one.
    for (uint8_t method : {kMethodStored, kMethodBzip2, kMethodLzma}) {
        PackageBuilder pb;
        pb.whole(L"empty.txt", Bytes(), method);
        DiffPackage pkg;
        ASSERT_EQ(pkg.Open(write(pb.build(), L"e" + std::to_wstring(method))), kPatchOk);
        // Copies: the packed fields cannot be bound to references.
        EXPECT_EQ(uint32_t{pkg.block(0)->storedLength}, 0u);
        EXPECT_EQ(uint32_t{pkg.block(0)->resultSize}, 0u);
        // The digest is all zero bytes, which differs from the SHA-1 of empty input.
        EXPECT_EQ(Sha1Digest(), pb.blocks[0].resultSha1);
        // C++ has no arrays of length zero, so one byte stands here while the room passed is 0.
        uint8_t room[1];
        // Starts at 99 so that the 0 checked below must have been written by the call.
        size_t length = 99;
        EXPECT_TRUE(pkg.readWholeBlock(0, room, 0, length));
        EXPECT_EQ(length, 0u);
    }
}

TEST_F(DiffPackageTest, WholeBlockContentMayEndBeforeItsResultSize)
{
    const Bytes content = randomBytes(3000, 3);
    for (uint8_t method : {kMethodStored, kMethodBzip2, kMethodLzma}) {
        for (int64_t delta : {-1, 1}) {
            PackageBuilder pb;
            // Only the declared size changes, to 2999 or 3001; the stored data and the digest
            // still belong to all 3000 bytes.
            pb.whole(L"a.bin", content, method).resultSize = static_cast<uint32_t>(content.size() + delta);
            DiffPackage pkg;
            ASSERT_EQ(pkg.Open(write(pb.build())), kPatchOk);
            // The buffer is larger than either declared size, so the limit under test is the size
            // argument and not the end of the buffer.
            Bytes room(content.size() + 10);
            size_t length = 0;
            // The result size is the room: content that ends before it is read as it is (its
            // digest decides); stored content or a bzip2 stream that needs more room fails, and
            // LZMA stops at the limit (its digest then tells).
            const bool ok = pkg.readWholeBlock(0, room.data(), pkg.block(0)->resultSize, length);
            // Of the six combinations, the three with size 3001 succeed, and of those with 2999
            // only LZMA does.
            EXPECT_EQ(ok, delta > 0 || method == kMethodLzma) << int(method) << " " << delta;
            if (ok) {
                EXPECT_EQ(length, delta > 0 ? content.size() : content.size() - 1) << int(method);
                EXPECT_TRUE(std::equal(room.begin(), room.begin() + length, content.begin())) << int(method);
            }
        }
    }
}

TEST_F(DiffPackageTest, StoredWholeBlockNeedsRoomForItsStoredLength)
{
    PackageBuilder pb;
    pb.whole(L"a.bin", randomBytes(100, 4));
    DiffPackage pkg;
    ASSERT_EQ(pkg.Open(write(pb.build())), kPatchOk);
    Bytes room(100);
    size_t length = 0;
    // Stored content is copied as it is, so 99 bytes of room for 100 stored bytes must fail rather
    // than give a shortened copy.
    EXPECT_FALSE(pkg.readWholeBlock(0, room.data(), 99, length));
    EXPECT_TRUE(pkg.readWholeBlock(0, room.data(), 100, length));
}

TEST_F(DiffPackageTest, CompressedPartsObeyTheirUnpackedLengths)
{
    const Bytes oldData = randomBytes(500, 5), newData = randomBytes(800, 6);
    for (uint8_t method : {kMethodBzip2, kMethodLzma}) {
        PackageBuilder pb;
        TestBlock& b = pb.delta(L"x.bin", oldData, newData, method);
        // Makes the builder write the lengths below into the description. They add up to the new
        // data: 500 + 300 is 800.
        b.overrideLengths = true;
        b.controlLength = 12;
        b.diffLength = 500;
        b.extraLength = 300;
        DiffPackage pkg;
        ASSERT_EQ(pkg.Open(write(pb.build())), kPatchOk);
        Bytes c(800), d(800), e(800);
        DiffPackage::Part control{c.data(), c.size()}, diff{d.data(), d.size()}, extra{e.data(), e.size()};
        EXPECT_TRUE(pkg.readDeltaParts(0, control, diff, extra));
        EXPECT_EQ(diff.length, 500u);

        // An unpacked length above the room fails, though the data itself would fit.
        DiffPackage::Part smallExtra{e.data(), 299};
        // The declared length is 300 and the room 299, one byte too few.
        EXPECT_FALSE(pkg.readDeltaParts(0, control, diff, smallExtra));
    }
    // A bzip2 part that needs more than its unpacked length fails; an LZMA part is cut there.
    for (uint8_t method : {kMethodBzip2, kMethodLzma}) {
        PackageBuilder pb;
        TestBlock& b = pb.delta(L"x.bin", oldData, newData, method);
        b.overrideLengths = true;
        b.controlLength = 12;
        // One less than the 500 bytes that the diff part unpacks to.
        b.diffLength = 499;
        b.extraLength = 300;
        DiffPackage pkg;
        ASSERT_EQ(pkg.Open(write(pb.build())), kPatchOk);
        Bytes c(800), d(800), e(800);
        DiffPackage::Part control{c.data(), c.size()}, diff{d.data(), d.size()}, extra{e.data(), e.size()};
        bool ok = pkg.readDeltaParts(0, control, diff, extra);
        if (method == kMethodBzip2) {
            EXPECT_FALSE(ok);
        } else {
            EXPECT_TRUE(ok);
            // The read itself gives no sign of the cut: it returns true with 499 bytes, and only a
            // later digest check can notice.
            EXPECT_EQ(diff.length, 499u);
        }
    }
}

TEST(UnpackTest, LzmaRunningOutOfInputFailsAndAnEndMarkStopsEarly)
{
    const Bytes data = randomBytes(4000, 11);
    Bytes packed = lzmaCompress(data);
    // Twice the data's size, so output that stops at 4000 was ended by the stream and not by the
    // room.
    Bytes out(8000);
    size_t produced = 0;
    // The end mark comes before the limit: success with what the stream holds.
    ASSERT_TRUE(unpack(kMethodLzma, packed.data(), packed.size(), out.data(), out.size(), produced));
    EXPECT_EQ(produced, data.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + produced), data);
    // Cut the stream in the middle, keeping its properties at the end.
    Bytes cut(packed.begin(), packed.begin() + packed.size() / 2);
    // The properties follow the stream in this format. Without them the decoder could not even
    // start, and the test would fail for the wrong reason.
    cut.insert(cut.end(), packed.end() - kLzmaPropsSize, packed.end());
    EXPECT_FALSE(unpack(kMethodLzma, cut.data(), cut.size(), out.data(), out.size(), produced));
    // Fewer than 5 bytes cannot hold the properties; a bad properties byte is refused.
    EXPECT_FALSE(unpack(kMethodLzma, packed.data(), 4, out.data(), out.size(), produced));
    Bytes badProps = packed;
    // The first properties byte packs three settings as (pb * 5 + lp) * 9 + lc. Their largest
    // values, 4, 4 and 8, give 224, so 225 is the first impossible value.
    badProps[badProps.size() - kLzmaPropsSize] = 225;
    EXPECT_FALSE(unpack(kMethodLzma, badProps.data(), badProps.size(), out.data(), out.size(), produced));
}

TEST(UnpackTest, Bzip2NeedsOneCompleteStream)
{
    const Bytes data = randomBytes(4000, 12);
    Bytes packed = bzip2Compress(data);
    Bytes out(4000);
    size_t produced = 0;
    ASSERT_TRUE(unpack(kMethodBzip2, packed.data(), packed.size(), out.data(), out.size(), produced));
    EXPECT_EQ(out, data);
    // A missing last byte means that the end of the stream is never reached, even if the content
    // could be decoded.
    EXPECT_FALSE(unpack(kMethodBzip2, packed.data(), packed.size() - 1, out.data(), out.size(), produced));
    EXPECT_FALSE(unpack(kMethodBzip2, packed.data(), packed.size(), out.data(), out.size() - 1, produced));
    Bytes damaged = packed;
    // The middle lies within the compressed data, where bzip2's own checksums or its decoder must
    // notice the change.
    damaged[packed.size() / 2] ^= 0xFF;
    EXPECT_FALSE(unpack(kMethodBzip2, damaged.data(), damaged.size(), out.data(), out.size(), produced));
    // Data and room are those that succeeded above, so only the method number can cause the
    // failure.
    EXPECT_FALSE(unpack(3, packed.data(), packed.size(), out.data(), out.size(), produced)) << "unknown method";
}

} // namespace

// The writer's choices (block types, methods, folder blocks and their order, format version)
// read back through the engine's package reader, and its failures.
#include "diffengine/DiffPackage.h"
#include "common/Handle.h"
#include "tools/diffpack/PackageWriter.h"
#include "tools/diffpack/fixtures/VersionFixture.h"
#include "tools/diffpack/tests/TestSupport.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <functional>

namespace diffpack {
namespace {

using fixtures::Bytes;
using fixtures::ContentKind;
using fixtures::VersionModel;
using quelo::test::TempFolder;

// The fields of a block entry as plain values: the entry is a packed structure, and gtest's
// assertions bind their arguments to references, which must not point at unaligned fields.
struct Entry {
    uint32_t pathIndex, storedLength, dataOffset, resultSize;
    int type, method;
    // True when all 20 bytes of the result SHA-1 are zero, which the empty-file test expects in
    // place of a computed digest.
    bool zeroResultDigest;
};

// Copies block i out by value, so assertions bind to the aligned members of the copy. The block
// pointer is used without a check: i must be below blockCount(), which is why callers assert the
// count first or loop up to it.
Entry entry(const diffengine::DiffPackage& p, uint32_t i)
{
    const diffengine::BlockDescription* b = p.block(i);
    const uint8_t zero[20] = {};
    return {b->pathIndex,
            b->storedLength,
            b->dataOffset,
            b->resultSize,
            b->type,
            b->method,
            std::memcmp(b->resultSha1, zero, sizeof zero) == 0};
}

// Bytes a block takes in the package: its data, plus the parts a delta's description points at.
size_t blockBytes(const diffengine::DiffPackage& p, uint32_t i)
{
    // A delta's data begins with a DiffDescription that gives the stored lengths of its control,
    // diff and extra parts. storedLength does not include those parts, so they are added to get
    // the block's real cost in the package.
    const diffengine::BlockDescription* b = p.block(i);
    if (b->type != diffengine::kBlockDelta) return b->storedLength;
    diffengine::DiffDescription dd;
    // Copied out with memcpy because the description may start at any byte offset in the package;
    // a cast pointer would need an aligned one.
    std::memcpy(&dd, p.data() + b->dataOffset, sizeof dd);
    return b->storedLength + dd.controlStored + dd.diffStored + dd.extraStored;
}

// Writes both versions, makes the package and loads it.
class WriterFixture : public ::testing::Test {
protected:
    WriterFixture() : dir_(L"wr") {}

    // Call this once before reading package_ or stats_ and before expectRoundTrip(). A failed
    // ASSERT leaves only this helper, not the test that called it, so the test goes on with
    // whatever was set up by then.
    void make(const VersionModel& oldV, const VersionModel& newV, MethodChoice method = MethodChoice::Smallest,
              uint32_t version = 2)
    {
        // The models are kept because expectRoundTrip() compares the applied result with newV_ in
        // memory, not with the new folder on disk.
        oldV_ = oldV;
        newV_ = newV;
        ASSERT_TRUE(fixtures::writeVersion(oldDir(), oldV));
        ASSERT_TRUE(fixtures::writeVersion(newDir(), newV));
        WriterOptions options;
        options.method = method;
        options.formatVersion = version;
        std::wstring error;
        ASSERT_TRUE(writePackage(oldDir(), newDir(), packagePath(), options, &stats_, error))
            << quelo::test::narrow(error);
        // Open reports success as 0. From here on the tests read the blocks through the engine's
        // own reader, not through anything the writer remembers.
        ASSERT_EQ(package_.Open(packagePath()), 0);
    }

    // Applies the package and checks the result against the new version.
    void expectRoundTrip()
    {
        // The result goes to a folder of its own, apart from the old and new versions, so files
        // already on disk cannot stand in for files the applier failed to produce.
        const testing::ApplyResult r = testing::applyPackage(oldDir(), dir_ / L"out", packagePath());
        ASSERT_EQ(r.code, 0) << (r.messages.empty() ? "" : quelo::test::narrow(r.messages.front()));
        // compareWithDisk returns its findings as text, so comparing with the empty string both
        // checks the result and prints the difference on failure.
        EXPECT_EQ(quelo::test::narrow(fixtures::compareWithDisk(dir_ / L"out", newV_)), "");
    }

    std::wstring oldDir() const { return dir_ / L"old"; }
    std::wstring newDir() const { return dir_ / L"new"; }
    std::wstring packagePath() const { return dir_ / L"p.pkt"; }

    // Members are destroyed in reverse order of declaration, so package_ goes before the folder
    // that holds its file. Keep dir_ first.
    TempFolder dir_;
    VersionModel oldV_, newV_;
    WriterStats stats_;
    diffengine::DiffPackage package_;
};

// Starts a fresh generator from the seed on each call, so a test's data depends only on its
// arguments and not on which tests ran before. Different seeds are used where the contents must be
// unrelated.
Bytes content(uint32_t seed, ContentKind kind, size_t size)
{
    fixtures::Rng rng(seed);
    return fixtures::makeContent(rng, kind, size);
}

// Returns a changed copy and leaves b as it is. Callers that give no seed share seed 7, so their
// edits are repeatable too.
Bytes edited(const Bytes& b, int edits, ContentKind kind, uint32_t seed = 7)
{
    fixtures::Rng rng(seed);
    return fixtures::mutateContent(rng, b, edits, kind);
}

// ---- Block type of one file ----

struct ChoiceCase {
    // Also becomes the last part of the test's name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char* name;
    // Fills both models. The new version must hold f.bin and nothing else that yields a block,
    // since the test expects exactly one block and looks that file up by name.
    std::function<void(VersionModel& oldV, VersionModel& newV)> build;
    uint8_t type;
    double maxShare; // largest block size allowed, as a share of the new file (0: no bound)
};

// gtest finds this through the namespace of ChoiceCase and prints the name; without it a failing
// case would be shown as a dump of the structure's bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

class BlockChoice : public WriterFixture, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(BlockChoice, PicksTheExpectedBlockAndRoundTrips)
{
    const ChoiceCase& c = GetParam();
    VersionModel oldV, newV;
    c.build(oldV, newV);
    // The time taken covers writing both versions and opening the package as well as the match
    // search, so the limit is a loose guard against runaway searches, not a benchmark.
    const auto start = std::chrono::steady_clock::now();
    make(oldV, newV);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 60.0) << "the match search is far too slow on this input";
    ASSERT_EQ(package_.blockCount(), 1u);
    const Entry b = entry(package_, 0);
    EXPECT_EQ(b.type, c.type);
    const Bytes& file = newV.files.at(L"f.bin");
    EXPECT_EQ(b.resultSize, file.size());
    // The share counts all the parts of a delta. For a file of 1048576 bytes and a share of 0.05,
    // the block may take at most 52428 bytes.
    if (c.maxShare > 0) {
        EXPECT_LE(blockBytes(package_, 0), c.maxShare * static_cast<double>(file.size()));
    }
    expectRoundTrip();
}

const ChoiceCase kChoiceCases[] = {
    {"NewFileIsWhole", [](VersionModel&, VersionModel& n) { n.files[L"f.bin"] = content(1, ContentKind::Code, 20000); },
     diffengine::kBlockWhole, 0},
    {"EmptyOldFileGivesWhole",
     [](VersionModel& o, VersionModel& n) {
         // The path exists in both versions, but an empty old file offers nothing to match, so the
         // expected block is the same as for a new file.
         o.files[L"f.bin"] = {};
         n.files[L"f.bin"] = content(2, ContentKind::Code, 20000);
     },
     diffengine::kBlockWhole, 0},
    {"UnchangedFileIsATinyDelta",
     [](VersionModel& o, VersionModel& n) {
         // Random bytes do not compress, so whole content would take about 65536 bytes. Only a
         // delta can stay under the bound of 655 bytes.
         o.files[L"f.bin"] = n.files[L"f.bin"] = content(3, ContentKind::Random, 65536);
     },
     diffengine::kBlockDelta, 0.01},
    {"TinyUnchangedFileIsWholeBecauseSmaller",
     [](VersionModel& o, VersionModel& n) {
         // For three bytes the delta's description alone outweighs the content, so being unchanged
         // is not enough to make a file a delta.
         o.files[L"f.bin"] = n.files[L"f.bin"] = Bytes{'a', 'b', 'c'};
     },
     diffengine::kBlockWhole, 0},
    // Whole content is tried for an unchanged file whose delta is not far below its size: a
    // repetitive kilobyte packs below the delta's overhead.
    {"SmallRepetitiveUnchangedFileIsWhole",
     [](VersionModel& o, VersionModel& n) { o.files[L"f.bin"] = n.files[L"f.bin"] = Bytes(1000, 'a'); },
     diffengine::kBlockWhole, 0.05},
    {"EditedBinaryIsACompactDelta",
     [](VersionModel& o, VersionModel& n) {
         // Random content again rules out compression as the way to a small block. Twelve edits of
         // at most 4096 fresh bytes make 49152, just under the bound of 52428.
         o.files[L"f.bin"] = content(4, ContentKind::Random, 1 << 20);
         n.files[L"f.bin"] = edited(o.files[L"f.bin"], 12, ContentKind::Random);
     },
     diffengine::kBlockDelta, 0.05},
    {"EditedTextIsADelta",
     [](VersionModel& o, VersionModel& n) {
         o.files[L"f.bin"] = content(5, ContentKind::Text, 300000);
         n.files[L"f.bin"] = edited(o.files[L"f.bin"], 8, ContentKind::Text);
     },
     diffengine::kBlockDelta, 0.05},
    {"RewrittenRandomFileIsWholeStored",
     [](VersionModel& o, VersionModel& n) {
         // Seeds 6 and 7 give unrelated random data, so neither a delta nor compression helps. The
         // share of 1.0 allows exactly the file's 100000 bytes, with no overhead from a method
         // that failed to shrink it.
         o.files[L"f.bin"] = content(6, ContentKind::Random, 100000);
         n.files[L"f.bin"] = content(7, ContentKind::Random, 100000);
     },
     diffengine::kBlockWhole, 1.0},
    {"RepetitiveDataStaysFast",
     [](VersionModel& o, VersionModel& n) {
         // Six MiB with a period of six bytes: nearly every position matches at about a million
         // places in the old file, the hard case for a match search. The index i % 6 never reaches
         // the literal's terminating zero.
         Bytes b(6 << 20);
         for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>("QUELO-"[i % 6]);
         o.files[L"f.bin"] = b;
         // Inserting 5 bytes and later cutting 7 moves the text by amounts that are not multiples
         // of the period, so the matches must change their offset: new index j lines up with old
         // index j - 5 after the insertion and j + 2 after the cut. The final size is 6291454, so
         // the block may take 62914 bytes.
         b.insert(b.begin() + 1000, 5, 'x');
         b.erase(b.begin() + 3000000, b.begin() + 3000007);
         b[5000000] = 'y';
         n.files[L"f.bin"] = b;
     },
     diffengine::kBlockDelta, 0.01},
};

INSTANTIATE_TEST_SUITE_P(Files, BlockChoice, ::testing::ValuesIn(kChoiceCases),
                         [](const ::testing::TestParamInfo<ChoiceCase>& i) { return std::string(i.param.name); });

TEST_F(WriterFixture, EmptyNewFileIsAnEmptyStoredWholeBlock)
{
    VersionModel o, n;
    o.files[L"f.bin"] = content(8, ContentKind::Code, 5000);
    n.files[L"f.bin"] = {};
    // LZMA is forced on purpose: with no bytes to pack, the block must still be marked as stored.
    make(o, n, MethodChoice::Lzma);
    ASSERT_EQ(package_.blockCount(), 1u);
    const Entry b = entry(package_, 0);
    EXPECT_EQ(b.type, diffengine::kBlockWhole);
    EXPECT_EQ(b.storedLength, 0u);
    EXPECT_EQ(b.resultSize, 0u);
    EXPECT_EQ(b.method, diffengine::kMethodStored);
    // The digest is left as zeros; the SHA-1 of empty input is not zero, so this tells the two
    // apart.
    EXPECT_TRUE(b.zeroResultDigest);
    expectRoundTrip();
}

// ---- Compression methods ----

VersionModel mixedVersion(uint32_t seed)
{
    // One file for each kind of content, so that compressible and incompressible data meet in one
    // package. The seeds used are seed to seed + 2.
    VersionModel v;
    v.folders = {L"bin"};
    v.files[L"bin\\app.exe"] = content(seed, ContentKind::Code, 200000);
    v.files[L"notes.txt"] = content(seed + 1, ContentKind::Text, 50000);
    v.files[L"media.png"] = content(seed + 2, ContentKind::Random, 30000);
    // Gives a block with an empty result, which the method tests have to leave out because it is
    // stored whatever method is asked for.
    v.files[L"empty.ini"] = {};
    return v;
}

VersionModel mixedUpdate(const VersionModel& v)
{
    // Starting from a copy leaves media.png and empty.ini unchanged, next to two edited and two
    // added files. Seeds 98 and 99 lie outside the ranges the callers give to mixedVersion, so the
    // added files resemble no old one.
    VersionModel n = v;
    n.files[L"bin\\app.exe"] = edited(v.files.at(L"bin\\app.exe"), 10, ContentKind::Code);
    n.files[L"notes.txt"] = edited(v.files.at(L"notes.txt"), 3, ContentKind::Text);
    n.files[L"new.txt"] = content(99, ContentKind::Text, 10000);
    n.files[L"fresh.png"] = content(98, ContentKind::Random, 20000);
    return n;
}

} // namespace

// Test names and messages show the method by name.
void PrintTo(MethodChoice m, std::ostream* os)
{
    // The order must follow the values of MethodChoice, which index the array. The function stands
    // in diffpack itself because the lookup by argument type does not search the unnamed namespace
    // inside it.
    const char* names[] = {"Smallest", "Stored", "Bzip2", "Lzma"};
    *os << names[static_cast<int>(m)];
}

namespace {

class ForcedMethod : public WriterFixture, public ::testing::WithParamInterface<MethodChoice> {};

TEST_P(ForcedMethod, EveryFileBlockUsesIt)
{
    const VersionModel o = mixedVersion(10);
    make(o, mixedUpdate(o), GetParam());
    // Smallest takes value 0 of MethodChoice, so each real method is numbered one higher than in
    // the package: Stored is 1 there and 0 in a block, Bzip2 is 2 and 1.
    const uint8_t expected = static_cast<uint8_t>(static_cast<int>(GetParam()) - 1);
    int fileBlocks = 0;
    for (uint32_t i = 0; i < package_.blockCount(); ++i) {
        const Entry b = entry(package_, i);
        // Types above kBlockWhole, such as folder blocks, carry no file content in this package,
        // and empty results are stored whatever was forced.
        if (b.type > diffengine::kBlockWhole || b.resultSize == 0) continue;
        ++fileBlocks;
        EXPECT_EQ(b.method, expected) << quelo::test::narrow(*package_.blockPath(i));
    }
    // Guards against a loop that skipped everything: app.exe, notes.txt, media.png, new.txt and
    // fresh.png must each have been checked. The unchanged media.png gets a block as well.
    EXPECT_EQ(fileBlocks, 5);
    expectRoundTrip();
}

// The names come from PrintTo above, so they must stay valid in a test name.
INSTANTIATE_TEST_SUITE_P(Methods, ForcedMethod,
                         ::testing::Values(MethodChoice::Stored, MethodChoice::Bzip2, MethodChoice::Lzma),
                         ::testing::PrintToStringParamName());

TEST(SmallestMethod, EachBlockIsNoLargerThanWithAnyForcedMethod)
{
    TempFolder dir(L"sm");
    const VersionModel o = mixedVersion(20), n = mixedUpdate(o);
    ASSERT_TRUE(fixtures::writeVersion(dir / L"old", o));
    ASSERT_TRUE(fixtures::writeVersion(dir / L"new", n));
    // Smallest must stay first: index 0 is the one the other three are measured against, and the
    // only pass whose methods are recorded.
    const MethodChoice choices[] = {MethodChoice::Smallest, MethodChoice::Stored, MethodChoice::Bzip2,
                                    MethodChoice::Lzma};
    std::vector<size_t> sizes[4];
    std::vector<uint8_t> methodsUsed;
    for (int c = 0; c < 4; ++c) {
        WriterOptions options;
        options.method = choices[c];
        std::wstring error;
        const std::wstring pkg = dir / (L"p" + std::to_wstring(c));
        ASSERT_TRUE(writePackage(dir / L"old", dir / L"new", pkg, options, nullptr, error));
        diffengine::DiffPackage p;
        ASSERT_EQ(p.Open(pkg), 0);
        for (uint32_t i = 0; i < p.blockCount(); ++i) {
            sizes[c].push_back(blockBytes(p, i));
            if (c == 0 && entry(p, i).resultSize > 0) methodsUsed.push_back(static_cast<uint8_t>(entry(p, i).method));
        }
    }
    // LZMA is kept over bzip2 when at most 1/200 larger (it unpacks faster); nothing else is
    // ever larger than a forced method.
    for (int c = 1; c < 4; ++c) {
        // Blocks are compared by index, which only makes sense when each package has the same
        // number of them in the same order.
        ASSERT_EQ(sizes[c].size(), sizes[0].size());
        for (size_t i = 0; i < sizes[0].size(); ++i) {
            // With bzip2 at 10000 bytes, the chosen block may take 10050. Below 200 bytes the
            // division gives 0, so there no excess is allowed.
            const size_t allowed = choices[c] == MethodChoice::Bzip2 ? sizes[c][i] + sizes[c][i] / 200 : sizes[c][i];
            EXPECT_LE(sizes[0][i], allowed) << "block " << i << " method " << c;
        }
    }
    // Random data stays stored while code and text compress: the choice is made per block.
    EXPECT_NE(std::count(methodsUsed.begin(), methodsUsed.end(), diffengine::kMethodStored), 0);
    // Together with the check before it, this asks for at least one stored block and at least one
    // that is not.
    EXPECT_NE(std::count(methodsUsed.begin(), methodsUsed.end(), diffengine::kMethodStored),
              static_cast<long>(methodsUsed.size()));
}

// The threads and the memory budget change the order of the work, never the package.
TEST(WriterThreads, PackageIsTheSameWhateverTheWorkersAndBudget)
{
    TempFolder dir(L"thr");
    const fixtures::VersionPair pair = fixtures::makeRandomPair(77);
    ASSERT_TRUE(fixtures::writeVersion(dir / L"old", pair.oldVersion));
    ASSERT_TRUE(fixtures::writeVersion(dir / L"new", pair.newVersion));
    struct Setting {
        unsigned workers;
        uint64_t budget;
    };
    // One worker with a budget of 1 TiB is the reference. Four workers then run with a budget of a
    // single byte, less than any real job needs, and with 640 MiB, where several jobs can run side
    // by side.
    const Setting settings[] = {{1, 1ull << 40}, {4, 1}, {4, 640ull << 20}};
    std::vector<Bytes> packages;
    for (const Setting& s : settings) {
        WriterOptions options;
        options.workers = s.workers;
        options.memoryBudget = s.budget;
        std::wstring error;
        const std::wstring pkg = dir / (L"p" + std::to_wstring(packages.size()));
        ASSERT_TRUE(writePackage(dir / L"old", dir / L"new", pkg, options, nullptr, error))
            << quelo::test::narrow(error);
        // An empty buffer is added first and the file is read straight into it; the size before
        // that also numbers the package files p0, p1 and p2.
        packages.emplace_back();
        ASSERT_TRUE(quelo::test::readFile(pkg, packages.back()));
    }
    // Equality alone would also hold for three packages without content, so the reference must be
    // longer than a bare header.
    EXPECT_GT(packages[0].size(), diffengine::kHeaderSize);
    EXPECT_TRUE(packages[1] == packages[0]);
    EXPECT_TRUE(packages[2] == packages[0]);
}

// ---- Deltas against another old file ----

// Most of an old file moved into a new file of another name (a program's code moved between its
// scripts): with cross-file deltas that file starts from the old file that holds it (type 5) and
// the package is smaller; without them every block is of a type the landed applier knows. A pair
// without moved code gets the same blocks either way.
TEST(CrossFile, MovedCodeStartsFromTheOldFileThatHoldsIt)
{
    TempFolder dir(L"xf");
    VersionModel oldV, newV;
    oldV.folders = newV.folders = {L"lib"};
    const Bytes server = content(41, ContentKind::Code, 300000);
    oldV.files[L"lib\\server.js"] = server;
    oldV.files[L"lib\\lib.js"] = content(42, ContentKind::Code, 60000);
    oldV.files[L"readme.txt"] = content(43, ContentKind::Text, 20000);
    // The new lib.js is the first 250000 bytes of the old server.js plus 10000 fresh bytes, then
    // lightly edited. Its own old version is unrelated, so a delta against the same path gains
    // almost nothing.
    Bytes moved(server.begin(), server.begin() + 250000);
    const Bytes tail = content(44, ContentKind::Code, 10000);
    moved.insert(moved.end(), tail.begin(), tail.end());
    newV.files[L"lib\\lib.js"] = edited(moved, 5, ContentKind::Code);
    // The old server.js is replaced by 3000 unrelated bytes, so lib.js is the only new file worth
    // starting from it.
    newV.files[L"lib\\server.js"] = content(45, ContentKind::Code, 3000);
    newV.files[L"readme.txt"] = edited(oldV.files[L"readme.txt"], 2, ContentKind::Text);
    ASSERT_TRUE(fixtures::writeVersion(dir / L"old", oldV));
    ASSERT_TRUE(fixtures::writeVersion(dir / L"new", newV));

    uint64_t sizes[2] = {};
    for (int cross = 0; cross < 2; ++cross) {
        WriterOptions options;
        options.crossFile = cross == 1;
        WriterStats stats;
        std::wstring error;
        const std::wstring pkg = dir / (cross ? L"cross.pkt" : L"plain.pkt");
        ASSERT_TRUE(writePackage(dir / L"old", dir / L"new", pkg, options, &stats, error))
            << quelo::test::narrow(error);
        diffengine::DiffPackage p;
        ASSERT_EQ(p.Open(pkg), 0);
        sizes[cross] = p.size();
        int fromOther = 0;
        for (uint32_t i = 0; i < p.blockCount(); ++i) {
            if (p.block(i)->type != diffengine::kBlockDeltaFrom) continue;
            ++fromOther;
            // Both ends are checked: the block must rebuild lib.js and must name server.js as the
            // file it reads from.
            EXPECT_EQ(*p.blockPath(i), L"lib\\lib.js");
            EXPECT_EQ(*p.sourcePath(i), L"lib\\server.js");
        }
        // The loop variable doubles as the expected count: no such block with the option off,
        // exactly one with it on.
        EXPECT_EQ(fromOther, cross) << "cross-file " << cross;
        EXPECT_EQ(stats.crossFileBlocks, static_cast<uint32_t>(cross));
        const testing::ApplyResult r = testing::applyPackage(dir / L"old", dir / (cross ? L"out1" : L"out0"), pkg);
        ASSERT_EQ(r.code, 0) << (r.messages.empty() ? "" : quelo::test::narrow(r.messages.front()));
        EXPECT_EQ(quelo::test::narrow(fixtures::compareWithDisk(dir / (cross ? L"out1" : L"out0"), newV)), "");
    }
    // Without the option the package carries some 260000 bytes of code as new data; with it, only
    // the tail and the edits. Half the size is therefore an easy margin.
    EXPECT_LT(sizes[1] * 2, sizes[0]) << "the moved code is carried as a delta, not as new bytes";
}

TEST(CrossFile, APairWithoutMovedCodeGetsTheSameBlocks)
{
    TempFolder dir(L"xs");
    const fixtures::VersionPair pair = fixtures::makeRandomPair(78);
    ASSERT_TRUE(fixtures::writeVersion(dir / L"old", pair.oldVersion));
    ASSERT_TRUE(fixtures::writeVersion(dir / L"new", pair.newVersion));
    Bytes packages[2];
    for (int cross = 0; cross < 2; ++cross) {
        WriterOptions options;
        options.crossFile = cross == 1;
        std::wstring error;
        const std::wstring pkg = dir / (cross ? L"cross.pkt" : L"plain.pkt");
        ASSERT_TRUE(writePackage(dir / L"old", dir / L"new", pkg, options, nullptr, error))
            << quelo::test::narrow(error);
        ASSERT_TRUE(quelo::test::readFile(pkg, packages[cross]));
    }
    // The same bytes but for where the string table stands.
    ASSERT_EQ(packages[1].size(), packages[0].size());
    // The files may differ in layout, so they are opened and compared block by block instead of
    // byte by byte.
    diffengine::DiffPackage a, b;
    ASSERT_EQ(a.Open(dir / L"plain.pkt"), 0);
    ASSERT_EQ(b.Open(dir / L"cross.pkt"), 0);
    ASSERT_EQ(a.blockCount(), b.blockCount());
    for (uint32_t i = 0; i < a.blockCount(); ++i) {
        EXPECT_EQ(a.block(i)->type, b.block(i)->type) << i;
        EXPECT_EQ(*a.blockPath(i), *b.blockPath(i)) << i;
        EXPECT_EQ(blockBytes(a, i), blockBytes(b, i)) << i;
    }
}

// ---- Format version ----

class FormatVersion : public WriterFixture, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(FormatVersion, IsWrittenIntoTheHeader)
{
    const VersionModel o = mixedVersion(30);
    make(o, mixedUpdate(o), MethodChoice::Bzip2, GetParam());
    // The braces make a plain copy of the header's field, so the assertion does not bind a
    // reference to a packed member.
    EXPECT_EQ(uint32_t{package_.header()->version}, GetParam());
    expectRoundTrip();
}

INSTANTIATE_TEST_SUITE_P(Versions, FormatVersion, ::testing::Values(0u, 1u, 2u));

// ---- Folders ----

TEST_F(WriterFixture, FolderBlocksComeFirstInTheOrderTheApplierNeeds)
{
    VersionModel o, n;
    // Keep stays as it is and must yield no block, Gone disappears with its file, and Case changes
    // only the case of its letters.
    o.folders = {L"Keep", L"Keep\\Sub", L"Gone", L"Gone\\Deep", L"Case", L"Case\\Inner"};
    o.files[L"Gone\\Deep\\f.txt"] = content(40, ContentKind::Text, 3000);
    o.files[L"Case\\Inner\\g.bin"] = content(41, ContentKind::Code, 30000);
    n.folders = {L"Keep", L"Keep\\Sub", L"CASE", L"CASE\\Inner", L"Added", L"Added\\Nested", L"Added\\Nested\\Leaf"};
    n.files[L"CASE\\Inner\\g.bin"] = edited(o.files[L"Case\\Inner\\g.bin"], 2, ContentKind::Code);
    n.files[L"Added\\Nested\\h.txt"] = content(42, ContentKind::Text, 2000);
    make(o, n);

    const std::vector<std::pair<int, std::wstring>> expected = {{4, L"case\\"},
                                                                {4, L"case\\inner\\"},
                                                                {4, L"gone\\"},
                                                                {4, L"gone\\deep\\"},
                                                                {3, L"Added"},
                                                                {3, L"Added\\Nested"},
                                                                {3, L"Added\\Nested\\Leaf"},
                                                                {3, L"CASE"},
                                                                {3, L"CASE\\Inner"},
                                                                {1, L"Added\\Nested\\h.txt"},
                                                                {0, L"CASE\\Inner\\g.bin"}};
    ASSERT_EQ(package_.blockCount(), expected.size());
    for (uint32_t i = 0; i < package_.blockCount(); ++i) {
        EXPECT_EQ(entry(package_, i).type, expected[i].first) << i;
        // Each block has one path here, and the paths are numbered in block order.
        EXPECT_EQ(entry(package_, i).pathIndex, i);
        EXPECT_EQ(quelo::test::narrow(*package_.blockPath(i)), quelo::test::narrow(expected[i].second)) << i;
    }
    // The renamed folders count on both sides: Case and Gone with one subfolder each make 4
    // removed, Added with its two levels and CASE with Inner make 5 added.
    EXPECT_EQ(stats_.removedFolders, 4u);
    EXPECT_EQ(stats_.addedFolders, 5u);
    expectRoundTrip();
}

TEST_F(WriterFixture, EmptyNewVersionStillGetsABlock)
{
    VersionModel o, n;
    o.files[L"a.txt"] = content(50, ContentKind::Text, 100);
    // The deleted a.txt needs no block of its own, so the list would be empty; a single block that
    // does nothing stands in it instead.
    make(o, n);
    ASSERT_EQ(package_.blockCount(), 1u);
    EXPECT_EQ(entry(package_, 0).type, diffengine::kBlockNothing);
    expectRoundTrip();
}

// ---- Sizes ----

// A large single file (the 32-bit writer must cope with files of tens of MiB).
TEST_F(WriterFixture, LargeSingleFileRoundTrips)
{
    VersionModel o, n;
    o.files[L"big.dat"] = content(60, ContentKind::Code, 24u << 20);
    n.files[L"big.dat"] = edited(o.files[L"big.dat"], 30, ContentKind::Code);
    make(o, n);
    ASSERT_EQ(package_.blockCount(), 1u);
    EXPECT_EQ(entry(package_, 0).type, diffengine::kBlockDelta);
    // Thirty edits of at most 4096 fresh bytes come to 122880, so 2 MiB leaves ample room for the
    // rest of a delta, but not for the 24 MiB of content.
    EXPECT_LT(package_.size(), 2u << 20);
    expectRoundTrip();
}

// Sets the length without writing any content, so a test can have a file of over 100 MiB without
// filling a buffer of that size.
bool makeSparseFile(const std::wstring& path, uint64_t size)
{
    const quelo::ScopedHandle h(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return false;
    LARGE_INTEGER pos;
    pos.QuadPart = static_cast<LONGLONG>(size);
    // SetEndOfFile ends the file at the current position, so the pointer must be moved first.
    return ::SetFilePointerEx(h.get(), pos, nullptr, FILE_BEGIN) && ::SetEndOfFile(h.get());
}

TEST(WriterLimits, PackageAboveTheAppliersLimitIsRefusedAndNothingIsLeft)
{
    TempFolder dir(L"big");
    ASSERT_TRUE(fixtures::createFolder(dir / L"old"));
    ASSERT_TRUE(fixtures::createFolder(dir / L"new"));
    // 101 MiB is 105906176 bytes, above the limit of 104857600 that the message must name. The
    // stored method keeps compression from bringing the package under it.
    ASSERT_TRUE(makeSparseFile(dir / L"new\\zeros.bin", 101u << 20));
    WriterOptions options;
    options.method = MethodChoice::Stored;
    std::wstring error;
    EXPECT_FALSE(writePackage(dir / L"old", dir / L"new", dir / L"p.pkt", options, nullptr, error));
    EXPECT_NE(error.find(L"104857600"), std::wstring::npos) << quelo::test::narrow(error);
    fixtures::VersionModel left;
    ASSERT_TRUE(fixtures::readVersion(dir.path(), left));
    // The whole temporary folder is read back, so the one file allowed is zeros.bin itself.
    EXPECT_EQ(left.files.size(), 1u) << "a package or temporary file was left behind";

    // The same content compresses far below the limit.
    options.method = MethodChoice::Smallest;
    ASSERT_TRUE(writePackage(dir / L"old", dir / L"new", dir / L"p.pkt", options, nullptr, error));
    diffengine::DiffPackage p;
    ASSERT_EQ(p.Open(dir / L"p.pkt"), 0);
    EXPECT_LT(p.size(), 1u << 20);
}

// ---- Failures ----

struct FailureCase {
    const char* name;
    // This path and the next two are relative to the test's temporary folder, so a case can name
    // things that the test creates there.
    const wchar_t* oldDir;
    const wchar_t* newDir;
    const wchar_t* package;
    const wchar_t* message; // part of the error text
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class WriterFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WriterFailure, FailsWithAMessageAndWritesNothing)
{
    const FailureCase& c = GetParam();
    TempFolder dir(L"wf");
    VersionModel v;
    v.files[L"a.txt"] = content(70, ContentKind::Text, 500);
    ASSERT_TRUE(fixtures::writeVersion(dir / L"old", v));
    ASSERT_TRUE(fixtures::writeVersion(dir / L"new", v));
    // Made for the case whose package path is an existing folder; the others ignore it.
    ASSERT_TRUE(fixtures::createFolder(dir / L"afolder"));
    std::wstring error;
    EXPECT_FALSE(writePackage(dir / c.oldDir, dir / c.newDir, dir / c.package, WriterOptions{}, nullptr, error));
    EXPECT_NE(error.find(c.message), std::wstring::npos) << quelo::test::narrow(error);
    VersionModel after;
    ASSERT_TRUE(fixtures::readVersion(dir.path(), after));
    // Only the two copies of a.txt may remain. The count covers the whole temporary folder, so a
    // partial package anywhere in it would show.
    EXPECT_EQ(after.files.size(), 2u);
}

// Each case breaks one argument and keeps the others valid, so the message can only come from that
// one. The missing package folder must be reported, not created.
const FailureCase kFailureCases[] = {
    {"MissingOldFolder", L"nothing", L"new", L"p.pkt", L"not a folder"},
    {"NewFolderIsAFile", L"old", L"old\\a.txt", L"p.pkt", L"not a folder"},
    {"PackagePathIsAFolder", L"old", L"new", L"afolder", L"names a folder"},
    {"PackageFolderMissing", L"old", L"new", L"missing\\p.pkt", L"cannot create"},
};

INSTANTIATE_TEST_SUITE_P(Cases, WriterFailure, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

} // namespace
} // namespace diffpack

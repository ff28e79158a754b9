// The patch object, the log registry and the digests.
#include "EngineFixture.h"
#include "common/Handle.h"
#include "diffengine/DiffPackage.h"
#include "diffengine/PatchLog.h"
#include "diffengine/Sha1.h"
#include <windows.h>

using namespace difftest;
using namespace diffengine;
using quelo::test::TempFolder;

namespace {

TEST(CreatePatchTest, FlagOtherThanZeroFailsAndLeavesTheOutPointer)
{
    // A value that is neither null nor a real object, so the checks can tell an untouched pointer
    // from one that was cleared. It is compared but never dereferenced.
    bsdwrapper::IPatch* sentinel = reinterpret_cast<bsdwrapper::IPatch*>(0x1234);
    bsdwrapper::IPatch* p = sentinel;
    EXPECT_FALSE(bsdwrapper::CreatePatch(&p, 1));
    EXPECT_EQ(p, sentinel);
    EXPECT_FALSE(bsdwrapper::CreatePatch(&p, -1));
    EXPECT_EQ(p, sentinel);
    ASSERT_TRUE(bsdwrapper::CreatePatch(&p, 0));
    ASSERT_NE(p, sentinel);
    ASSERT_NE(p, nullptr);
    // A new object starts without a progress sink; the cast is needed because the member is
    // reached through CPatch.
    EXPECT_EQ(static_cast<bsdwrapper::CPatch*>(p)->m_pProgress, nullptr);
    p->Release();
}

TEST(CreatePatchTest, ReservedOperationsReturn36)
{
    bsdwrapper::IPatch* p = nullptr;
    ASSERT_TRUE(bsdwrapper::CreatePatch(&p, 0));
    // Null and filled arguments must give the same code, so the answer can't depend on what is
    // passed.
    EXPECT_EQ(p->PatchFileEx(nullptr, nullptr, nullptr, 0), kPatchNotSupported);
    EXPECT_EQ(p->PatchFileEx(L"a", L"b", L"c", 7), kPatchNotSupported);
    EXPECT_EQ(p->PatchDirEx(nullptr, nullptr, nullptr, nullptr, 0, nullptr), kPatchNotSupported);
    EXPECT_EQ(p->PatchDirEx(L"a", L"b", L"c", L"d", 1, p), kPatchNotSupported);
    p->Release();
}

TEST(CreatePatchTest, OnProgressForwardsToTheSinkWhenSet)
{
    bsdwrapper::CPatch* p = nullptr;
    ASSERT_TRUE(bsdwrapper::CreatePatch(&p, 0));
    p->OnProgress(5, 0); // no sink: nothing happens
    ProgressRecorder rec;
    p->m_pProgress = &rec;
    // Calls through the interface, as a sender of progress would, while the sink was set on the
    // concrete object.
    bsdwrapper::IProgressNotify* notify = p;
    notify->OnProgress(41.25f, 0);
    notify->OnProgress(99, 3);
    // Exact comparison of floats works here: 41.25 and 99 have exact binary forms. The call made
    // before the sink was set must not show up in the list.
    EXPECT_EQ(rec.percents, std::vector<float>({41.25f, 99}));
    EXPECT_EQ(rec.reserved, std::vector<int>({0, 3}));
    p->Release();
}

// ---- Log registry ----

struct Sink : bsdwrapper::IPatchLog {
    std::vector<LogEntry> got;
    void log(unsigned int level, const wchar_t* text) override { got.push_back({level, text}); }
};

// Gives each test an enabled log with minimum level 0 and one registered sink. The registry is
// process-wide, so the sink, a member of the fixture, has to be removed before the fixture is
// destroyed.
class LogRegistryTest : public ::testing::Test {
protected:
    Sink sink;
    void SetUp() override
    {
        // Enabling comes first: SetLogLevel() is ignored while the log is disabled, and a level
        // left by an earlier test would stay.
        bsdwrapper::EnableLog(1);
        bsdwrapper::SetLogLevel(0);
        bsdwrapper::AddLogger(&sink);
    }
    void TearDown() override { bsdwrapper::RemoveLogger(&sink); }
};

TEST_F(LogRegistryTest, LevelFilterAndEnableSwitch)
{
    // With minimum 2, levels 0 and 1 are dropped, while 2 and 3 pass: the level is a lower bound,
    // not an exact match, and 3 needs no named constant.
    bsdwrapper::SetLogLevel(2);
    logMessage(0, L"zero");
    logMessage(1, L"one");
    logMessage(2, L"two %d", 2);
    logMessage(3, L"three %ls", L"x");
    bsdwrapper::EnableLog(0);
    logMessage(2, L"disabled");
    bsdwrapper::EnableLog(2); // only 1 enables
    logMessage(2, L"still disabled");
    ASSERT_EQ(sink.got.size(), 2u);
    EXPECT_EQ(sink.got[0].text, L"two 2");
    EXPECT_EQ(sink.got[0].level, 2u);
    EXPECT_EQ(sink.got[1].text, L"three x");
}

TEST_F(LogRegistryTest, SetLogLevelBeforeEnableLogHasNoEffect)
{
    bsdwrapper::EnableLog(0);
    // Ignored, so the level 0 from SetUp() stays in force. If it took effect, the level-0 message
    // below would be dropped and the sink would be empty.
    bsdwrapper::SetLogLevel(2);
    bsdwrapper::EnableLog(1);
    logMessage(0, L"level zero still passes");
    ASSERT_EQ(sink.got.size(), 1u);
    EXPECT_EQ(sink.got[0].text, L"level zero still passes");
}

TEST_F(LogRegistryTest, SinksAreAddedOnceAndRemoved)
{
    Sink second;
    // The sink is registered already. A second entry would deliver "both" twice, and the first
    // sink would end with three messages instead of two.
    bsdwrapper::AddLogger(&sink);
    bsdwrapper::AddLogger(nullptr);
    bsdwrapper::AddLogger(&second);
    logMessage(2, L"both");
    bsdwrapper::RemoveLogger(&second);
    // Removing a sink that is no longer registered must change nothing, in particular not drop the
    // first sink.
    bsdwrapper::RemoveLogger(&second);
    logMessage(2, L"first only");
    EXPECT_EQ(sink.got.size(), 2u);
    EXPECT_EQ(second.got.size(), 1u);
}

TEST_F(LogRegistryTest, LongMessagesAreCutAt1024Units)
{
    TempFolder tmp(L"log");
    // The name alone exceeds 1024 units, so the error message must be cut, and a file name of this
    // length can't be opened, which produces the message.
    const std::wstring name = tmp.path() + std::wstring(1100, L'n') + L".pkt";
    DiffPackage pkg;
    EXPECT_EQ(pkg.Open(name), kPatchMissingInput);
    ASSERT_EQ(sink.got.size(), 1u);
    const std::wstring full = L"package file " + name + L" can't be opened";
    // The cut keeps the beginning: the "package file " prefix and the first part of the path
    // remain, and the ending " can't be opened" is lost.
    EXPECT_EQ(sink.got[0].text, full.substr(0, 1024));
}

// The binary patch step's set-up: enabled at level 2, so the failed deletion of the new folder
// (level 1) stays out while package errors come through.
TEST(LogLevelTest, LevelTwoDropsTheFailedDeletionButKeepsPackageErrors)
{
    TempFolder root(L"lvl");
    const std::wstring base = root / L"base", target = root / L"new", package = root / L"p.pkt";
    ASSERT_TRUE(::CreateDirectoryW(base.c_str(), nullptr));
    PackageBuilder pb;
    pb.whole(L"a.txt", toBytes("a"));
    pb.whole(L"b.txt", toBytes("b")).resultSha1 = digestOf(toBytes("not b"));
    ASSERT_TRUE(writeFile(package, pb.build()));

    // Holds the first result open without sharing, so that the clean-up cannot delete it.
    struct Holder : bsdwrapper::IPatchProgress {
        std::wstring path;
        quelo::ScopedHandle h;
        void OnProgress(float percent, int) override
        {
            if (percent > 22 && percent < 99 && !h)
                h.reset(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        }
    };

    for (unsigned int level : {1u, 2u}) {
        Sink sink;
        bsdwrapper::EnableLog(1);
        bsdwrapper::SetLogLevel(level);
        bsdwrapper::AddLogger(&sink);
        Holder holder;
        holder.path = target + L"\\a.txt";
        EXPECT_EQ(patchDir(base, target, package, &holder), kPatchResultMismatch);
        ASSERT_TRUE(holder.h.valid());
        holder.h.reset();
        DiffPackage pkg;
        pkg.Open(root / L"missing.pkt");
        bsdwrapper::RemoveLogger(&sink);

        bool deletion = false, missing = false;
        const std::wstring prefix = L"DeleteDirectory Failed,Dir is " + target + L"\\ ,Error code is ";
        for (const LogEntry& e : sink.got) {
            if (e.text.compare(0, prefix.size(), prefix) == 0 && e.text.size() > prefix.size() &&
                e.text.substr(prefix.size()) != L"0") {
                EXPECT_EQ(e.level, 1u);
                deletion = true;
            }
            if (e.text == L"package file " + (root / L"missing.pkt") + L" can't be opened") missing = true;
        }
        EXPECT_EQ(deletion, level == 1) << level;
        EXPECT_TRUE(missing) << level;
        quelo::test::removeTree(target);
    }
}

// ---- Digests ----

TEST(Sha1Test, KnownDigestsAndTheZeroDigestOfEmptyData)
{
    Sha1Digest d;
    ASSERT_TRUE(sha1("abc", 3, d));
    EXPECT_EQ(digestHex(d), L"a9993e364706816aba3e25717850c26c9cd0d89d");
    const std::string million(1000000, 'a');
    // Far longer than one SHA-1 block but below the chunk limit of update(), so it is hashed in a
    // single service call.
    ASSERT_TRUE(sha1(million.data(), million.size(), d));
    EXPECT_EQ(digestHex(d), L"34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    // A null pointer is allowed with size 0, because update() returns before it looks at the data.
    ASSERT_TRUE(sha1(nullptr, 0, d));
    EXPECT_EQ(d, Sha1Digest{});
    EXPECT_EQ(digestHex(d), std::wstring(40, L'0'));
}

// A step number for setSha1Fault() and the exact message that this step must log.
struct FaultCase {
    int step;
    const wchar_t* text;
};
class Sha1Fault : public ::testing::TestWithParam<FaultCase> {
protected:
    // The fault is process-wide and lasts until it is reset; left on, it would fail the digests of
    // later tests, even when an assertion ends this one early.
    void TearDown() override { testhooks::setSha1Fault(0); }
};

TEST_P(Sha1Fault, EachStepLogsItsTextAndFailsTheDigest)
{
    LogCapture log;
    testhooks::setSha1Fault(GetParam().step);
    Sha1Digest d;
    EXPECT_FALSE(sha1("abc", 3, d));
    // Exactly one message: the first failed step stops the digest, so no later step adds its own
    // text.
    EXPECT_EQ(log.texts(bsdwrapper::kLogDigestStep), std::vector<std::wstring>({GetParam().text}));

    // The package's own digest cannot be computed: code 11. Sparing that one, a result digest
    // that cannot be computed fails its block with 11, while a base file's digest counts as a
    // failed check (26).
    testhooks::setSha1Fault(0);
    TempFolder root(L"sf");
    const std::wstring base = root / L"base", target = root / L"new", package = root / L"p.pkt";
    ASSERT_TRUE(::CreateDirectoryW(base.c_str(), nullptr));
    ASSERT_TRUE(writeFile(base + L"\\f.bin", toBytes("old")));
    PackageBuilder whole;
    whole.whole(L"a.txt", toBytes("a"));
    PackageBuilder delta;
    delta.delta(L"f.bin", toBytes("old"), toBytes("new"));
    struct Run {
        Bytes package;
        int spared;
        int code;
    } runs[] = {{whole.build(), 0, kPatchDigestFailed},
                {whole.build(), 1, kPatchDigestFailed},
                {delta.build(), 1, kPatchBaseMismatch}};
    // The spared count relies on the order of digests: the package's own comes first, so sparing 0
    // fails that one, and sparing 1 fails the next, which is the result for the whole file and the
    // base file for the delta.
    for (const Run& r : runs) {
        ASSERT_TRUE(writeFile(package, r.package));
        // Set after the packages are built and written, so that digests taken while building can't
        // use up the spared call.
        testhooks::setSha1Fault(GetParam().step, r.spared);
        EXPECT_EQ(patchDir(base, target, package), r.code) << r.spared;
        testhooks::setSha1Fault(0);
        // Each failure must leave no new folder, which also lets the next run use the same target.
        EXPECT_FALSE(exists(target));
    }
}

// One case for each step that stepText() names. The texts are compared letter for letter, so a
// change there needs the same change here.
INSTANTIATE_TEST_SUITE_P(Steps, Sha1Fault,
                         ::testing::Values(FaultCase{1, L"sha1Hash:acqure context failed"},
                                           FaultCase{2, L"create crypt hash failed"},
                                           FaultCase{3, L"sha1Hash:crypth hash failed"},
                                           FaultCase{4, L"sha1Hash:get hash size failed"},
                                           FaultCase{5, L"sha1Hash:calculate the sha1 failed"},
                                           FaultCase{6, L"sha1Hash:the length of sha1 is mismatched by expected"}));

} // namespace

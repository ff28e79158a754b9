// Hostile packages and hostile folder arguments: each case here once crashed the engine, wiped
// the base folder through an alias, amplified a small package into minutes of work, or gave a
// result that depended on the length of the new folder's path.
#include "EngineFixture.h"
#include "common/Handle.h"
#include "diffengine/PatchApplier.h"
#include "diffengine/PatchFiles.h"
#include "testsupport/HostLink.h"
#include "testsupport/UpdateServer.h"
#include <windows.h>
#include <shlobj.h>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace difftest;
using namespace diffengine;
using quelo::test::MappedDrive;
using quelo::test::TempFolder;
using quelo::test::hostPathOf;
using quelo::test::mapDrive;

namespace {

Bytes pattern(size_t n, uint32_t seed)
{
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& c : b) {
        x = x * 1103515245u + 12345u;
        c = static_cast<uint8_t>(x >> 16);
    }
    return b;
}

class RobustnessHostile : public ::testing::Test {
protected:
    TempFolder root{L"rh"};
    std::wstring base = root / L"base";
    std::wstring package = root / L"update.pkt";
    LogCapture log;
    // Removed as links before the temporary folder goes.
    std::vector<std::unique_ptr<quelo::test::ScopedHostLink>> links;

    void SetUp() override { ASSERT_TRUE(::CreateDirectoryW(base.c_str(), nullptr)); }

    void put(const std::wstring& rel, const Bytes& content)
    {
        const std::wstring path = base + L"\\" + rel;
        ::SHCreateDirectoryExW(nullptr, path.substr(0, path.find_last_of(L'\\')).c_str(), nullptr);
        ASSERT_TRUE(writeFile(path, content));
    }
    void save(PackageBuilder& pb) { ASSERT_TRUE(writeFile(package, pb.build())); }
    bool link(const std::wstring& target, const std::wstring& at)
    {
        links.push_back(std::make_unique<quelo::test::ScopedHostLink>());
        return links.back()->make(target, at);
    }
};

// ---- a string table the memory cannot hold ----

TEST_F(RobustnessHostile, HugeStringCountsEndWithACodeNotACrash)
{
    struct Case {
        const char* name;
        uint32_t bodyMiB;
        uint32_t stringCount;
        bool fitsTheFile; // the count passes the size check (every string is one terminator)
    };
    const Case cases[] = {
        {"two to the 24 in 32 MiB", 32, 1u << 24, true},
        {"as many as fit in 100 MiB", 100, static_cast<uint32_t>((kMaxPackageSize - kHeaderSize) / 2), true},
        {"two to the 28 in 32 MiB", 32, 1u << 28, false},
        {"all ones in 1 MiB", 1, 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases) {
        Bytes b(std::min<size_t>(kHeaderSize + size_t(c.bodyMiB) * 1024 * 1024, kMaxPackageSize), 0);
        putU32(b, offsetof(PackageHeader, fourcc), kPackageFourcc);
        putU32(b, offsetof(PackageHeader, version), 2);
        putU32(b, offsetof(PackageHeader, stringCount), c.stringCount);
        putU32(b, offsetof(PackageHeader, stringTableOffset), static_cast<uint32_t>(kHeaderSize));
        sign(b);
        ASSERT_TRUE(writeFile(package, b));
        const std::wstring target = root / L"new";
        const int rc = patchDir(base, target, package);
        if (c.fitsTheFile) {
            // Either the strings are read (and the package, holding no block, is refused) or
            // their memory runs out.
            EXPECT_TRUE(rc == kPatchNoBlocks || rc == kPatchOutOfMemory) << c.name << ": " << rc;
        } else {
            EXPECT_EQ(rc, kPatchStringsCorrupt) << c.name;
        }
        EXPECT_FALSE(exists(target)) << c.name;
    }
}

// ---- the new folder as another spelling of the base ----

struct AliasCase {
    const char* name;
    bool validPackage; // a package that applies cleanly, or one whose second block fails
};

class AliasedNewFolder : public RobustnessHostile, public ::testing::WithParamInterface<AliasCase> {
protected:
    Tree baseTree;
    void SetUp() override
    {
        RobustnessHostile::SetUp();
        put(L"app.exe", pattern(5000, 1));
        put(L"sub\\data.bin", pattern(3000, 2));
        PackageBuilder pb;
        pb.whole(L"app.exe", pattern(4000, 3));
        if (GetParam().validPackage)
            pb.whole(L"sub\\data.bin", pattern(100, 4));
        else
            pb.whole(L"sub\\data.bin", pattern(100, 4)).resultSha1[0] ^= 1; // fails after the first write
        save(pb);
        baseTree = readTree(base + L"\\");
        ASSERT_EQ(baseTree.size(), 3u);
    }
    // The alias is refused as invalid arguments and the base folder stays as it was.
    void expectRefused(const std::wstring& newDir, const std::string& what)
    {
        // What the new folder showed and what the engine said, for a failure's message.
        std::string messages = "\n  new folder before: " + std::to_string(::GetFileAttributesW(newDir.c_str()));
        if (quelo::test::exists(newDir))
            for (const auto& entry : readTree(newDir.back() == L'\\' ? newDir : newDir + L"\\"))
                messages += " [" + quelo::test::narrow(entry.first) + "]";
        log.entries.clear();
        const int rc = patchDir(base, newDir, package);
        for (const std::wstring& t : log.texts()) messages += "\n  " + quelo::test::narrow(t);
        EXPECT_EQ(rc, kPatchInvalidArgs) << what << messages;
        EXPECT_EQ(readTree(base + L"\\"), baseTree) << what << ": the base folder was changed";
    }
};

TEST_P(AliasedNewFolder, HostLinkToTheBase)
{
    const std::wstring alias = root / L"alias";
    ASSERT_TRUE(link(base, alias));
    expectRefused(alias, "the link");
    expectRefused(alias + L"\\", "the link with a backslash");
    expectRefused(alias + L"\\sub", "a folder inside the base through the link");
    expectRefused(alias + L"\\fresh", "a new folder inside the base through the link");
}

TEST_P(AliasedNewFolder, HostLinkAsTheNewFolder)
{
    // The new folder exists as a link to an unrelated folder: a failure must not empty that
    // folder, and the result must not land in it.
    const std::wstring other = root / L"other";
    ASSERT_TRUE(::CreateDirectoryW(other.c_str(), nullptr));
    ASSERT_TRUE(writeFile(other + L"\\keep.txt", std::string("keep")));
    const std::wstring alias = root / L"newlink";
    ASSERT_TRUE(link(other, alias));
    expectRefused(alias, "the linked new folder");
    EXPECT_EQ(readTree(other + L"\\"), (Tree{{L"keep.txt", "keep"}}));
}

TEST_P(AliasedNewFolder, SecondDriveLetterForTheBase)
{
    MappedDrive drive;
    ASSERT_TRUE(mapDrive(base, drive));
    ASSERT_TRUE(exists(drive.root + L"app.exe")) << "the drive does not show the base";
    expectRefused(drive.root, "the drive's root");
    expectRefused(drive.root + L"sub", "a folder of the base on the drive");
    expectRefused(drive.root + L"fresh", "a new folder inside the base on the drive");
}

TEST_P(AliasedNewFolder, SecondDriveLetterForTheBasesParent)
{
    // The same base through a drive mapped to its parent folder, and a new folder that holds
    // the base (the clean-up would delete it).
    MappedDrive drive;
    ASSERT_TRUE(mapDrive(root.path(), drive));
    expectRefused(drive.root + L"base", "the base through the drive");
    expectRefused(drive.root, "a new folder that holds the base");
}

TEST_P(AliasedNewFolder, SecondDriveLetterForTheBasesParentThatListsNothing)
{
    // A drive's root whose listing shows nothing passes the listing's check (an empty drive);
    // that the drive is one of the base's parents must still refuse it, or a failure would delete
    // the base with the drive's contents.
    MappedDrive drive;
    ASSERT_TRUE(mapDrive(root.path(), drive));
    testhooks::failNewFolderListing(ERROR_FILE_NOT_FOUND);
    expectRefused(drive.root, "a drive that holds the base and lists nothing");
    testhooks::failNewFolderListing(0);
    EXPECT_TRUE(exists(drive.root + L"base\\app.exe"));
}

TEST_P(AliasedNewFolder, SecondDriveLetterThatShowsAnotherVolumeSerial)
{
    // Under Wine a path through another drive letter may show another volume serial for the same
    // folder (the serial follows the process's cached view of the drives): the aliases are still
    // refused.
    struct Serials {
        Serials() { testhooks::varyVolumeSerialsByDrive(true); }
        ~Serials() { testhooks::varyVolumeSerialsByDrive(false); }
    };
    MappedDrive parent, self;
    ASSERT_TRUE(mapDrive(root.path(), parent));
    ASSERT_TRUE(mapDrive(base, self));
    Serials serials;
    expectRefused(parent.root + L"base", "the base through the drive of its parent");
    expectRefused(parent.root, "a drive that holds the base");
    expectRefused(self.root, "the base's own drive");
    expectRefused(self.root + L"sub", "a folder of the base on its drive");
}

INSTANTIATE_TEST_SUITE_P(Packages, AliasedNewFolder,
                         ::testing::Values(AliasCase{"Valid", true}, AliasCase{"FailingLate", false}),
                         [](const ::testing::TestParamInfo<AliasCase>& i) { return std::string(i.param.name); });

TEST_F(RobustnessHostile, NewFolderBesideTheBaseStillWorks)
{
    // The identity checks refuse aliases only: a sibling, and a fresh folder inside an existing
    // empty one, are fine.
    put(L"a.txt", toBytes("a"));
    PackageBuilder pb;
    pb.whole(L"a.txt", toBytes("b"));
    save(pb);
    EXPECT_EQ(patchDir(base, root / L"sibling", package), kPatchOk);
    ASSERT_TRUE(::CreateDirectoryW((root / L"outer").c_str(), nullptr));
    EXPECT_EQ(patchDir(base, root / L"outer\\inner", package), kPatchOk);
    EXPECT_EQ(readTree(root / L"outer\\inner\\"), (Tree{{L"a.txt", "b"}}));
    // Through the drive of the host's root, which shows as a mount point.
    std::string host = hostPathOf(root.path());
    const size_t drive = host.find("/dosdevices/c:/");
    ASSERT_NE(drive, std::string::npos) << host;
    host.replace(drive, 15, "/drive_c/"); // the folder itself, not through the drive's link
    const std::wstring viaRoot = quelo::test::unixToWindowsPath(host.c_str()) + L"\\viaroot";
    EXPECT_EQ(patchDir(base, viaRoot, package), kPatchOk) << quelo::test::narrow(viaRoot);
    EXPECT_EQ(readTree(root / L"viaroot\\"), (Tree{{L"a.txt", "b"}}));
}

// An existing new folder whose tree cannot be listed may hold the base: it is refused, unless the
// listing shows only that there is nothing in it.
TEST_F(RobustnessHostile, ExistingNewFolderThatCannotBeListedIsRefused)
{
    put(L"a.txt", toBytes("a"));
    PackageBuilder pb;
    pb.whole(L"a.txt", toBytes("b"));
    save(pb);
    struct Case {
        DWORD error;
        int code;
    };
    for (const Case c : {Case{ERROR_ACCESS_DENIED, kPatchInvalidArgs}, Case{ERROR_NOT_READY, kPatchInvalidArgs},
                         Case{ERROR_FILE_NOT_FOUND, kPatchOk}}) {
        SCOPED_TRACE(c.error);
        const std::wstring existing = root / L"existing";
        ASSERT_TRUE(::CreateDirectoryW(existing.c_str(), nullptr));
        ASSERT_TRUE(writeFile(existing + L"\\keep.txt", std::string("keep")));
        log.entries.clear();
        testhooks::failNewFolderListing(c.error);
        const int rc = patchDir(base, existing, package);
        testhooks::failNewFolderListing(0);
        EXPECT_EQ(rc, c.code);
        if (c.code == kPatchOk) {
            EXPECT_EQ(readTree(existing + L"\\"), (Tree{{L"a.txt", "b"}, {L"keep.txt", "keep"}}));
        } else {
            EXPECT_EQ(readTree(existing + L"\\"), (Tree{{L"keep.txt", "keep"}}));
            ASSERT_EQ(log.texts().size(), 1u);
            EXPECT_NE(log.texts()[0].find(L"cannot be checked"), std::wstring::npos);
        }
        EXPECT_EQ(readTree(base + L"\\"), (Tree{{L"a.txt", "a"}}));
        quelo::test::removeTree(existing);
    }
}

// ---- many blocks for one result path ----

TEST_F(RobustnessHostile, SecondBlockForAWrittenPathIsRefusedBeforeAnythingIsRead)
{
    put(L"big.bin", pattern(4 * 1024 * 1024, 5));
    put(L"Dir\\f.txt", toBytes("f"));
    // Each pair names one path twice, spelled so that the system would open the same file.
    struct Case {
        const wchar_t* first;
        const wchar_t* second;
        uint8_t secondType;
    };
    const Case cases[] = {
        {L"big.bin", L"big.bin", kBlockDelta},
        {L"big.bin", L"BIG.BIN", kBlockDelta},
        {L"big.bin", L"big.bin.", kBlockDelta},
        {L"big.bin", L"big.bin ", kBlockWhole},
        {L"big.bin", L".\\big.bin", kBlockDelta},
        {L"big.bin", L"./big.bin", kBlockWhole},
        {L"dir\\f.txt", L"DIR/F.TXT", kBlockWhole},
        {L"dir\\f.txt", L"dir\\\\f.txt", kBlockWhole},
        {L"dir\\f.txt", L"dir\\.\\f.txt", kBlockAddFolder},
    };
    const Bytes small = toBytes("small");
    for (const Case& c : cases) {
        PackageBuilder pb;
        pb.deltaParts(c.first, small, DeltaParts{}, small);
        // Hundreds of repeats: before, each one hashed and copied the base file again.
        for (int i = 0; i < 300; ++i) {
            if (c.secondType == kBlockDelta)
                pb.deltaParts(c.second, small, DeltaParts{}, small);
            else if (c.secondType == kBlockWhole)
                pb.whole(c.second, small);
            else
                pb.folder(c.second);
        }
        save(pb);
        ProgressRecorder progress;
        const std::wstring target = root / L"new";
        EXPECT_EQ(patchDir(base, target, package, &progress), kPatchCorruptData)
            << quelo::test::narrow(c.first) << " / " << quelo::test::narrow(c.second);
        EXPECT_TRUE(progress.percents.empty()) << "base files were checked before the refusal";
        EXPECT_FALSE(exists(target));
    }
}

TEST_F(RobustnessHostile, BaseFileDigestIsTakenOncePerFile)
{
    // Two paths for one base file (a hard link): its digest is computed once. Digests taken:
    // the package body, the base file, and the two results; a fifth one fails.
    const Bytes content = pattern(4000, 6);
    put(L"a.bin", content);
    ASSERT_TRUE(::CreateHardLinkW((base + L"\\b.bin").c_str(), (base + L"\\a.bin").c_str(), nullptr));
    Bytes a1 = content, b1 = content;
    a1[10] ^= 1;
    b1[20] ^= 1;
    PackageBuilder pb;
    pb.delta(L"a.bin", content, a1);
    pb.delta(L"b.bin", content, b1);
    save(pb);
    testhooks::setSha1Fault(3, 4);
    const int rc = patchDir(base, root / L"new", package);
    testhooks::setSha1Fault(0);
    ASSERT_EQ(rc, kPatchOk);
    EXPECT_EQ(readTree(root / L"new\\"),
              (Tree{{L"a.bin", std::string(a1.begin(), a1.end())}, {L"b.bin", std::string(b1.begin(), b1.end())}}));
}

// ---- reserved device names ----

TEST_F(RobustnessHostile, ReservedDeviceNamesAreRefused)
{
    const wchar_t* refused[] = {
        L"COM\u00B9",       L"com\u00B2.txt", L"sub\\LPT\u00B3", L"lpt\u00B9.log", L"CONIN$", L"conout$.txt",
        L"dir\\CONOUT$\\x", L"Con",           L"nul.tar.gz",     L"com9",          L"LPT0",   L"aux .txt"};
    for (const wchar_t* name : refused) {
        PackageBuilder pb;
        pb.whole(name, toBytes("x"));
        save(pb);
        EXPECT_EQ(patchDir(base, root / L"new", package), kPatchCorruptData) << quelo::test::narrow(name);
        EXPECT_FALSE(exists(root / L"new"));
    }
    // Near misses are plain names.
    PackageBuilder pb;
    for (const wchar_t* name : {L"COM10", L"com\u00B9x", L"CONIN", L"LPT", L"conout$x.txt", L"console"})
        pb.whole(name, toBytes("y"));
    save(pb);
    EXPECT_EQ(patchDir(base, root / L"ok", package), kPatchOk);
    EXPECT_EQ(readTree(root / L"ok\\").size(), 6u);
}

// ---- one package, one result, whatever the new folder's path length ----

TEST_F(RobustnessHostile, LongNewFolderGivesTheSameResultAsAShortOne)
{
    put(L"dir\\old.txt", toBytes("old content"));
    PackageBuilder pb;
    pb.folder(L"made");
    pb.whole(L"dir/slash.txt", toBytes("slash"));
    pb.whole(L"dir\\.\\dot.txt", toBytes("dot"));
    pb.whole(L"made\\trailing.", toBytes("trailing dot"));
    pb.whole(L"made\\space ", toBytes("trailing space"));
    pb.delta(L"dir/old.txt", toBytes("old content"), toBytes("new content"));
    save(pb);

    const std::wstring shortNew = root / L"s";
    ASSERT_EQ(patchDir(base, shortNew, package), kPatchOk);
    const Tree expected = readTree(shortNew + L"\\");
    ASSERT_EQ(expected.size(), 7u);

    std::wstring deep = root.path();
    while (deep.size() < 600) {
        deep += std::wstring(90, L'd') + L"\\";
        ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
    }
    const std::wstring longNew = deep + L"new";
    ASSERT_EQ(patchDir(base, longNew, package), kPatchOk);
    EXPECT_EQ(readTree(L"\\\\?\\" + longNew + L"\\"), expected);
}

// ---- memory running out while the old data is read ----

TEST_F(RobustnessHostile, OutOfMemoryForTheOldDataIsCodeOne)
{
    put(L"f.bin", pattern(1000, 7));
    PackageBuilder pb;
    pb.delta(L"f.bin", pattern(1000, 7), pattern(1200, 8));
    save(pb);
    testhooks::failOldDataReads(1);
    const int rc = patchDir(base, root / L"new", package);
    testhooks::failOldDataReads(0);
    EXPECT_EQ(rc, kPatchOutOfMemory);
    EXPECT_FALSE(exists(root / L"new"));
}

// ---- whole blocks whose content ends before the declared size ----

TEST_F(RobustnessHostile, ShortWholeBlockWithItsDigestIsWritten)
{
    const Bytes content = pattern(700, 9);
    for (uint8_t method : {kMethodStored, kMethodBzip2, kMethodLzma}) {
        PackageBuilder pb;
        pb.whole(L"short.bin", content, method).resultSize = 1000; // the digest is the content's
        save(pb);
        const std::wstring target = root / (L"new" + std::to_wstring(method));
        ASSERT_EQ(patchDir(base, target, package), kPatchOk) << int(method);
        EXPECT_EQ(readTree(target + L"\\"), (Tree{{L"short.bin", std::string(content.begin(), content.end())}}));
    }
}

// ---- files that another process writes ----

TEST_F(RobustnessHostile, PackageAndBaseFileHeldOpenForWritingAreRead)
{
    const Bytes oldData = pattern(3000, 10);
    put(L"f.bin", oldData);
    PackageBuilder pb;
    pb.delta(L"f.bin", oldData, pattern(3100, 11));
    save(pb);
    using Writer = quelo::ScopedHandle;
    Writer pkg{::CreateFileW(package.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             0, nullptr)};
    Writer file{::CreateFileW((base + L"\\f.bin").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr)};
    ASSERT_TRUE(pkg.valid());
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(patchDir(base, root / L"new", package), kPatchOk);
}

} // namespace

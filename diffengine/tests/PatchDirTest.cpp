// Building a new version folder with PatchDir, and single files with PatchFile.
#include "EngineFixture.h"
#include "diffengine/PatchFiles.h"
#include <windows.h>
#include <shlobj.h>
#include <cstring>

using namespace difftest;
using namespace diffengine;
using quelo::test::TempFolder;

namespace {

// A package without blocks; one byte of body, as a header alone is not a package.
Bytes emptyPackage()
{
    // A byte appended after build() changes what the package digest covers, so sign() must run
    // last. Without it a caller would get kPatchPackageDigestMismatch instead of the
    // kPatchNoBlocks that the tests look for.
    PackageBuilder pb;
    Bytes b = pb.build();
    b.push_back(0);
    sign(b);
    return b;
}

// Each test gets its own temporary root with an existing, empty base folder and a path for the new
// folder that does not exist yet. That is why exists(target) after a failed run tells whether
// anything was left behind.
class PatchDirTest : public ::testing::Test {
protected:
    // Must stay the first member: base, target and package are built from root by their
    // initialisers, and members are initialised in the order of their declaration.
    TempFolder root{L"pd"};
    std::wstring base = root / L"base";
    std::wstring target = root / L"new";
    std::wstring package = root / L"update.pkt";
    LogCapture log;

    void SetUp() override { ASSERT_TRUE(::CreateDirectoryW(base.c_str(), nullptr)); }

    // Writes a file into the base folder and creates the folders on its way. An ASSERT in a helper
    // returns only from the helper, so a failed write is recorded while the calling test goes on.
    void put(const std::wstring& rel, const Bytes& content)
    {
        const std::wstring path = base + L"\\" + rel;
        // A backslash is certain to be found, as path was just joined with one. The result of
        // creating the folder is not looked at because the folder often exists already; a real
        // failure shows when the file is written.
        size_t cut = path.find_last_of(L'\\');
        ::SHCreateDirectoryExW(nullptr, path.substr(0, cut).c_str(), nullptr);
        ASSERT_TRUE(writeFile(path, content));
    }
    // Creates the missing parent folders too, so mkdir(L"MixedCase\\InnerDir") gives two folders.
    void mkdir(const std::wstring& rel) { ::SHCreateDirectoryExW(nullptr, (base + L"\\" + rel).c_str(), nullptr); }
    // Serialises the builder at this moment. Changes to a block, such as another resultSize, have
    // to be made before the call, and a second save() in a test replaces the package of the first.
    void save(PackageBuilder& pb) { ASSERT_TRUE(writeFile(package, pb.build())); }
    // Takes finished bytes, for tests that alter a package after build(). They must call sign()
    // themselves unless the digest failure is what they want.
    void savePackage(const Bytes& b) { ASSERT_TRUE(writeFile(package, b)); }
    int run(bsdwrapper::IPatchProgress* progress = nullptr) { return patchDir(base, target, package, progress); }
};

// Runs each way a path can get into the new version or stay out of it. In the trees compared here
// a folder is a key with a trailing backslash and the value "\x01", so empty folders count as well
// as files.
TEST_F(PatchDirTest, BuildsTheNewVersionFromEveryKindOfBlock)
{
    const Bytes app0 = randomBytes(2000, 1), app1 = randomBytes(2100, 2);
    const Bytes lib0 = randomBytes(3000, 3), lib1 = randomBytes(2500, 4);
    const Bytes ini0 = toBytes("[main]\r\nmode=1\r\n"), ini1 = toBytes("[main]\r\nmode=2\r\nlevel=7\r\n");
    put(L"app.exe", app0);
    put(L"Lib\\core.dll", lib0);
    put(L"data\\Config.ini", ini0);
    // The file has no block of its own. Files of the base reach the new folder only through
    // blocks, and the removed block for "old\\" keeps the folder itself from being created again.
    put(L"Old\\stale.txt", toBytes("stale"));
    put(L"unchanged.txt", toBytes("same"));
    mkdir(L"docs");
    const Tree baseBefore = readTree(base);

    PackageBuilder pb;
    pb.delta(L"app.exe", app0, app1, kMethodStored);
    pb.delta(L"Lib\\core.dll", lib0, lib1, kMethodBzip2);
    pb.delta(L"data\\Config.ini", ini0, ini1, kMethodLzma);
    pb.delta(L"unchanged.txt", toBytes("same"), toBytes("same"));
    // The folder block has to come before the file in it: Plugins is not in the base, and a whole
    // block does not create its parent folder (see FileInAMissingFolder).
    pb.folder(L"Plugins");
    pb.whole(L"Plugins\\p.dll", randomBytes(4000, 5), kMethodBzip2);
    pb.whole(L"notes.txt", toBytes("release notes"), kMethodLzma);
    pb.whole(L"empty.txt", Bytes());
    pb.removed(L"old\\");
    // The folder docs appears in the result because it is in the base, not because of this block;
    // a block of this kind writes nothing.
    pb.nothing(L"docs");
    save(pb);

    ProgressRecorder progress;
    ASSERT_EQ(run(&progress), kPatchOk);
    const Tree expected = {
        {L"app.exe", str(app1)},
        {L"data\\", "\x01"},
        {L"data\\Config.ini", str(ini1)},
        {L"docs\\", "\x01"},
        {L"empty.txt", ""},
        {L"Lib\\", "\x01"},
        {L"Lib\\core.dll", str(lib1)},
        {L"notes.txt", "release notes"},
        {L"Plugins\\", "\x01"},
        {L"Plugins\\p.dll", str(randomBytes(4000, 5))},
        {L"unchanged.txt", "same"},
    };
    EXPECT_EQ(readTree(target), expected);
    EXPECT_EQ(readTree(base), baseBefore) << "the base folder is never written";
    EXPECT_EQ(progress.percents.front(), 10.0f);
    EXPECT_EQ(progress.percents.back(), 100.0f);
    // Compares with a vector of zeros of the same length, so the check holds for whatever number
    // of progress calls the run makes.
    EXPECT_EQ(progress.reserved, std::vector<int>(progress.reserved.size(), 0));
    EXPECT_TRUE(log.texts().empty());
}

// The blocks share the span from 22 to 99 evenly, whatever their kind or size. With four blocks
// each is worth (99 - 22) / 4 = 19.25, which gives 41.25, 60.5, 79.75 and 99; 100 follows at the
// end.
TEST_F(PatchDirTest, ProgressForFourBlocks)
{
    put(L"a.bin", randomBytes(100, 1));
    PackageBuilder pb;
    pb.delta(L"a.bin", randomBytes(100, 1), randomBytes(120, 2));
    pb.whole(L"b.bin", randomBytes(10, 3));
    pb.nothing(L"c.bin");
    pb.folder(L"d");
    save(pb);
    ProgressRecorder progress;
    ASSERT_EQ(run(&progress), kPatchOk);
    EXPECT_EQ(progress.percents, std::vector<float>({10, 12, 22, 41.25f, 60.5f, 79.75f, 99, 100}));
}

TEST_F(PatchDirTest, SubFoldersKeepTheirSpellingOnDisk)
{
    mkdir(L"MixedCase\\InnerDir");
    PackageBuilder pb;
    // The block has no effect on the result, but a package without any block is refused with
    // kPatchNoBlocks.
    pb.nothing(L"x");
    save(pb);
    ASSERT_EQ(run(), kPatchOk);
    EXPECT_EQ(readTree(target), (Tree{{L"MixedCase\\", "\x01"}, {L"MixedCase\\InnerDir\\", "\x01"}}));
}

// The file keep\a.txt is in the base and has a block of type "nothing", yet only its folder is in
// the result. Gone and Gone\Deeper need one removed block each, since removing a parent does not
// cover its sub-folders.
TEST_F(PatchDirTest, OnlyNothingAndRemovedBlocksGiveTheFoldersMinusTheRemovedOnes)
{
    put(L"keep\\a.txt", toBytes("a"));
    put(L"Gone\\b.txt", toBytes("b"));
    mkdir(L"Gone\\Deeper");
    mkdir(L"also");
    PackageBuilder pb;
    pb.nothing(L"keep\\a.txt");
    pb.removed(L"gone\\");
    pb.removed(L"gone\\deeper\\");
    save(pb);
    ASSERT_EQ(run(), kPatchOk);
    EXPECT_EQ(readTree(target), (Tree{{L"also\\", "\x01"}, {L"keep\\", "\x01"}}));
}

// The removed set is matched against the listing's keys: lower case with a trailing backslash.
struct RemovedCase {
    // The text of the removed block, set against a base folder that is spelled "Stale" on disk.
    const wchar_t* listed;
    // True when the text does not match the key "stale\\", so that the folder is built again in
    // the new version.
    bool recreated;
};
class RemovedFolderKeys : public PatchDirTest, public ::testing::WithParamInterface<RemovedCase> {};

// A removed entry that matches no folder is not an error: the run still ends with kPatchOk and the
// folder simply stays. Both the lower case and the trailing backslash are needed for a match.
TEST_P(RemovedFolderKeys, MatchOnlyTheKeyForm)
{
    mkdir(L"Stale");
    PackageBuilder pb;
    pb.removed(GetParam().listed);
    save(pb);
    ASSERT_EQ(run(), kPatchOk);
    EXPECT_EQ(exists(target + L"\\Stale"), GetParam().recreated) << GetParam().listed;
}

INSTANTIATE_TEST_SUITE_P(Keys, RemovedFolderKeys,
                         ::testing::Values(RemovedCase{L"stale\\", false}, RemovedCase{L"STALE\\", true},
                                           RemovedCase{L"Stale\\", true}, RemovedCase{L"stale", true}));

// Only "old\\" is listed, so old\inner is still due to be created although its parent is left out.
// The run fails and the new folder is taken away again. The removed list must therefore name every
// sub-folder of a removed folder.
TEST_F(PatchDirTest, RemovedParentWithAKeptSubFolderCannotBeBuilt)
{
    mkdir(L"old\\inner");
    PackageBuilder pb;
    pb.removed(L"old\\");
    save(pb);
    EXPECT_EQ(run(), kPatchFolderFailed);
    EXPECT_FALSE(exists(target));
}

TEST_F(PatchDirTest, ChangedBaseFileFailsWith26AndLeavesNoNewFolder)
{
    const Bytes app0 = randomBytes(500, 1);
    put(L"app.exe", toBytes("changed by the user"));
    PackageBuilder pb;
    pb.whole(L"first.txt", toBytes("x"));
    // The block carries the digest of app0, while the file on disk holds other text. The log names
    // the file in the base folder, not a path under the new one.
    pb.delta(L"app.exe", app0, randomBytes(600, 2));
    save(pb);
    EXPECT_EQ(run(), kPatchBaseMismatch);
    EXPECT_FALSE(exists(target));
    EXPECT_EQ(log.texts(),
              std::vector<std::wstring>({base + L"\\app.exe Verify Failed,Expected SHA1 is " + hexOf(digestOf(app0)) +
                                         L",Real SHA1 is " + hexOf(digestOf(toBytes("changed by the user")))}));
}

// With no file there is no digest to compare, so the message differs from that of a changed file
// while the code is the same.
TEST_F(PatchDirTest, MissingBaseFileOfADeltaFailsWith26)
{
    PackageBuilder pb;
    pb.delta(L"absent.dll", randomBytes(50, 1), randomBytes(60, 2));
    save(pb);
    EXPECT_EQ(run(), kPatchBaseMismatch);
    EXPECT_FALSE(exists(target));
    EXPECT_EQ(log.texts(), std::vector<std::wstring>({base + L"\\absent.dll can't be read to generate the sha1 code"}));
}

// The base file is just what the block expects, so the digest check has nothing to object to. An
// empty base file has its own code, kPatchEmptyBaseFile, and is not reported as a mismatch.
TEST_F(PatchDirTest, DeltaOfAnEmptyBaseFileFailsWith7)
{
    put(L"empty.dat", Bytes());
    PackageBuilder pb;
    pb.delta(L"empty.dat", Bytes(), toBytes("now has content"));
    save(pb);
    EXPECT_EQ(run(), kPatchEmptyBaseFile);
    EXPECT_FALSE(exists(target));
}

TEST_F(PatchDirTest, NewFolderEqualToTheBaseIsRefusedAndNothingIsWritten)
{
    put(L"a.txt", toBytes("a"));
    PackageBuilder pb;
    pb.whole(L"b.txt", toBytes("b"));
    save(pb);
    const Tree before = readTree(base);
    // The same text, and other spellings of the same folder or of one inside the other: all
    // would write into the base folder and delete it on failure.
    for (const std::wstring& same : {base, base + L"\\", base + L"/", root.path() + L"BASE", base + L"\\.\\",
                                     base + L"\\inner", root.path().substr(0, root.path().size() - 1)}) {
        // root.path() ends with a backslash, so the last spelling in the list, which cuts one
        // character, is the folder that holds the base. The comparison thus has to work in both
        // directions: new folder inside the base and base inside the new folder.
        EXPECT_EQ(patchDir(base, same, package), kPatchInvalidArgs) << std::string(same.begin(), same.end());
        EXPECT_EQ(readTree(base), before);
    }
    // The refusal comes before the folder is created, so not even an empty "inner" may be left in
    // the base.
    EXPECT_FALSE(exists(base + L"\\inner"));
}

struct ArgCase {
    // Selects the call in the test body and also serves as the name of the test, so it must be
    // unique and made of letters and digits.
    const char* name;
    int code;
};
class PatchDirArguments : public PatchDirTest, public ::testing::WithParamInterface<ArgCase> {};

// Calls CPatch directly because the patchDir() helper is used with std::wstring, which cannot
// carry a null pointer. The package and the base are valid, so each case fails only through the
// one argument it replaces.
TEST_P(PatchDirArguments, AreChecked)
{
    put(L"file.txt", toBytes("f"));
    PackageBuilder pb;
    pb.whole(L"b.txt", toBytes("b"));
    save(pb);
    const std::string name = GetParam().name;
    const std::wstring file = base + L"\\file.txt";
    bsdwrapper::CPatch* p = nullptr;
    ASSERT_TRUE(bsdwrapper::CreatePatch(&p, 0));
    // Stays -1 if no name below matches, so a case whose name is misspelled fails on the code
    // instead of passing unnoticed.
    int rc = -1;
    if (name == "NullBase") rc = p->PatchDir(nullptr, target.c_str(), package.c_str());
    if (name == "NullNew") rc = p->PatchDir(base.c_str(), nullptr, package.c_str());
    if (name == "NullPackage") rc = p->PatchDir(base.c_str(), target.c_str(), nullptr);
    if (name == "MissingBase") rc = p->PatchDir((root / L"nowhere").c_str(), target.c_str(), package.c_str());
    if (name == "EmptyBase") rc = p->PatchDir(L"", target.c_str(), package.c_str());
    if (name == "BaseIsAFile") rc = p->PatchDir(file.c_str(), target.c_str(), package.c_str());
    if (name == "MissingPackage") rc = p->PatchDir(base.c_str(), target.c_str(), (root / L"none.pkt").c_str());
    if (name == "PackageIsAFolder") rc = p->PatchDir(base.c_str(), target.c_str(), base.c_str());
    if (name == "EmptyNew") rc = p->PatchDir(base.c_str(), L"", package.c_str());
    // The package file stands in for the new folder: the path exists but is a file.
    if (name == "NewIsAFile") rc = p->PatchDir(base.c_str(), package.c_str(), package.c_str());
    p->Release();
    EXPECT_EQ(rc, GetParam().code);
    EXPECT_FALSE(exists(target));
    EXPECT_EQ(log.texts().size(), 1u) << "one message for an argument failure";
}

// Code 3 stands for null arguments and for a new folder that cannot be used; code 4 for a base
// folder or package that is not there or is of the wrong kind, such as a file where a folder is
// needed.
INSTANTIATE_TEST_SUITE_P(Checks, PatchDirArguments,
                         ::testing::Values(ArgCase{"NullBase", 3}, ArgCase{"NullNew", 3}, ArgCase{"NullPackage", 3},
                                           ArgCase{"MissingBase", 4}, ArgCase{"EmptyBase", 4},
                                           ArgCase{"BaseIsAFile", 4}, ArgCase{"MissingPackage", 4},
                                           ArgCase{"PackageIsAFolder", 4}, ArgCase{"EmptyNew", 3},
                                           ArgCase{"NewIsAFile", 3}),
                         [](const ::testing::TestParamInfo<ArgCase>& i) { return std::string(i.param.name); });

TEST_F(PatchDirTest, PackageFailuresReturnTheirCodeBeforeAnythingIsCreated)
{
    Bytes b = [] {
        PackageBuilder pb;
        pb.whole(L"a.txt", toBytes("a"));
        return pb.build();
    }();
    // One flipped bit in the last byte, with no new sign(), is enough to break the package digest.
    b.back() ^= 1;
    savePackage(b);
    EXPECT_EQ(run(), kPatchPackageDigestMismatch);
    EXPECT_FALSE(exists(target));

    // This package is signed, so it passes the digest check that stopped the first one and fails
    // on its block count.
    savePackage(emptyPackage());
    EXPECT_EQ(run(), kPatchNoBlocks);
    EXPECT_FALSE(exists(target));
}

// An existing empty folder is accepted as the new folder; it does not have to be created by the
// run.
TEST_F(PatchDirTest, ExistingNewFolderIsUsed)
{
    ASSERT_TRUE(::CreateDirectoryW(target.c_str(), nullptr));
    PackageBuilder pb;
    pb.whole(L"a.txt", toBytes("a"));
    save(pb);
    EXPECT_EQ(run(), kPatchOk);
    EXPECT_EQ(readTree(target), (Tree{{L"a.txt", "a"}}));
}

// Only the last level of the new folder is created. A missing parent is a failure of its own, and
// the parent is not made on the way.
TEST_F(PatchDirTest, NewFolderWhoseParentIsMissingFailsWith24)
{
    PackageBuilder pb;
    pb.whole(L"a.txt", toBytes("a"));
    save(pb);
    EXPECT_EQ(patchDir(base, root / L"missing\\new", package), kPatchNewFolderFailed);
    EXPECT_FALSE(exists(root / L"missing"));
}

// Paths of the package become paths under the new folder; any that could leave it is refused
// as corrupt data before anything is written.
class UnsafePath : public PatchDirTest, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(UnsafePath, IsRefusedAsCorruptData)
{
    const std::wstring evil = GetParam();
    // The path check applies to whole, delta and folder blocks alike. For the delta no base file
    // of that name is put in place, so kPatchCorruptData also shows that the path is judged before
    // the base file is looked for.
    for (uint8_t type : {kBlockWhole, kBlockDelta, kBlockAddFolder}) {
        PackageBuilder pb;
        // A good block comes first, so the bad one is block 1, as the message says, and the
        // missing target shows that fine.txt was not left behind.
        pb.whole(L"fine.txt", toBytes("fine"));
        if (type == kBlockWhole) pb.whole(evil, toBytes("evil"));
        if (type == kBlockDelta) pb.delta(evil, toBytes("old"), toBytes("evil"));
        if (type == kBlockAddFolder) pb.folder(evil);
        save(pb);
        // The capture lives as long as the test, so it is emptied for each type to compare the
        // messages of one run.
        log.entries.clear();
        EXPECT_EQ(run(), kPatchCorruptData) << int(type);
        EXPECT_FALSE(exists(target));
        EXPECT_EQ(log.texts(), std::vector<std::wstring>({L"the path of block 1 is unsafe,path is " + evil +
                                                          L",package name is " + package}));
    }
    // The target is root\new, so both "..\evil" and "a\..\..\evil" would end up as root\evil.
    EXPECT_FALSE(exists(root / L"evil")) << "nothing outside the new folder either";
}

// The base file that a type-5 block names is refused as well when it could lie outside the base.
TEST_P(UnsafePath, IsRefusedAsTheBaseOfACrossFileDelta)
{
    const std::wstring evil = GetParam();
    put(L"a.txt", toBytes("old a"));
    PackageBuilder pb;
    pb.whole(L"fine.txt", toBytes("fine"));
    // Only the second path, that of the base file, is bad here; the path of the result, b.txt, is
    // in order. The message therefore speaks of the base path.
    pb.deltaFrom(L"b.txt", evil, toBytes("old a"), toBytes("new b"));
    save(pb);
    EXPECT_EQ(run(), kPatchCorruptData);
    EXPECT_FALSE(exists(target));
    EXPECT_EQ(log.texts(), std::vector<std::wstring>({L"the base path of block 1 is unsafe,path is " + evil +
                                                      L",package name is " + package}));
}

// The list covers climbing with either slash, rooted, share, device and drive paths, the
// drive-relative "C:evil", a stream name, and DOS device names with or without an extension.
// Windows drops trailing dots and spaces from a path segment, so "..." and ".. " are refused like
// "..".
INSTANTIATE_TEST_SUITE_P(Paths, UnsafePath,
                         ::testing::Values(L"..\\evil", L"a\\..\\..\\evil", L"a/../../evil", L"..", L"...\\evil",
                                           L"a\\.. \\evil", L"\\evil", L"/evil", L"\\\\server\\share\\evil",
                                           L"\\\\?\\C:\\evil", L"\\\\.\\C:\\evil", L"C:\\evil", L"C:evil",
                                           L"file.txt:stream", L"CON", L"sub\\nul.txt", L"COM1", L"lpt9.log"));

// Near misses that must stay allowed: dots are harmful only as a whole ".." segment, "console"
// merely begins like a device name, and the numbered device names end at 9, so com10 is an
// ordinary file.
TEST(SafePathTest, OrdinaryRelativePathsAreAccepted)
{
    for (const wchar_t* p : {L"a.txt", L"bin\\app.exe", L"..hidden", L"a..b\\c", L"x\\.\\y", L"console.log", L"com10",
                             L"Plugins/p.dll", L""})
        EXPECT_TRUE(isSafeRelativePath(p)) << std::wstring(p).size();
}

// A new file built from another base file than its own path's (block type 5), beside a delta
// that starts from the same file; the base is left as it was.
TEST_F(PatchDirTest, CrossFileDeltaStartsFromTheBaseFileItNames)
{
    const Bytes server = randomBytes(300000, 21), lib = randomBytes(20000, 22);
    // The new lib.js takes 250000 bytes from the old server.js and then the 20000 of the old
    // lib.js, so most of it can only come from the file that the block names, not from the one at
    // its own path.
    Bytes moved(server.begin(), server.begin() + 250000);
    moved.insert(moved.end(), lib.begin(), lib.end());
    const Bytes smallServer = toBytes("require('./lib')");
    put(L"lib\\server.js", server);
    put(L"lib\\lib.js", lib);
    const Tree before = readTree(base);
    PackageBuilder pb;
    pb.deltaFrom(L"lib\\lib.js", L"lib\\server.js", server, moved, kMethodBzip2);
    // Replaces server.js in the same run, after the first block has used it. Both deltas need the
    // old content, which stays available because the base is not written.
    pb.delta(L"lib\\server.js", server, smallServer, kMethodLzma);
    save(pb);
    ASSERT_EQ(run(), kPatchOk);
    // EXPECT_TRUE on the comparison keeps file contents of this size out of the failure text,
    // which EXPECT_EQ would print.
    EXPECT_TRUE(readTree(target) ==
                (Tree{{L"lib\\", "\x01"}, {L"lib\\lib.js", str(moved)}, {L"lib\\server.js", str(smallServer)}}));
    EXPECT_TRUE(readTree(base) == before);
}

// The base file of a type-5 block is checked against the block's base digest, as for type 0.
TEST_F(PatchDirTest, CrossFileDeltaFromAChangedBaseFileFailsWith26)
{
    const Bytes server = randomBytes(5000, 23);
    put(L"server.js", server);
    PackageBuilder pb;
    pb.deltaFrom(L"lib.js", L"server.js", server, randomBytes(4000, 24));
    save(pb);
    // Replaces the file after the package was built, with other bytes of the same length, so the
    // size cannot give the change away and only the digest can.
    put(L"server.js", randomBytes(5000, 25));
    EXPECT_EQ(run(), kPatchBaseMismatch);
    EXPECT_FALSE(exists(target));
    ASSERT_EQ(log.texts().size(), 1u);
    // The message must name the source file server.js, not the result lib.js.
    EXPECT_NE(log.texts()[0].find(L"server.js Verify Failed"), std::wstring::npos) << log.texts()[0];
}

// A type-5 description that is not whole, or names no string, is corrupt data.
TEST_F(PatchDirTest, CrossFileDescriptionsThatDoNotHoldAreCorruptData)
{
    const Bytes server = randomBytes(5000, 26);
    put(L"server.js", server);
    // Fault 0 writes another stored length into the finished bytes of the block's entry; fault 1
    // sets a string index past the end of the table before build(). Both must lead to the same
    // code and messages.
    for (int fault = 0; fault < 2; ++fault) {
        PackageBuilder pb;
        TestBlock& b = pb.deltaFrom(L"lib.js", L"server.js", server, randomBytes(4000, 27));
        if (fault == 1) b.sourceIndex = 2; // the table holds strings 0 and 1
        Bytes bytes = pb.build();
        if (fault == 0) putU32(bytes, pb.layout()[0].entryOffset + offsetof(BlockDescription, storedLength), 36);
        // Both variants are signed again, as otherwise the altered bytes of fault 0 would already
        // fail the digest check and the description would not be reached.
        sign(bytes);
        savePackage(bytes);
        log.entries.clear();
        EXPECT_EQ(run(), kPatchCorruptData) << fault;
        EXPECT_FALSE(exists(target)) << fault;
        // Two messages are expected in this order: the cause with its block index, then the
        // summary for the package.
        EXPECT_EQ(log.texts(), std::vector<std::wstring>(
                                   {L"the diff description is invalid,block index is 0,package name is " + package,
                                    package + L" is corrupted,check blocks failed"}))
            << fault;
    }
}

TEST_F(PatchDirTest, BlockPathIndexOutsideTheStringsIsCorruptData)
{
    PackageBuilder pb;
    pb.whole(L"a.txt", toBytes("a"));
    Bytes b = pb.build();
    // The table is built for the single path a.txt, so index 7 lies outside it. The field is
    // overwritten in the finished bytes, which then need a new signature.
    putU32(b, pb.layout()[0].entryOffset + offsetof(BlockDescription, pathIndex), 7);
    sign(b);
    savePackage(b);
    EXPECT_EQ(run(), kPatchCorruptData);
    EXPECT_FALSE(exists(target));
    EXPECT_EQ(log.texts(), std::vector<std::wstring>({L"the block 0 has no path,package name is " + package}));
}

// A package that claims more space than any disk has: 3000 blocks of nearly 4 GiB each.
TEST_F(PatchDirTest, NotEnoughSpaceFailsWith33AndLeavesNoNewFolder)
{
    PackageBuilder pb;
    // The sizes add up to about 11.7 TiB, far beyond 32 bits, so the sum needs a wider type.
    // Blocks that write nothing count towards it too. The test relies on the disk of the temporary
    // folder having less room than is asked for.
    for (int i = 0; i < 3000; ++i) pb.nothing(L"n" + std::to_wstring(i)).resultSize = 0xFFFFFFFFu;
    save(pb);
    EXPECT_EQ(run(), kPatchNoSpace);
    EXPECT_FALSE(exists(target));
}

// Huge result sizes end with a code: out of memory when the disk would hold twice the size,
// otherwise not enough space.
TEST_F(PatchDirTest, HugeResultSizeFailsWithACode)
{
    // The base file matches the delta's digest, so the delta case cannot end early with
    // kPatchBaseMismatch.
    put(L"a.bin", randomBytes(100, 1));
    ULARGE_INTEGER avail{};
    ASSERT_TRUE(::GetDiskFreeSpaceExW(root.path().c_str(), &avail, nullptr, nullptr));
    // The limit is 2 * 4 GiB = 8 GiB of free space. From there on the space check passes and the
    // run fails later, when it needs memory for the result; below it the run stops at the space
    // check.
    const int expected = avail.QuadPart >= 2 * 0x100000000ull ? kPatchOutOfMemory : kPatchNoSpace;
    for (uint8_t type : {kBlockWhole, kBlockDelta}) {
        PackageBuilder pb;
        if (type == kBlockWhole)
            pb.whole(L"b.bin", randomBytes(10, 2)).resultSize = 0xFFFFFFFFu;
        else
            pb.delta(L"a.bin", randomBytes(100, 1), randomBytes(120, 2)).resultSize = 0xFFFFFFFFu;
        save(pb);
        EXPECT_EQ(run(), expected) << int(type);
        EXPECT_FALSE(exists(target));
    }
}

// Folders whose paths pass 511 characters are worked on in their "\\?\" form.
TEST_F(PatchDirTest, LongFolderPathsAreWorkedOnInTheirLongForm)
{
    // Folders this deep can only be created through the "\\?\" prefix, as plain paths are limited
    // to about 260 characters. Five segments of 121 characters, backslash included, add 605 to the
    // base path.
    std::wstring deep = L"\\\\?\\" + base;
    const std::wstring segment(120, L'd');
    for (int i = 0; i < 5; ++i) {
        deep += L"\\" + segment;
        ASSERT_TRUE(::CreateDirectoryW(deep.c_str(), nullptr));
    }
    // Cuts the four characters of the prefix, so patchDir() is given plain long paths and has to
    // change them itself.
    const std::wstring longBase = deep.substr(4), longNew = longBase + L"-new";
    ASSERT_GT(longBase.size(), 511u);
    const Bytes f0 = randomBytes(300, 1), f1 = randomBytes(310, 2);
    ASSERT_TRUE(writeFile(deep + L"\\f.bin", f0));
    // The folder must be in the base so that it is created in the new version; the whole block for
    // sub\g.txt would not create it.
    ASSERT_TRUE(::CreateDirectoryW((deep + L"\\sub").c_str(), nullptr));
    PackageBuilder pb;
    pb.delta(L"f.bin", f0, f1);
    pb.whole(L"sub\\g.txt", toBytes("g"));
    save(pb);
    ASSERT_EQ(patchDir(longBase, longNew, package), kPatchOk);
    EXPECT_EQ(readTree(L"\\\\?\\" + longNew), (Tree{{L"f.bin", str(f1)}, {L"sub\\", "\x01"}, {L"sub\\g.txt", "g"}}));
    quelo::test::removeTree(deep);
}

// ---- Delta reconstruction and its bounds ----

struct DeltaCase {
    const char* name;
    std::vector<ControlTriple> triples;
    size_t diffBytes;
    std::string extra;
    // Written into the block in place of the real size, so a case can claim more or less than its
    // triples produce.
    uint32_t resultSize;
    int code;
    size_t junk = 0; // bytes after the last triple
};

class DeltaBounds : public PatchDirTest, public ::testing::WithParamInterface<DeltaCase> {};

// With zero diff bytes the output is made of base slices and extra bytes, so the expected
// result is plain to see: base[0,16) "WXYZ" base[32,48) base[0,8).
TEST_P(DeltaBounds, Reconstruction)
{
    // The expected bytes belong to the triples of kGood, but every case carries their digest. A
    // case that stays within all bounds and yet builds something else therefore ends with
    // kPatchResultMismatch.
    const DeltaCase& c = GetParam();
    const Bytes old = randomBytes(64, 9);
    put(L"f.bin", old);
    Bytes expected(old.begin(), old.begin() + 16);
    for (char ch : std::string("WXYZ")) expected.push_back(static_cast<uint8_t>(ch));
    expected.insert(expected.end(), old.begin() + 32, old.begin() + 48);
    expected.insert(expected.end(), old.begin(), old.begin() + 8);

    DeltaParts parts;
    parts.control = triples(c.triples);
    // Appends the junk after the last triple. Five bytes are less than the 12 of a triple, so they
    // cannot be taken for another one.
    parts.control.resize(parts.control.size() + c.junk, 0x5A);
    parts.diff.assign(c.diffBytes, 0);
    parts.extra = toBytes(c.extra);
    PackageBuilder pb;
    TestBlock& b = pb.deltaParts(L"f.bin", old, parts, expected);
    b.resultSize = c.resultSize;
    save(pb);
    EXPECT_EQ(run(), c.code);
    if (c.code == kPatchOk) {
        EXPECT_EQ(readTree(target), (Tree{{L"f.bin", str(expected)}}));
    } else {
        EXPECT_FALSE(exists(target));
        EXPECT_FALSE(log.texts().empty());
    }
}

// Traced: add base[0,16), copy "WXYZ", move from 16 by 16 to 32; add base[32,48), move from 48 by
// -48 to 0; add base[0,8). That is 16 + 4 + 16 + 8 = 44 bytes of output and 40 of diff. A negative
// move is stored as a wrapped 32-bit value.
const std::vector<ControlTriple> kGood = {{16, 4, 16}, {16, 0, uint32_t(-48)}, {8, 0, 0}};

// Lengths that overrun the output or the parts are corrupt data: 45 of 44 bytes, 40 + 5 of 44, or
// 40 diff bytes for an add of 44. A base position outside the file does not stop the run. In the
// straddling case the add starts at 50 and runs to 74 in a base of 64; before the start it begins
// at 12 - 16 = -4. Such runs complete and fail on the digest of the result.
INSTANTIATE_TEST_SUITE_P(
    Triples, DeltaBounds,
    ::testing::Values(
        DeltaCase{"NegativeMoveBack", kGood, 40, "WXYZ", 44, kPatchOk},
        DeltaCase{"RemainderOfTheControlIsIgnored", kGood, 40, "WXYZ", 44, kPatchOk, 5},
        DeltaCase{"AddBeyondTheResultSize", {{45, 0, 0}}, 44, "", 44, kPatchCorruptData},
        DeltaCase{"CopyBeyondTheResultSize", {{40, 5, 0}}, 40, "WXYZW", 44, kPatchCorruptData},
        DeltaCase{"OutputShortOfTheResultSize", {{40, 0, 0}}, 40, "", 44, kPatchCorruptData},
        DeltaCase{"BasePositionBeyondTheEnd", {{16, 0, 60}, {16, 0, 0}}, 32, "", 32, kPatchResultMismatch},
        DeltaCase{"BaseRangeStraddlingTheEnd", {{0, 0, 50}, {24, 0, 0}}, 24, "", 24, kPatchResultMismatch},
        DeltaCase{"BasePositionBeforeTheStart", {{12, 0, uint32_t(-16)}, {12, 0, 0}}, 24, "", 24, kPatchResultMismatch},
        // The control room is max(result size, 12): two triples need 24 bytes.
        DeltaCase{"ControlLargerThanItsRoom", {{10, 0, 0}, {10, 0, 0}}, 20, "", 20, kPatchDeltaUnreadable},
        DeltaCase{"DiffPartShorterThanItsTriples", {{44, 0, 0}}, 40, "", 44, kPatchCorruptData},
        DeltaCase{"ExtraPartShorterThanItsTriples", {{40, 4, 0}}, 40, "WXY", 44, kPatchCorruptData},
        DeltaCase{"ResultDigestMismatch", {{44, 0, 0}}, 44, "", 44, kPatchResultMismatch}),
    [](const ::testing::TestParamInfo<DeltaCase>& i) { return std::string(i.param.name); });

TEST_F(PatchDirTest, ResultDigestMismatchNamesTheTarget)
{
    PackageBuilder pb;
    TestBlock& b = pb.whole(L"a.txt", toBytes("content"));
    // The content can be read without fault; only the stated digest is wrong. The message names
    // the file under the new folder, with the stated digest first and the computed one second.
    b.resultSha1 = digestOf(toBytes("other"));
    save(pb);
    EXPECT_EQ(run(), kPatchResultMismatch);
    EXPECT_FALSE(exists(target));
    EXPECT_EQ(log.texts(), std::vector<std::wstring>({target + L"\\a.txt Verify Failed,Expected SHA1 is " +
                                                      hexOf(digestOf(toBytes("other"))) + L",Real SHA1 is " +
                                                      hexOf(digestOf(toBytes("content")))}));
}

// Failures of single blocks, each after other blocks were applied.
struct BlockCase {
    const char* name;
    int code;
};
class BlockFailure : public PatchDirTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockFailure, StopsAndRemovesTheNewFolder)
{
    // Each name adds exactly one block after first.txt, so the failing block has index 1 in every
    // case. The progress check at the end depends on this.
    const std::string name = GetParam().name;
    put(L"f.bin", randomBytes(100, 1));
    PackageBuilder pb;
    pb.whole(L"first.txt", toBytes("first"));
    if (name == "UnknownType") pb.nothing(L"x").type = 6; // the first type after the cross-file delta
    // The first block has just written first.txt as a file, so no folder can be created below it.
    if (name == "FolderInsideAFile") pb.folder(L"first.txt\\sub");
    if (name == "FileInAMissingFolder") pb.whole(L"nofolder\\a.txt", toBytes("a"));
    if (name == "UnreadableWholeBlock") pb.whole(L"a.txt", randomBytes(100, 2), kMethodBzip2);
    // An unknown method is reported with the same code as data that cannot be unpacked.
    if (name == "UnknownMethod") pb.whole(L"a.txt", randomBytes(100, 2)).method = 3;
    if (name == "UnreadableDeltaParts") pb.delta(L"f.bin", randomBytes(100, 1), randomBytes(90, 3), kMethodLzma);
    Bytes b = pb.build();
    // A broken bzip2 signature; an LZMA properties byte out of range.
    if (name == "UnreadableWholeBlock") b[pb.layout()[1].dataOffset] = 'X';
    // LZMA packs three settings into this byte, as a number below 9 * 5 * 5 = 225, so 225 is the
    // first value that is not allowed. It is found five bytes before the end of the block's second
    // part.
    if (name == "UnreadableDeltaParts") b[pb.layout()[1].partOffset[1] + pb.layout()[1].partLength[1] - 5] = 225;
    // Signed after the damage, so the package passes its digest check and the failure arises in
    // the block itself.
    sign(b);
    savePackage(b);
    ProgressRecorder progress;
    EXPECT_EQ(run(&progress), GetParam().code);
    EXPECT_FALSE(exists(target));
    // With two blocks each is worth (99 - 22) / 2 = 38.5, so 60.5 stands for the first block done.
    // Neither 99 nor 100 may follow a failure.
    EXPECT_EQ(progress.percents, std::vector<float>({10, 12, 22, 60.5f})) << "the first block was applied";
}

INSTANTIATE_TEST_SUITE_P(Blocks, BlockFailure,
                         ::testing::Values(BlockCase{"UnknownType", kPatchBadBlockType},
                                           BlockCase{"FolderInsideAFile", kPatchFolderFailed},
                                           BlockCase{"FileInAMissingFolder", kPatchOpenForWriteFailed},
                                           BlockCase{"UnreadableWholeBlock", kPatchWholeBlockUnreadable},
                                           BlockCase{"UnknownMethod", kPatchWholeBlockUnreadable},
                                           BlockCase{"UnreadableDeltaParts", kPatchDeltaUnreadable}),
                         [](const ::testing::TestParamInfo<BlockCase>& i) { return std::string(i.param.name); });

TEST_F(PatchDirTest, ResultOverAReadOnlyFileIsWritten)
{
    // The copy of a read-only base file is read-only too; the delta's result replaces it.
    const Bytes oldData = toBytes("the old content of a read-only file");
    put(L"ro.txt", oldData);
    const std::wstring baseFile = base + L"\\ro.txt";
    ASSERT_TRUE(::SetFileAttributesW(baseFile.c_str(), FILE_ATTRIBUTE_READONLY));
    PackageBuilder pb;
    pb.delta(L"ro.txt", oldData, toBytes("the new content of a read-only file, longer"));
    save(pb);
    // The code is kept and checked later, because an ASSERT at this point would leave the test
    // with the base file still read-only.
    const int rc = run();
    ::SetFileAttributesW(baseFile.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_EQ(rc, kPatchOk);
    EXPECT_EQ(readTree(target)[L"ro.txt"], "the new content of a read-only file, longer");
}

// Unlike a whole block, a delta creates the missing folders above its result. Both levels are
// listed as removed, so neither is there when the delta is applied.
TEST_F(PatchDirTest, DeltaTargetsInNewSubFoldersGetTheirFoldersCreated)
{
    // The base folder "gone" is removed, but a delta still needs its file there.
    const Bytes f0 = randomBytes(80, 1), f1 = randomBytes(90, 2);
    put(L"gone\\deep\\f.bin", f0);
    PackageBuilder pb;
    pb.removed(L"gone\\");
    pb.removed(L"gone\\deep\\");
    pb.delta(L"gone\\deep\\f.bin", f0, f1);
    save(pb);
    ASSERT_EQ(run(), kPatchOk);
    EXPECT_EQ(readTree(target),
              (Tree{{L"gone\\", "\x01"}, {L"gone\\deep\\", "\x01"}, {L"gone\\deep\\f.bin", str(f1)}}));
}

// ---- PatchFile ----

class PatchFileTest : public PatchDirTest {
protected:
    std::wstring baseFile = base + L"\\app.exe";
    std::wstring newFile = root / L"app-new.exe";
    Bytes old = randomBytes(700, 11), next = randomBytes(750, 12);
    void SetUp() override
    {
        // The parent's SetUp() has to run first: put() would create the base folder, and the
        // parent's ASSERT on creating it would then fail.
        PatchDirTest::SetUp();
        put(L"app.exe", old);
    }
};

TEST_F(PatchFileTest, BuildsOneFileFromADeltaOrWholeContent)
{
    for (uint8_t type : {kBlockDelta, kBlockWhole}) {
        PackageBuilder pb;
        // The path in the block plays no part here, as the result goes to newFile. whole() is
        // given the new content only, so the digest of the base file is set by hand for that type.
        if (type == kBlockDelta)
            pb.delta(L"ignored", old, next, kMethodBzip2);
        else
            pb.whole(L"ignored", next, kMethodLzma).baseSha1 = digestOf(old);
        save(pb);
        ProgressRecorder progress;
        // The second pass finds the new file of the first one still in place, so an existing new
        // file must be replaced.
        ASSERT_EQ(patchFile(baseFile, newFile, package, &progress), kPatchOk) << int(type);
        Bytes got;
        ASSERT_TRUE(readFile(newFile, got));
        EXPECT_EQ(got, next);
        Bytes baseNow;
        ASSERT_TRUE(readFile(baseFile, baseNow));
        EXPECT_EQ(baseNow, old);
    }
}

// A second block is refused even if it would do nothing. A package without blocks gets
// kPatchNoBlocks, the same code as from PatchDir.
TEST_F(PatchFileTest, PackageMustHoldExactlyOneBlock)
{
    PackageBuilder two;
    two.delta(L"a", old, next);
    two.nothing(L"b");
    save(two);
    EXPECT_EQ(patchFile(baseFile, newFile, package), kPatchNotOneBlock);
    savePackage(emptyPackage());
    EXPECT_EQ(patchFile(baseFile, newFile, package), kPatchNoBlocks);
    EXPECT_FALSE(exists(newFile));
}

TEST_F(PatchFileTest, CopyWithAnotherDigestIsDeletedAndFailsWith26)
{
    PackageBuilder pb;
    // The delta is made for another file of the same 700 bytes in length, so only the digest can
    // tell that the base is the wrong one.
    pb.delta(L"a", randomBytes(700, 99), next);
    save(pb);
    EXPECT_EQ(patchFile(baseFile, newFile, package), kPatchBaseMismatch);
    EXPECT_FALSE(exists(newFile));
    // Also when the base file is read-only, so that its copy is too.
    ::SetFileAttributesW(baseFile.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(patchFile(baseFile, newFile, package), kPatchBaseMismatch);
    // An EXPECT does not leave the test, so the read-only attribute is cleared below even when a
    // check fails.
    EXPECT_FALSE(exists(newFile));
    ::SetFileAttributesW(baseFile.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A valid package is saved first, so each case fails through its arguments alone. One CPatch
// object serves all the calls, so a refused call must not affect the next.
TEST_F(PatchFileTest, ArgumentsAreChecked)
{
    PackageBuilder pb;
    pb.delta(L"a", old, next);
    save(pb);
    bsdwrapper::CPatch* p = nullptr;
    ASSERT_TRUE(bsdwrapper::CreatePatch(&p, 0));
    // The base file in another spelling. Names are compared without regard to case, so it is
    // refused like the identical path.
    const std::wstring upper = base + L"\\APP.EXE";
    // One call per row: b, n and k are passed to PatchFile in this order. A null base file has a
    // code of its own, and a bare file name without a folder ends with kPatchNoSpace, not as an
    // invalid argument.
    struct {
        const wchar_t* b;
        const wchar_t* n;
        const wchar_t* k;
        int code;
    } cases[] = {
        {nullptr, newFile.c_str(), package.c_str(), kPatchEmptyFileName},
        {baseFile.c_str(), nullptr, package.c_str(), kPatchInvalidArgs},
        {baseFile.c_str(), newFile.c_str(), nullptr, kPatchInvalidArgs},
        {L"", newFile.c_str(), package.c_str(), kPatchMissingInput},
        {base.c_str(), newFile.c_str(), package.c_str(), kPatchMissingInput},
        {baseFile.c_str(), newFile.c_str(), base.c_str(), kPatchMissingInput},
        {baseFile.c_str(), L"", package.c_str(), kPatchInvalidArgs},
        {baseFile.c_str(), base.c_str(), package.c_str(), kPatchInvalidArgs},
        {baseFile.c_str(), baseFile.c_str(), package.c_str(), kPatchInvalidArgs},
        {baseFile.c_str(), upper.c_str(), package.c_str(), kPatchInvalidArgs},
        {baseFile.c_str(), L"relative-name.exe", package.c_str(), kPatchNoSpace},
    };
    for (const auto& c : cases) EXPECT_EQ(p->PatchFile(c.b, c.n, c.k), c.code);
    p->Release();
    Bytes baseNow;
    ASSERT_TRUE(readFile(baseFile, baseNow));
    // Two of the rows name the base file as the new file as well, so its content is compared to
    // show that the refusal came before any write.
    EXPECT_EQ(baseNow, old);
    EXPECT_FALSE(exists(newFile));
}

} // namespace

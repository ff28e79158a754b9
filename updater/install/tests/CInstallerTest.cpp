#include "common/Md5.h"
#include "common/Handle.h"
#include "common/Path.h"
#include "common/TextConvert.h"
#include "installstate/DownloadStatePath.h"
#include "updater/install/CInstaller.h"
#include "updater/install/tests/InstallFixture.h"
#include <gtest/gtest.h>

namespace quelo::test {
namespace {

// An installation with a running version "5.0.0.1" under an install root, its data folder
// with the download folder "updatefiles" and the state file in it.
class Install : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = temp / L"Quelo\\";
        base = root + L"5.0.0.1\\";
        newFolder = root + L"5.1.0.2\\";
        data = temp / L"data\\";
        downloads = data + L"updatefiles\\";
        stateFile = downloads + L"dlstate.xml";
        ASSERT_TRUE(createFolderTree(base));
        ASSERT_TRUE(createFolderTree(downloads));
        ASSERT_TRUE(writeFile(base + L"app.dll", std::string(4000, 'x') + "program v1\n"));
        params = installParamsFor(observer, stateFile, base, newFolder);
    }

    // Copies a built cabinet into the download folder and lists it.
    void addCabinet(const std::string& name, bool mszip)
    {
        // The copy must come before packFor, which is given the copied file and describes it as it
        // is then. A failed assertion in here leaves only this helper; the calling test goes on.
        const std::wstring file = downloads + Utf8ToWide(name) + L".cab";
        ASSERT_TRUE(copyFileTo(cabinetPath(name, mszip), file));
        state.packs.push_back(packFor(file, Utf8ToWide(name) + L".cab"));
    }
    // Replaces the whole file from `state`. Changes to `state` after this call have no effect on
    // an install until it is called again, which the tests with several rounds do.
    void writeState() { ASSERT_TRUE(writeFile(stateFile, WideToUtf8(state.text()))); }
    std::string stateText() { return readFileOrEmpty(stateFile); }
    // Looks for the exact element text. A withdrawn mark is written as flag="" and so does not
    // match.
    bool stateComplete() { return stateText().find("<state flag=\"ok\"/>") != std::string::npos; }
    // Execute does its work on the calling thread, so results can be checked as soon as this
    // returns. Start, in contrast, has to be followed by wait.
    void runInstall(CInstaller& installer)
    {
        installer.Init(params);
        installer.Execute();
    }

    TempFolder temp{L"inst"};
    std::wstring root, base, newFolder, data, downloads, stateFile;
    StateFile state;
    InstallParams params;
    RecordingObserver observer;
};

TEST_F(Install, CabinetInstallBuildsAndVerifiesTheNewFolder)
{
    // One stored and one MSZIP cabinet, so that a single install covers both kinds of compression.
    addCabinet("part1", false);
    addCabinet("part2", true);
    writeState();
    // The note lies in the data folder, one level above the download folder. Its three escaped
    // bytes are the UTF-8 form of U+4E2D, which the observer must receive as one wide character.
    ASSERT_TRUE(writeFile(data + L"VersionNote.txt", "What is new: \xe4\xb8\xad\n"));
    // Left by an interrupted install: must not reach the new version.
    ASSERT_TRUE(createFolderTree(downloads + L"preInstall"));
    ASSERT_TRUE(writeFile(downloads + L"preInstall\\stale.txt", "stale"));
    ASSERT_TRUE(createFolderTree(newFolder));
    ASSERT_TRUE(writeFile(newFolder + L"leftover.dll", "from an older attempt"));

    CInstaller installer;
    installer.Init(params);
    ASSERT_TRUE(installer.NeedInstall());
    // Start with wait is used here in place of Execute. The expectations below are valid only once
    // wait has returned true.
    ASSERT_TRUE(installer.Start());
    ASSERT_TRUE(installer.wait(60000));

    // Six steps: two per cabinet and two more; three staged files.
    EXPECT_EQ(joinedEvents(observer.events()),
              "note, progress 0/6, progress 1/6, progress 3/6, progress 4/6, progress 5/6, progress 6/6, installed");
    EXPECT_EQ(observer.note(), L"What is new: \u4e2d\n");
    // The list is exact, so it also proves that leftover.dll and stale.txt are gone: both the
    // staging folder and the new version folder are emptied of earlier content before they are
    // filled.
    EXPECT_EQ(filesUnder(newFolder), (std::vector<std::wstring>{L"app.dll", L"data\\table.dat", L"updateverify.xml"}));
    EXPECT_EQ(readFileOrEmpty(newFolder + L"app.dll"), "program v2\n");
    EXPECT_FALSE(exists(downloads + L"preInstall"));
    EXPECT_TRUE(stateComplete());
    EXPECT_EQ(installer.GetErrorText(), L"");
    // The new version is built beside the running one, whose own app.dll keeps its v1 text.
    EXPECT_EQ(readFileOrEmpty(base + L"app.dll"), std::string(4000, 'x') + "program v1\n");
}

TEST_F(Install, TwoBlockBinaryInstallReportsItsProgress)
{
    // The new version is laid out in a folder of its own, and the diff is made between it and the
    // base folder. The two app.dll files share 4000 bytes and differ in one digit.
    const std::wstring next = temp / L"next\\";
    ASSERT_TRUE(createFolderTree(next));
    ASSERT_TRUE(writeFile(next + L"app.dll", std::string(4000, 'x') + "program v2\n"));
    // The verification list must exist before the package is made, because it travels inside the
    // package as its second block. It holds the MD5 of the finished app.dll, so a wrongly patched
    // file would fail verification.
    ASSERT_TRUE(
        writeFile(next + L"updateverify.xml",
                  verifyListText(L"5.1.0.2", L"5.1.0.2", {{L"app.dll", L"%VERSION%", Md5OfFile(next + L"app.dll")}})));
    ASSERT_EQ(makeDiffPackage(base, next, downloads + L"patch.pkt"), L"");
    state.packs.push_back(packFor(downloads + L"patch.pkt", L"patch.pkt"));
    // Mode 1 selects the binary patch path; the cabinet tests leave the mode at its default.
    state.patchMode = 1;
    writeState();

    CInstaller installer;
    runInstall(installer);
    // This path counts to 100 whatever the number of files, unlike the cabinet path, which counts
    // steps. The value 99 is reported twice, so a receiver must accept a repeated value.
    EXPECT_EQ(joinedEvents(observer.progress()),
              "10/100, 20/100, 54/100, 55/100, 60/100, 79/100, 99/100, 99/100, 100/100");
    EXPECT_EQ(observer.events().back(), "installed");
    EXPECT_EQ(readFileOrEmpty(newFolder + L"app.dll"), std::string(4000, 'x') + "program v2\n");
    // The package is moved from the download folder into the staging folder, which still exists
    // after a successful binary install. A cabinet install removes that folder.
    EXPECT_FALSE(exists(downloads + L"patch.pkt"));
    EXPECT_TRUE(exists(downloads + L"preInstall\\patch.pkt"));
}

TEST_F(Install, CorruptDiffPackageIs310AndWithdrawsTheMark)
{
    const std::wstring next = temp / L"next\\";
    ASSERT_TRUE(createFolderTree(next));
    ASSERT_TRUE(writeFile(next + L"app.dll", "program v2\n"));
    ASSERT_EQ(makeDiffPackage(base, next, downloads + L"patch.pkt"), L"");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(readFile(downloads + L"patch.pkt", bytes));
    // Flipping one bit keeps the package's size and changes only its last byte.
    bytes.back() ^= 1;
    ASSERT_TRUE(writeFile(downloads + L"patch.pkt", bytes));
    // Listed after the damage, so the digest in the state matches the damaged file. The download
    // check passes and the fault shows only when the patch is applied, giving 310 and not 307.
    state.packs.push_back(packFor(downloads + L"patch.pkt", L"patch.pkt"));
    state.patchMode = 1;
    writeState();

    CInstaller installer;
    runInstall(installer);
    EXPECT_EQ(observer.events().back(), "error 310");
    // The rfind call with position 0 tests for a prefix. The rest of the message carries context
    // that this test does not fix.
    EXPECT_EQ(installer.GetErrorText().rfind(L"BinaryPatch::Apply, PatchDir Failed, strContext=[", 0), 0u);
    EXPECT_FALSE(stateComplete());
    // Only the mark is withdrawn; the package stays listed in the state file.
    EXPECT_NE(stateText().find("name=\"patch.pkt\""), std::string::npos);
    EXPECT_FALSE(exists(newFolder));
}

TEST_F(Install, StagingThatCannotBeCreatedIs309)
{
    ASSERT_TRUE(writeFile(downloads + L"patch.pkt", "package bytes"));
    // A plain file with the staging folder's name makes creating the folder fail. The package
    // content need not be valid, since Prepare fails before the package is applied.
    ASSERT_TRUE(writeFile(downloads + L"preInstall", "a file where the staging folder belongs"));
    state.packs.push_back(packFor(downloads + L"patch.pkt", L"patch.pkt"));
    state.patchMode = 1;
    writeState();
    CInstaller installer;
    runInstall(installer);
    EXPECT_EQ(joinedEvents(observer.events()), "progress 10/100, progress 20/100, error 309");
    EXPECT_EQ(installer.GetErrorText().rfind(L"BinaryPatch::Prepare, strExistFilePath=" + downloads + L"patch.pkt", 0),
              0u);
    EXPECT_FALSE(stateComplete());
}

TEST_F(Install, PackageWithAnotherMd5IsDeletedAndDroppedFromTheState)
{
    addCabinet("part1", false);
    addCabinet("part2", false);
    // Replaces the digest that packFor supplied, so part2.cab no longer matches its entry while
    // part1.cab still does.
    state.packs[1].packMD5 = "00000000000000000000000000000000";
    writeState();
    CInstaller installer;
    runInstall(installer);
    EXPECT_EQ(joinedEvents(observer.events()), "error 307");
    EXPECT_EQ(installer.GetErrorText(), L"CInstaller::Execute (validDownload return false [UE_InvalidPatchFile]).");
    // Only the package that fails the comparison is deleted; the matching one stays for later use.
    EXPECT_FALSE(exists(downloads + L"part2.cab"));
    EXPECT_TRUE(exists(downloads + L"part1.cab"));
    const PackInfo& p = state.packs[0];
    // The whole text is compared: the root element has lost its attributes, the flag is empty and
    // part1.cab is the only pack left. The expected digests come from `state`, which the installer
    // does not alter.
    EXPECT_EQ(stateText(), "<?xml version=\"1.0\"?>\n<version>\n\t<pack name=\"part1.cab\" ver=\"3\" PackMD5=\"" +
                               p.packMD5 + "\" FileMD5=\"" + p.fileMD5 +
                               "\" url=\"/packs/part1.cab\" type=\"0\"/>\n"
                               "<state flag=\"\"/>\n</version>");
}

TEST_F(Install, MissingPackageIsNotReadyAndStaysListed)
{
    addCabinet("part1", false);
    addCabinet("part2", false);
    writeState();
    ASSERT_TRUE(::DeleteFileW((downloads + L"part2.cab").c_str()));
    CInstaller installer;
    installer.Init(params);
    EXPECT_FALSE(installer.NeedInstall());
    EXPECT_TRUE(exists(stateFile));
    // The mark is withdrawn: the product launcher no longer hands its starts over to an
    // install that cannot run.
    EXPECT_FALSE(stateComplete());
    EXPECT_NE(stateText().find("name=\"part2.cab\""), std::string::npos);
    installer.Execute();
    EXPECT_EQ(joinedEvents(observer.events()), "error 307");
    EXPECT_NE(stateText().find("name=\"part2.cab\""), std::string::npos);
    EXPECT_FALSE(stateComplete());
}

// An install run stopped after it moved the diff package into the staging folder leaves the
// state marked complete without the package: the next look withdraws the mark.
TEST_F(Install, DiffPackageTakenIntoStagingWithdrawsTheMark)
{
    ASSERT_TRUE(writeFile(downloads + L"patch.pkt", "package bytes"));
    state.packs.push_back(packFor(downloads + L"patch.pkt", L"patch.pkt"));
    state.patchMode = 1;
    state.sourceVer = L"5.0.0.1";
    writeState();
    ASSERT_TRUE(createFolderTree(downloads + L"preInstall"));
    ASSERT_TRUE(::MoveFileW((downloads + L"patch.pkt").c_str(), (downloads + L"preInstall\\patch.pkt").c_str()));
    CInstaller installer;
    installer.Init(params);
    EXPECT_FALSE(installer.NeedInstall());
    EXPECT_FALSE(stateComplete()) << stateText();
    EXPECT_NE(stateText().find("name=\"patch.pkt\""), std::string::npos);
}

TEST_F(Install, NeedInstallOnlyForTheRunningVersion)
{
    addCabinet("part1", false);
    const struct {
        const char* what;
        std::wstring sourceVer;
        bool complete;
        bool need;
        // False means that NeedInstall itself deletes the state file. That happens when the source
        // version is not the running one, but not when the download is merely incomplete.
        bool stateKept;
    } cases[] = {
        {"same version", L"5.0.0.1", true, true, true},
        {"other version", L"4.9.0.0", true, false, false},
        {"version differing in case only", L"5.0.0.1A", true, false, false},
        {"incomplete", L"5.0.0.1", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        state.sourceVer = c.sourceVer;
        state.complete = c.complete;
        // Written anew in each round, because a round with another source version deletes the
        // file.
        writeState();
        CInstaller installer;
        installer.Init(params);
        params.currentVersion = L"5.0.0.1";
        EXPECT_EQ(installer.NeedInstall(), c.need);
        EXPECT_EQ(exists(stateFile), c.stateKept);
    }
}

TEST_F(Install, NewFolderEqualToBaseWrittenDifferentlyIsNotDeleted)
{
    addCabinet("part1", false);
    addCabinet("part2", false);
    writeState();
    ASSERT_TRUE(writeFile(base + L"keep.txt", "the running version's own file"));
    std::wstring other = base;
    for (auto& c : other) c = (c == L'\\') ? L'/' : static_cast<wchar_t>(::towupper(c));
    params.newVersionFolder = other + L"/";
    CInstaller installer;
    runInstall(installer);
    EXPECT_EQ(observer.events().back(), "installed");
    // An install normally clears the new version folder first. A plain string comparison would
    // take this spelling for a different folder and delete the running version, keep.txt included.
    EXPECT_EQ(readFileOrEmpty(base + L"keep.txt"), "the running version's own file");
    EXPECT_EQ(readFileOrEmpty(base + L"app.dll"), "program v2\n");

    // A failed verification of that folder does not delete the running version either.
    state.targetVer = L"5.1.0.3";
    // The second install uses the same cabinets, which a successful cabinet install leaves in the
    // download folder.
    writeState();
    CInstaller again;
    runInstall(again);
    // The observer has collected the events of both installs, so only the last one tells how the
    // second ended.
    EXPECT_EQ(observer.events().back(), "error 308");
    EXPECT_EQ(readFileOrEmpty(base + L"keep.txt"), "the running version's own file");
}

TEST_F(Install, VerificationFailureDeletesTheNewFolderAndKeepsTheMark)
{
    addCabinet("part1", false);
    addCabinet("part2", false);
    state.targetVer = L"5.1.0.3";
    writeState();
    CInstaller installer;
    runInstall(installer);
    EXPECT_EQ(observer.events().back(), "error 308");
    EXPECT_EQ(installer.GetErrorText().rfind(L"VerifyTask::Run, IsMatch Failed", 0), 0u)
        << narrow(installer.GetErrorText());
    // A folder that fails verification is removed whole, so no unverified version is left to be
    // started. The download itself counts as good and keeps its mark, unlike after errors 304 and
    // 310.
    EXPECT_FALSE(exists(newFolder));
    EXPECT_TRUE(stateComplete());
}

// Holds a staged file open, without delete sharing, once the last cabinet is extracted: its
// move into the new version folder fails as a move onto a full volume does.
class StagedFileHolder : public RecordingObserver {
public:
    StagedFileHolder(std::wstring file, int lastCabinet) : file_(std::move(file)), last_(lastCabinet) {}
    ~StagedFileHolder() { release(); }
    void OnProgress(int current, int total) override
    {
        RecordingObserver::OnProgress(current, total);
        if (current == last_ && !held_)
            held_.reset(::CreateFileW(file_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    bool held() const { return held_.valid(); }
    void release() { held_.reset(); }

private:
    std::wstring file_;
    int last_;
    quelo::ScopedHandle held_;
};

// A failed move of the staged files leaves no half-built new version folder behind (it would
// keep a full volume full); the running version and the withdrawn mark are as before.
TEST_F(Install, FailedFileMovesRemoveTheNewFolder)
{
    addCabinet("part1", false);
    addCabinet("part2", false);
    writeState();
    StagedFileHolder holder(downloads + L"preInstall\\data\\table.dat", 1);
    params.observer = &holder;
    CInstaller installer;
    runInstall(installer);
    EXPECT_TRUE(holder.held());
    holder.release();
    ASSERT_FALSE(holder.events().empty());
    EXPECT_EQ(holder.events().back(), "error 306");
    EXPECT_NE(installer.GetErrorText().find(L"table.dat"), std::wstring::npos) << narrow(installer.GetErrorText());
    EXPECT_FALSE(exists(newFolder));
    EXPECT_FALSE(stateComplete());
    EXPECT_EQ(readFileOrEmpty(base + L"app.dll"), std::string(4000, 'x') + "program v1\n");
}

TEST_F(Install, MissingVerificationListFails308)
{
    // The list is in part2, so with part1 alone the files are installed but nothing is there to
    // verify them against.
    addCabinet("part1", false);
    writeState();
    CInstaller installer;
    runInstall(installer);
    EXPECT_EQ(observer.events().back(), "error 308");
    EXPECT_EQ(installer.GetErrorText(),
              L"VerifyTask::Init Failed, strVerifyFilePath=" + newFolder + L"updateverify.xml, IsExist FALSE");
    EXPECT_FALSE(exists(newFolder));
}

TEST_F(Install, WithoutObserverNothingIsReported)
{
    addCabinet("part1", false);
    addCabinet("part2", true);
    writeState();
    // Must be cleared before Init receives the parameters. The fixture's own observer then has to
    // stay empty while the install still does all its work.
    params.observer = nullptr;
    CInstaller installer;
    runInstall(installer);
    EXPECT_TRUE(observer.events().empty());
    EXPECT_EQ(readFileOrEmpty(newFolder + L"app.dll"), "program v2\n");
    EXPECT_EQ(installer.GetErrorText(), L"");
}

TEST_F(Install, NotACabinetIs304AndWithdrawsTheMark)
{
    ASSERT_TRUE(writeFile(downloads + L"part1.cab", "not a cabinet"));
    // The digest is taken from the bogus file itself, so the download check passes and extraction
    // is the first step to fail.
    state.packs.push_back(packFor(downloads + L"part1.cab", L"part1.cab"));
    writeState();
    CInstaller installer;
    runInstall(installer);
    // No progress event comes before the error: extraction fails before the first report is made.
    EXPECT_EQ(joinedEvents(observer.events()), "error 304");
    // Only the text up to the error code is compared, because the code comes from the system.
    EXPECT_EQ(
        installer.GetErrorText().rfind(
            L"CInstaller::UnZipFiles (ExtractFiles return false, unZip fail[UE_UnZipFileFail]), last error code is ",
            0),
        0u);
    EXPECT_FALSE(stateComplete());
    EXPECT_NE(stateText().find("name=\"part1.cab\""), std::string::npos);
    EXPECT_FALSE(exists(newFolder));
}

TEST_F(Install, EarlyFailuresAndTheirStateFiles)
{
    addCabinet("part1", false);
    const std::wstring installDirEmpty =
        L"CInstaller::doInstall (the target path m_tParams.m_sNewPath is empty [UE_InstallDirEmpty])";
    const struct {
        const char* what;
        // Serves only as a switch: any text stands for the real `newFolder`, as the loop below
        // shows.
        std::wstring newPath; // empty: none
        // Has to be a single plain folder name. A parent reference, a separator, a drive, a device
        // name or an empty value ends like a missing new version folder, with error 301 and the
        // same text.
        std::wstring path;    // the state's Path
        bool complete;
        std::string event;
        std::wstring text;
        // Error 301 leaves the mark alone. In the incomplete case it is false because the state
        // was written without the mark to begin with.
        bool markKept;
    } cases[] = {
        {"no new version folder", L"", L"5.1.0.2", true, "error 301", installDirEmpty, true},
        {"Path climbing out", L"x", L"..", true, "error 301", installDirEmpty, true},
        {"Path with a separator", L"x", L"a\\b", true, "error 301", installDirEmpty, true},
        {"Path with a drive", L"x", L"C:", true, "error 301", installDirEmpty, true},
        {"Path naming a device", L"x", L"NUL", true, "error 301", installDirEmpty, true},
        {"empty Path", L"x", L"", true, "error 301", installDirEmpty, true},
        {"incomplete download", L"x", L"5.1.0.2", false, "error 302",
         L"CInstaller::doInstall ( IsDownloadOK return false [UE_DownloadInvalid])", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        state.path = c.path;
        state.complete = c.complete;
        writeState();
        ASSERT_TRUE(createFolderTree(newFolder));
        ASSERT_TRUE(writeFile(newFolder + L"marker", "m"));
        // A fresh observer for each round, so the event text holds one case only. It is declared
        // before the installer and therefore outlives it.
        RecordingObserver seen;
        params.observer = &seen;
        params.newVersionFolder = c.newPath.empty() ? L"" : newFolder;
        CInstaller installer;
        runInstall(installer);
        EXPECT_EQ(joinedEvents(seen.events()), c.event);
        EXPECT_EQ(installer.GetErrorText(), c.text);
        EXPECT_EQ(stateComplete(), c.markKept);
        EXPECT_TRUE(exists(newFolder + L"marker")) << "nothing is deleted before these checks";
    }
}

TEST_F(Install, MissingDownloadFolderIs300)
{
    params.stateFile = temp / L"gone\\updatefiles\\dlstate.xml";
    CInstaller installer;
    installer.Init(params);
    // Called directly, because the package check in Execute comes first and would answer with 307.
    installer.doInstall();
    EXPECT_EQ(joinedEvents(observer.events()), "error 300");
    EXPECT_EQ(installer.GetErrorText(), L"CInstaller::doInstall (the target folder " + temp.path() +
                                            L"gone\\updatefiles\\ sFileDir isn't exist [UE_FolderLost])");
}

TEST_F(Install, StateFileReaders)
{
    addCabinet("part1", false);
    state.rid = L"R1";
    state.sid = L"S2";
    state.silence = 2;
    state.uid = 42;
    state.patchMode = 1;
    writeState();
    CInstaller installer;
    EXPECT_EQ(installer.GetPatchMode(), 1);
    installer.Init(params);
    EXPECT_EQ(installer.GetSilence(), 2);
    int uid = 0;
    EXPECT_TRUE(installer.GetUID(&uid));
    EXPECT_EQ(uid, 42);
    std::wstring rid, sid, ver, target, path;
    installer.GetRequestIds(rid, sid);
    EXPECT_EQ(rid, L"R1");
    EXPECT_EQ(sid, L"S2");
    int optional = 0;
    EXPECT_TRUE(installer.GetVersionInfo(ver, target, path, &optional));
    EXPECT_EQ(ver, L"5.1.0.2");
    EXPECT_EQ(target, L"5.1.0.2");
    EXPECT_EQ(path, L"5.1.0.2");
    EXPECT_EQ(optional, 1);
    EXPECT_TRUE(ReadInstallPath(stateFile, path));
    EXPECT_EQ(path, L"5.1.0.2");
    EXPECT_EQ(installer.GetNewVersionPath(), newFolder);

    // The reset form keeps the pack lines and reads as a root without attributes.
    installer.RemoveDlStateCompleteFlag();
    EXPECT_EQ(installer.GetSilence(), 0);
    EXPECT_TRUE(ReadInstallPath(stateFile, path));
    EXPECT_EQ(path, L"");
    EXPECT_EQ(installer.GetCompleted().size(), 1u);
    EXPECT_FALSE(installer.IsDownloadOK());
    EXPECT_EQ(installer.GetPatchMode(), 0);

    ASSERT_TRUE(::DeleteFileW(stateFile.c_str()));
    installer.Init(params); // as the core does before each use
    EXPECT_FALSE(installer.GetVersionInfo(ver, target, path));
    EXPECT_FALSE(ReadInstallPath(stateFile, path));
    EXPECT_TRUE(installer.GetCompleted().empty());
}

TEST_F(Install, ProgramsAreTheArchivedExeFiles)
{
    const std::wstring folder = temp / L"progs\\";
    ASSERT_TRUE(createFolderTree(folder));
    for (const wchar_t* n : {L"a.exe", L"B.EXE", L"c.exe", L"d.dll", L"e.exe.txt"})
        ASSERT_TRUE(writeFile(folder + n, "x"));
    // Windows sets the archive bit on newly created files. Setting the attributes to normal clears
    // it on c.exe, which is then no longer taken for a program.
    ASSERT_TRUE(::SetFileAttributesW((folder + L"c.exe").c_str(), FILE_ATTRIBUTE_NORMAL));
    // Where the file system cannot keep the archive bit cleared (Wine without extended
    // attributes), every file counts as archived.
    const bool archiveKept = !(::GetFileAttributesW((folder + L"c.exe").c_str()) & FILE_ATTRIBUTE_ARCHIVE);
    auto names = CInstaller::GetExeFiles(folder);
    // The order of a folder listing depends on the file system, so the names are sorted. Upper
    // case sorts first by character code, which puts B.EXE ahead of a.exe.
    std::sort(names.begin(), names.end());
    if (archiveKept)
        EXPECT_EQ(names, (std::vector<std::wstring>{L"B.EXE", L"a.exe"}));
    else
        EXPECT_EQ(names, (std::vector<std::wstring>{L"B.EXE", L"a.exe", L"c.exe"}));
}

// At namespace scope because the closer is set as a plain function pointer, which cannot carry
// state of its own.
std::vector<std::wstring> g_closed;
// Takes the place of the real closer and only notes each request as one line, so no process is
// ended by the test.
void recordClose(const std::wstring& name, const std::wstring& folder, const std::wstring& windowClass,
                 unsigned int message)
{
    g_closed.push_back(name + L"|" + folder + L"|" + windowClass + L"|" + std::to_wstring(message));
}

TEST_F(Install, KillFlagEndsProgramsOfTheNewAndStagingFolders)
{
    g_closed.clear();
    params.closeProcesses = &recordClose;
    addCabinet("part1", false);
    addCabinet("part2", false);
    writeState();
    ASSERT_TRUE(createFolderTree(newFolder));
    ASSERT_TRUE(writeFile(newFolder + L"Quelo.exe", "x"));
    ASSERT_TRUE(createFolderTree(downloads + L"preInstall"));
    ASSERT_TRUE(writeFile(downloads + L"preInstall\\helper.exe", "x"));
    params.killFlag = 1;
    CInstaller installer;
    runInstall(installer);
    const std::wstring cls = L"|VORNEL SPEAK MAIN FRAME | 4D1BB563-E5FC-4771-AD17-6442A4147044|33369";
    EXPECT_EQ(g_closed, (std::vector<std::wstring>{L"Quelo.exe|" + newFolder + cls,
                                                   L"helper.exe|" + downloads + L"\\preInstall\\" + cls}));
}

} // namespace
} // namespace quelo::test

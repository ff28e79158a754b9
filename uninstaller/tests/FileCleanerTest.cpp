#include "PutFile.h"
#include "common/Handle.h"
#include "RecordingObserver.h"
#include "uninstaller/UninstallLog.h"
#include "uninstaller/QueloFileCleaner.h"
#include "uninstaller/QueloUninstallCore.h"
#include "testsupport/TestSupport.h"
#include "testsupport/standin/StandinClient.h"
#include <gtest/gtest.h>

namespace quelo {
namespace {

namespace sc = test::standin;

// This process's own uninstall log, from a point on.
size_t ownLogMark()
{
    // The log is shared by the whole test process and grows from test to test. A test notes its
    // length in characters here and later searches only what was added.
    return test::readUtf16File(uninstallLog().filePath()).size();
}
std::wstring ownLogSince(size_t mark)
{
    const std::wstring all = test::readUtf16File(uninstallLog().filePath());
    // The first write of a run empties an oversized log, so the text can be shorter than the mark;
    // then all of it is new.
    return mark <= all.size() ? all.substr(mark) : all;
}

// An install root with the launcher, its configuration, the uninstaller, the version folder
// with the two helper programs (recording into `records`), nested data and a read-only file.
void makeInstall(const std::wstring& root, const std::wstring& records)
{
    // ASSERT_TRUE needs a function that returns void, and a failure leaves only this helper: the
    // calling test goes on.
    ASSERT_TRUE(sc::installProduct(root + L"Quelo.exe"));
    ASSERT_TRUE(test::putFile(root + L"Launcher.xml", std::string("<Launcher/>")));
    ASSERT_TRUE(test::putFile(root + L"UnInstall.exe", std::string("MZ")));
    ASSERT_TRUE(sc::installUninstallHelpers(root, records));
    ASSERT_TRUE(test::putFile(root + L"5.10.0.2\\data\\deep\\a.txt", std::string("a")));
    ASSERT_TRUE(test::putFile(root + L"5.10.0.2\\data\\b.txt", std::string("b")));
    ASSERT_TRUE(test::putFile(root + L"readonly.txt", std::string("r")));
    ASSERT_TRUE(::SetFileAttributesW((root + L"readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY));
}

std::wstring pendingRenames()
{
    quelo::ScopedRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                        key.receive()))
        return {};
    DWORD size = 0;
    std::wstring value;
    if (::RegQueryValueExW(key.get(), L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) ==
        ERROR_SUCCESS) {
        value.resize(size / sizeof(wchar_t) + 1);
        ::RegQueryValueExW(key.get(), L"PendingFileRenameOperations", nullptr, nullptr,
                           reinterpret_cast<BYTE*>(&value[0]), &size);
        for (auto& c : value)
            if (c == L'\0') c = L'|';
    }
    return value;
}

TEST(FileCleaner, ProductNumberFromTheFirstLine)
{
    test::TempFolder dir(L"pid");
    // Kept apart from the texts because a hex escape takes in every hex digit that follows: in one
    // literal, \xBF and the a of a=b=9 would run together.
    const std::string bom = "\xEF\xBB\xBF";
    // The number follows the first equals sign of the first line, whatever name stands before it.
    // Leading blanks and a sign are accepted and the first other character ends it, so +12abc
    // gives 12. No number or zero becomes 1: a=b=9 gives 1 because b=9 does not start with a
    // digit, and x=3 on the second line is not looked at.
    const std::pair<std::string, int> cases[] = {
        {bom + "ProductId=25\r\nOther=7\r\n", 25},
        {bom + "ProductId=0\r\n", 1},
        {bom + "ProductId=\r\n", 1},
        {bom + "ProductId 25\r\nx=3\r\n", 1},
        {bom + "p=  -3\r\n", -3},
        {bom + "p=+12abc\r\n", 12},
        {bom + "a=b=9\r\n", 1},
        {bom + "\xE4\xBA\xA7\xE5\x93\x81=31", 31},
        {"", 1},
    };
    for (const auto& c : cases) {
        const std::wstring file = dir / L"ProductInfo.txt";
        ASSERT_TRUE(test::putFile(file, c.first));
        EXPECT_EQ(QueloFileCleaner::readProductId(file), c.second) << c.first;
    }
    EXPECT_EQ(QueloFileCleaner::readProductId(dir / L"missing.txt"), 1);
    EXPECT_EQ(QueloFileCleaner::installstatParameter(1), L"\"|5.10.0.2|1|u|\"");
    EXPECT_EQ(QueloFileCleaner::installstatParameter(25), L"\"|5.10.0.2|25|u|\"");
}

TEST(FileCleaner, UnregistersThenRemovesTheWholeInstallFolder)
{
    test::TempFolder base(L"clean");
    // The install root is a sub-folder of base, so the records the helpers write into base are
    // still there once the root is gone.
    const std::wstring root = base / L"Quelo\\";
    const std::wstring records = base.path();
    makeInstall(root, records);
    // The product number the client left in the per-install data folder.
    ASSERT_TRUE(test::putFile(installDataFolder(root) + L"ProductInfo.txt", std::string("\xEF\xBB\xBFid=25\r\n")));

    test::RecordingObserver observer;
    QueloFileCleaner cleaner;
    cleaner.setObserver(&observer);
    cleaner.setPath(root);
    cleaner.execute();

    EXPECT_FALSE(test::exists(root));
    EXPECT_EQ(cleaner.outcome(), CleanOutcome::Removed);
    ASSERT_EQ(observer.finishes().size(), 1u);
    EXPECT_EQ(observer.finishes()[0], CleanOutcome::Removed);

    const auto installstat = sc::readRecords(records + L"installstat.record.txt");
    ASSERT_EQ(installstat.size(), 1u);
    // The 25 comes from the ProductInfo.txt written above; without that file it would be the
    // default 1.
    EXPECT_EQ(installstat[0].get(L"commandLine"), L"\"|5.10.0.2|25|u|\"");
    EXPECT_TRUE(installstat[0].has(L"end"));
    const auto quelorun = sc::readRecords(records + L"quelorun.record.txt");
    ASSERT_EQ(quelorun.size(), 1u);
    EXPECT_EQ(quelorun[0].get(L"commandLine"), L"-unreg");

    // The uninstaller first, then the two helpers, then every file with the running count.
    const auto progress = observer.progress();
    // An ASSERT, because the checks below read the entries 0 to 2 directly.
    ASSERT_GE(progress.size(), 3u + 8u);
    EXPECT_EQ(progress[0].path, root + L"UnInstall.exe");
    EXPECT_EQ(progress[1].path, root + L"5.10.0.2\\installstat.exe");
    EXPECT_EQ(progress[2].path, root + L"5.10.0.2\\quelorun.exe");
    std::set<std::wstring> reported;
    for (size_t i = 0; i < progress.size(); ++i) {
        // The total is the fixed 200 and not the number of files, while the count goes up by
        // exactly one from report to report.
        EXPECT_EQ(progress[i].total, 200);
        if (i > 0) {
            EXPECT_EQ(progress[i].done, progress[i - 1].done + 1);
        }
        // The first three reports are left out of the set, so installstat.exe has to be reported a
        // second time, now among the removed files.
        if (i >= 3) reported.insert(progress[i].path);
    }
    for (const wchar_t* f : {L"Quelo.exe", L"Launcher.xml", L"readonly.txt", L"5.10.0.2\\data\\deep\\a.txt",
                             L"5.10.0.2\\data\\b.txt", L"5.10.0.2\\installstat.exe"})
        EXPECT_EQ(reported.count(root + f), 1u) << test::narrow(f);
}

TEST(FileCleaner, MissingHelpersAndNoObserverStillRemoveTheFolder)
{
    test::TempFolder base(L"clean");
    const std::wstring root = base / L"Quelo\\";
    // No helper programs are put in place, so starting them fails. The cleaner has to log that and
    // go on to the removal, here without an observer as well.
    ASSERT_TRUE(test::putFile(root + L"Quelo.exe", std::string("MZ")));
    ASSERT_TRUE(test::putFile(root + L"5.10.0.2\\x.dll", std::string("x")));
    const size_t mark = ownLogMark();
    QueloFileCleaner cleaner;
    cleaner.setPath(root);
    cleaner.execute();
    EXPECT_FALSE(test::exists(root));
    EXPECT_EQ(cleaner.outcome(), CleanOutcome::Removed);
    const std::wstring log = ownLogSince(mark);
    EXPECT_NE(log.find(L"runExeFile, CreateProcess return false, last error is"), std::wstring::npos)
        << test::narrow(log);
    EXPECT_NE(
        log.find(L"QueloFileCleaner::_startQueloRun, path is " + root + L"5.10.0.2\\quelorun.exe, parameter is -unreg"),
        std::wstring::npos);
}

TEST(FileCleaner, EndsProgramsInTheInstallFolderButNotInItsSubFolders)
{
    test::TempFolder base(L"clean");
    const std::wstring root = base / L"Quelo\\";
    makeInstall(root, base.path());
    // Two running programs, one directly in the install folder and one in the version folder; only
    // the first may be ended.
    ASSERT_TRUE(sc::installProduct(root + L"helper.exe"));
    ASSERT_TRUE(sc::installProduct(root + L"5.10.0.2\\inner.exe"));
    test::Process top, inner;
    ASSERT_TRUE(test::startProcess(root + L"helper.exe", L"--ignore --record=" + test::quoted(base / L"top.txt"), top));
    test::EndOnExit endTop{top};
    ASSERT_TRUE(test::startProcess(root + L"5.10.0.2\\inner.exe",
                                   L"--ignore --record=" + test::quoted(base / L"inner.txt"), inner));
    test::EndOnExit endInner{inner};
    // Waits until both programs have recorded their window, so they are surely running when the
    // cleaner looks for them.
    ASSERT_TRUE(test::waitFor([&] {
        return sc::readRecord(base / L"top.txt").has(L"window") && sc::readRecord(base / L"inner.txt").has(L"window");
    }));

    test::RecordingObserver observer;
    QueloFileCleaner cleaner;
    cleaner.setObserver(&observer);
    cleaner.setPath(root);
    cleaner.execute();

    EXPECT_EQ(top.wait(5000), 0u) << "ended by the cleaner with exit code 0";
    // A wait of 0 asks for the state right now. The program has to be running still, because
    // Windows does not delete the file of a running program and the checks below build on that.
    EXPECT_EQ(inner.wait(0), static_cast<DWORD>(STILL_ACTIVE)) << "a program in a sub-folder keeps running";
    EXPECT_FALSE(test::exists(root + L"helper.exe"));
    EXPECT_FALSE(test::exists(root + L"Launcher.xml"));
    // The running program's file stays, so does its folder: the outcome says so.
    EXPECT_TRUE(test::exists(root + L"5.10.0.2\\inner.exe"));
    EXPECT_EQ(cleaner.outcome(), CleanOutcome::Remaining);
    ASSERT_EQ(observer.finishes().size(), 1u);
    EXPECT_EQ(observer.finishes()[0], CleanOutcome::Remaining);
    // The list lies under HKEY_LOCAL_MACHINE, so this check passes only when the test's account
    // may write there.
    const std::wstring pending = pendingRenames();
    EXPECT_NE(pending.find(L"inner.exe"), std::wstring::npos) << test::narrow(pending);
    // Ended only after the checks, which need its file to be in use.
    inner.terminate();
}

TEST(FileCleaner, AFileInUseIsMarkedForDeletionAtRestart)
{
    test::TempFolder base(L"clean");
    const std::wstring root = base / L"Quelo\\";
    makeInstall(root, base.path());
    ASSERT_TRUE(test::putFile(root + L"5.10.0.2\\busy.dat", std::string("busy")));
    quelo::ScopedHandle busy(
        ::CreateFileW((root + L"5.10.0.2\\busy.dat").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(busy.valid());

    QueloFileCleaner cleaner;
    cleaner.setPath(root);
    cleaner.execute();
    busy.reset();

    EXPECT_EQ(cleaner.outcome(), CleanOutcome::Remaining);
    EXPECT_GE(cleaner.markedForRestart(), 3) << "the file, its folder and the install folder";
    EXPECT_TRUE(test::exists(root + L"5.10.0.2\\busy.dat"));
    EXPECT_FALSE(test::exists(root + L"readonly.txt")) << "read-only files go after their attribute is cleared";
    EXPECT_FALSE(test::exists(root + L"Quelo.exe"));
    const std::wstring pending = pendingRenames();
    EXPECT_NE(pending.find(L"busy.dat"), std::wstring::npos) << test::narrow(pending);
}

TEST(FileCleaner, RefusedFolderIsLeftAlone)
{
    test::TempFolder base(L"clean");
    // The folder holds none of the product's files. A file at the top and one in a sub-folder have
    // to keep their contents, and the refusal is still reported once through onFinish, with no
    // progress before it.
    const std::wstring folder = base / L"Documents\\";
    ASSERT_TRUE(test::putFile(folder + L"letter.txt", std::string("keep me")));
    ASSERT_TRUE(test::putFile(folder + L"photos\\beach.jpg", std::string("keep me too")));
    test::RecordingObserver observer;
    QueloFileCleaner cleaner;
    cleaner.setObserver(&observer);
    cleaner.setPath(folder);
    cleaner.execute();
    EXPECT_EQ(cleaner.outcome(), CleanOutcome::Refused);
    EXPECT_EQ(test::readFileOrEmpty(folder + L"letter.txt"), "keep me");
    EXPECT_EQ(test::readFileOrEmpty(folder + L"photos\\beach.jpg"), "keep me too");
    EXPECT_TRUE(observer.progress().empty());
    ASSERT_EQ(observer.finishes().size(), 1u);
    EXPECT_EQ(observer.finishes()[0], CleanOutcome::Refused);
}

TEST(FileCleaner, EmptyPathEndsWithoutFinishing)
{
    test::RecordingObserver observer;
    QueloFileCleaner cleaner;
    cleaner.setObserver(&observer);
    // The mark is taken before setPath, so that entries written by that call count as well as
    // those from execute.
    const size_t mark = ownLogMark();
    cleaner.setPath(L"");
    EXPECT_EQ(cleaner.path(), L"");
    cleaner.execute();
    const std::wstring log = ownLogSince(mark);
    EXPECT_NE(log.find(L"QueloFileCleaner::setPath, path is empty."), std::wstring::npos) << test::narrow(log);
    EXPECT_NE(log.find(L"Exception case."), std::wstring::npos);
    // With an empty path no finish is reported, so code that waits for onFinish has to set a path
    // first.
    EXPECT_TRUE(observer.finishes().empty());
    EXPECT_TRUE(observer.progress().empty());
}

} // namespace
} // namespace quelo

#include "PutFile.h"
#include "RecordingObserver.h"
#include "UninstallProgram.h"
#include "uninstaller/UninstallLog.h"
#include "uninstaller/QueloUninstallControl.h"
#include "uninstaller/QueloUninstallCore.h"
#include "common/Path.h"
#include "testsupport/TestSupport.h"
#include "testsupport/standin/StandinClient.h"
#include <gtest/gtest.h>

namespace quelo {
namespace {

TEST(UninstallCore, CopyCommandLine)
{
    // The path is written without its trailing backslash, because Windows argument parsing takes a
    // backslash before a quote as an escape: -path "D:\Apps\Quelo\" would make the closing quote
    // part of the path.
    const std::tuple<bool, std::wstring, std::wstring> cases[] = {
        {false, L"D:\\Apps\\Quelo\\", L"-delete -path \"D:\\Apps\\Quelo\""},
        {false, L"D:\\Apps\\Quelo", L"-delete -path \"D:\\Apps\\Quelo\""},
        {true, L"D:\\Apps\\Quelo\\", L"-silencedelete -path \"D:\\Apps\\Quelo\""},
        {false, L"C:\\Program Files\\Quelo 5\\", L"-delete -path \"C:\\Program Files\\Quelo 5\""},
    };
    for (const auto& [silent, path, line] : cases)
        EXPECT_EQ(QueloUninstallCore::copyCommandLine(silent, path), line) << test::narrow(path);
}

TEST(UninstallCore, SetPathEndsWithABackslash)
{
    QueloUninstallCore core(nullptr);
    core.setPath(L"D:\\Apps\\Quelo");
    EXPECT_EQ(core.path(), L"D:\\Apps\\Quelo\\");
    core.setPath(L"D:\\Apps\\Quelo\\");
    EXPECT_EQ(core.path(), L"D:\\Apps\\Quelo\\");
}

TEST(UninstallCore, OneDataFolderForEveryWrittenFormOfTheInstallFolder)
{
    // The forms differ in letter case, slash direction, doubled separators and leading or trailing
    // backslashes, yet all must give the key of d:\program files\quelo.
    const std::wstring forms[] = {L"D:\\Program Files\\Quelo", L"d:/program files//quelo/",
                                  L"D:\\\\Program Files\\QUELO\\\\", L"\\D:\\Program Files\\Quelo\\"};
    const std::wstring first = installDataFolder(forms[0]);
    EXPECT_EQ(first, appDataFolder() + L"\\vornel\\quelo4.0\\" + installKey(L"d:\\program files\\quelo") + L"\\");
    EXPECT_TRUE(folderExists(first));
    for (const auto& f : forms) EXPECT_EQ(installDataFolder(f), first) << test::narrow(f);
    EXPECT_NE(installDataFolder(L"D:\\Program Files\\Quelo2"), first);
    // The same key as the updater's per-install folder.
    EXPECT_EQ(updateDataFolder(forms[1]), updateFolder() + installKey(forms[0]) + L"\\");
    EXPECT_EQ(uninstallSetupFolder(), appDataFolder() + L"\\vornel\\quelo4.0\\setup\\");
}

TEST(UninstallCore, SecondCheckRequestWhileWaitingIsARetry)
{
    test::TempFolder base(L"core");
    const std::wstring record = base / L"rec.txt";
    ASSERT_TRUE(test::standin::installProduct(base / L"Quelo.exe"));
    test::Process client;
    ASSERT_TRUE(test::startProcess(base / L"Quelo.exe", L"--ignore --record=" + test::quoted(record), client));
    test::EndOnExit end{client};
    ASSERT_TRUE(test::waitFor([&] { return test::standin::readRecord(record).has(L"window"); }));

    test::RecordingObserver observer;
    QueloUninstallCore core(&observer);
    core.setPath(base.path());
    core.startCheck(true);
    ASSERT_TRUE(test::waitFor([&] { return observer.running() == 1; }));
    core.startCheck(true);
    ASSERT_TRUE(test::waitFor([&] { return observer.running() == 2; }));
    client.terminate();
    client.wait(5000);
    // The third request makes the waiting check look again, and now it finds no client.
    core.startCheck(true);
    ASSERT_TRUE(test::waitFor([&] { return observer.passed() == 1; }));
    // With the thread gone a new request starts a new check.
    ASSERT_TRUE(test::waitFor([&] { return !core.checker().alive(); }));
    core.startCheck(true);
    ASSERT_TRUE(test::waitFor([&] { return observer.passed() == 2; }));
}

TEST(UninstallCore, SilentDetachesTheObserverFromBothThreads)
{
    test::TempFolder base(L"core");
    const std::wstring root = base / L"Quelo\\";
    ASSERT_TRUE(test::putFile(root + L"Launcher.xml", std::string("<x/>")));
    test::RecordingObserver observer;
    QueloUninstallCore core(&observer);
    core.setPath(root);
    // The observer was already given to the constructor, so setSilent has to take it away again
    // before the check and the clean start.
    core.setSilent(true);
    core.startCheck(false);
    core.startClean(false);
    // Both calls were made with false, so the result can be read at once. The removed folder
    // proves that the clean really ran, and that the observer is not empty merely because nothing
    // happened.
    EXPECT_FALSE(test::exists(root));
    EXPECT_EQ(observer.passed(), 0);
    EXPECT_TRUE(observer.progress().empty());
    EXPECT_TRUE(observer.finishes().empty());
}

// This process's own log (the program's is another file) from a character offset on.
std::wstring ownLogSince(size_t mark)
{
    const std::wstring all = test::readUtf16File(uninstallLog().filePath());
    return mark <= all.size() ? all.substr(mark) : all;
}

// A window side that only notes, when it is told to close the prompt, whether the copy was
// started already (its start is logged right before it runs).
struct CloseOrderUi : QueloUninstallUi {
    size_t mark = 0;
    int closes = 0;
    bool copyStartedFirst = false;
    void closePromptWindow() override
    {
        ++closes;
        copyStartedFirst = ownLogSince(mark).find(L"para is -delete -path") != std::wstring::npos;
    }
};

TEST(UninstallControl, PassingCheckStartsTheCopyBeforeThePromptCloses)
{
    // Closing the prompt ends the program once the message loop sees it; the copy must be on its
    // way by then. A file in place of the setup folder keeps the copy from being made, so this
    // test program is never started as the copy.
    const std::wstring setup = test::withoutTrailingBackslash(test::setupFolderPath());
    test::removeTree(setup);
    ASSERT_TRUE(test::putFile(setup, std::string("not a folder")));
    auto owned = std::make_unique<CloseOrderUi>();
    CloseOrderUi* ui = owned.get();
    UninstallWriteLog(L"the close order test begins");
    ui->mark = test::readUtf16File(uninstallLog().filePath()).size();
    {
        QueloUninstallControl control(L"Uninstall.exe", std::move(owned));
        control.onCheckPassed();
        EXPECT_EQ(ui->closes, 1);
        EXPECT_TRUE(ui->copyStartedFirst) << test::narrow(ownLogSince(ui->mark));
    }
    ::DeleteFileW(setup.c_str());
}

} // namespace
} // namespace quelo

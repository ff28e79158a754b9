#include "PutFile.h"
#include "RecordingObserver.h"
#include "uninstaller/QueloProcessChecker.h"
#include "testsupport/TestSupport.h"
#include "testsupport/standin/StandinClient.h"
#include <gtest/gtest.h>

namespace quelo {
namespace {

namespace sc = test::standin;

// Starts the product stand-in at `exe` and waits until its window is up.
void startProduct(const std::wstring& exe, const std::wstring& record, test::Process& p)
{
    // ASSERT_TRUE works only in a function that returns void, so the started process comes back
    // through p.
    ASSERT_TRUE(sc::installProduct(exe));
    ASSERT_TRUE(test::startProcess(exe, L"--ignore --record=" + test::quoted(record), p));
    ASSERT_TRUE(test::waitFor([&] { return sc::readRecord(record).has(L"window"); }));
}

TEST(ProcessChecker, OnlyQueloExeFromTheInstallFolderCounts)
{
    test::TempFolder base(L"check");
    const std::wstring root = base / L"root\\";
    const std::wstring other = base / L"other\\";
    // The folder is compared without regard to letter case, but the file name with it: quelo.exe
    // in the right folder does not count, while Quelo.exe counts even when the folder is given in
    // capitals.
    struct Case {
        const char* name;
        std::wstring exe;
        bool running;
    } cases[] = {
        {"the client", root + L"Quelo.exe", true},
        {"Quelo.exe of another folder", other + L"Quelo.exe", false},
        {"another letter case", root + L"quelo.exe", false},
        {"another program", root + L"QueloHelper.exe", false},
    };
    // The install folder in other letter case is the same folder.
    std::wstring upperRoot = root;
    for (auto& ch : upperRoot) ch = static_cast<wchar_t>(towupper(ch));
    for (const auto& c : cases) {
        test::Process p;
        startProduct(c.exe, base / L"rec.txt", p);
        test::EndOnExit end{p};
        EXPECT_EQ(QueloProcessChecker::clientRunning(root), c.running) << c.name;
        EXPECT_EQ(QueloProcessChecker::clientRunning(upperRoot), c.running) << c.name;
        // Windows does not delete the file of a running program, so the process must be gone
        // before DeleteFileW.
        p.terminate();
        p.wait(5000);
        ::DeleteFileW(c.exe.c_str());
    }
}

TEST(ProcessChecker, WaitsForRetryUntilTheClientIsGone)
{
    test::TempFolder base(L"check");
    const std::wstring root = base / L"root\\";
    test::Process client;
    startProduct(root + L"Quelo.exe", base / L"rec.txt", client);
    test::EndOnExit end{client};

    test::RecordingObserver observer;
    QueloProcessChecker checker;
    checker.setObserver(&observer);
    checker.setPath(root);
    ASSERT_TRUE(checker.startWork(true));
    ASSERT_TRUE(test::waitFor([&] { return observer.running() == 1; }));
    // A retry while the client still runs reports it again.
    checker.retry();
    ASSERT_TRUE(test::waitFor([&] { return observer.running() == 2; }));
    ::Sleep(100);
    EXPECT_EQ(observer.running(), 2) << "no new report without a retry";
    EXPECT_EQ(observer.passed(), 0);

    client.terminate();
    client.wait(5000);
    ::Sleep(50);
    EXPECT_EQ(observer.passed(), 0) << "the check looks again only on a retry";
    checker.retry();
    ASSERT_TRUE(test::waitFor([&] { return observer.passed() == 1; }));
    // After passing, the checker's thread ends by itself, without a call to stop.
    EXPECT_TRUE(checker.wait(5000));
    EXPECT_EQ(observer.running(), 2);
}

TEST(ProcessChecker, StopWhileWaitingEndsWithoutPassing)
{
    test::TempFolder base(L"check");
    const std::wstring root = base / L"root\\";
    test::Process client;
    startProduct(root + L"Quelo.exe", base / L"rec.txt", client);
    test::EndOnExit end{client};
    test::RecordingObserver observer;
    QueloProcessChecker checker;
    checker.setObserver(&observer);
    checker.setPath(root);
    ASSERT_TRUE(checker.startWork(true));
    ASSERT_TRUE(test::waitFor([&] { return observer.running() == 1; }));
    // The client still runs here, so only stop can end the wait. The thread is gone when stop
    // returns, which is why alive is tested without polling.
    checker.stop();
    EXPECT_FALSE(checker.alive());
    EXPECT_EQ(observer.passed(), 0);
}

TEST(ProcessChecker, PassesAtOnceWithoutAClientAndDoesNothingWithoutAnObserver)
{
    test::TempFolder base(L"check");
    test::RecordingObserver observer;
    {
        QueloProcessChecker checker;
        checker.setObserver(&observer);
        checker.setPath(base.path());
        ASSERT_TRUE(checker.startWork(false));
        // No polling is needed: startWork(false) has reported by the time it returns.
        EXPECT_EQ(observer.passed(), 1);
        EXPECT_EQ(observer.running(), 0);
    }
    {
        test::Process client;
        startProduct(base / L"Quelo.exe", base / L"rec.txt", client);
        test::EndOnExit end{client};
        QueloProcessChecker checker;
        // No observer is set on this checker. With the client running, startWork(false) would hang
        // the test if it waited for a retry that nobody can ask for.
        checker.setPath(base.path());
        ASSERT_TRUE(checker.startWork(false)); // returns at once: nobody to tell
        EXPECT_EQ(observer.running(), 0);
    }
}

} // namespace
} // namespace quelo

// The check run of the real program, copied into a private install root, up to the point
// where the update core has its parameters.
#include "common/Path.h"
#include "updater/base/NamedEvents.h"
#include "updater/base/tests/LogCapture.h"
#include "testsupport/TestSupport.h"
#include "testsupport/standin/StandinClient.h"
#include <gtest/gtest.h>

using namespace quelo;
using namespace quelo::test;

namespace {

// True when `expected` appear in `lines` in this order (other lines may lie between).
::testing::AssertionResult inOrder(const std::vector<std::wstring>& lines, const std::vector<std::wstring>& expected)
{
    size_t at = 0;
    // Position `at` only moves forward, so each expected line consumes one log line. With lines
    // {a, b, a} and expected {a, a}, the first match leaves `at` at 1, the second is found at
    // index 2; expecting {a, a, a} would then fail. Lines are compared whole, so a trailing "\n"
    // counts.
    for (const auto& e : expected) {
        while (at < lines.size() && lines[at] != e) ++at;
        // An empty log fails here on the first expected line, while an empty expected list
        // succeeds without looking at the log.
        if (at == lines.size())
            return ::testing::AssertionFailure() << "missing or out of order: " << narrow(e) << "\n" << joined(lines);
        ++at;
    }
    return ::testing::AssertionSuccess();
}

class DoUpdateCheckRun : public ::testing::Test {
protected:
    TempFolder root{L"run"};
    // Built from `root`, so it must stay declared after it: members are initialised in declaration
    // order.
    std::wstring program = root / L"quelolauncher.exe";
    LogCapture log;
    void SetUp() override { ASSERT_TRUE(copyFileTo(binPath(L"quelolauncher.exe"), program)); }
    void TearDown() override { removeTree(updateDataFolder(root.path())); }
    // Runs the copied updater. An empty answer file keeps its dialogs closed (a manual check
    // would otherwise wait for a user), and the update host is a refusing loopback port.
    std::vector<std::wstring> run(const std::wstring& args)
    {
        const std::wstring answers = root / L"answers.txt";
        if (!writeFile(answers, "")) return {};
        Process p;
        if (!startProcess(
                program, args, p, L"",
                {L"QUELO_UI_ANSWERS=" + answers, L"QUELO_UPDATE_HOST=127.0.0.1:9", L"QUELO_RULE_HOST=127.0.0.1:9"}))
            return {};
        EndOnExit end{p};
        // EXPECT, not ASSERT: a fatal assertion needs a function returning void. After a failed
        // wait the lines logged so far are still returned for the caller's message.
        EXPECT_EQ(p.wait(30000), 0u);
        return log.lines(p.pid);
    }
};

TEST_F(DoUpdateCheckRun, ClaimsTheInstallationAndHandsTheFoldersToTheCore)
{
    const auto lines = run(L"-check -timer");
    // The root holds no Launcher.xml and no version folder, so loading the configuration and
    // queloversion.dll both fail and the run still goes on: both versions stay empty, printed as
    // "[, ]", and the base path is the root itself.
    EXPECT_TRUE(inOrder(lines, {
                                   L"CUpdateCtrl::DoUpdate, CmdLine=-check -timer, StartProc=1",
                                   L"CUpdateCtrl::DoUpdate, It is not run from self.\n",
                                   L"CUpdateUtils::loadConfig create file fail!",
                                   L"CUpdateCore::CreateStartEvent, m_hStartSingleEvent(m1) :" +
                                       eventName(kStartEventPrefix, root.path()) + L" Create: TRUE.\n",
                                   L"CUpdateCore::CreateInstallEvent, m_hInstMutex(m3) name:" +
                                       eventName(kInstallEventPrefix, root.path()) + L" Result: TRUE.\n",
                                   L"CUpdateCtrl::DoUpdate, M1 and M3 are not exist.\n",
                                   L"queloversion.dll init fail.",
                                   L"CUpdateCore::SetParam, strProductVersion=[, ], strBaseVersionPath=" + root.path(),
                               }));
    EXPECT_TRUE(folderExists(updateDataFolder(root.path())));
}

TEST_F(DoUpdateCheckRun, CurrentVersionOfTheLauncherConfigurationAnswersForTheProduct)
{
    const std::wstring version = root / L"5.0\\";
    // `version` keeps its trailing backslash because the log line below prints the base path with
    // it.
    ASSERT_TRUE(standin::installVersionModule(version, L"FullProductVersion=5.0.0.1\nProductVersionForStat=5.0.0\n"));
    ASSERT_TRUE(writeFile(root / L"Launcher.xml",
                          "<?xml version=\"1.0\" ?>\n<LauncherInfo>\n<VersionInfo No=\"5.0\" "
                          "queloPath=\"5.0\" Enable=\"1\" First=\"0\" Index=\"1\"/>\n</LauncherInfo>"));
    const auto lines = run(L"-check");
    EXPECT_TRUE(
        inOrder(lines, {
                           L"CUpdateCtrl::DoUpdate, M1 and M3 are not exist.\n",
                           L"CUpdateCore::SetParam, strProductVersion=[5.0.0.1, 5.0.0], strBaseVersionPath=" + version,
                       }));
}

TEST_F(DoUpdateCheckRun, SecondUpdaterOfTheInstallationEndsAtOnce)
{
    // A first updater of this root, as a real process holding its claim.
    const std::wstring holder = root / L"singlerun_holder.exe";
    ASSERT_TRUE(copyFileTo(binPath(L"singlerun_holder.exe"), holder));
    Process first;
    ASSERT_TRUE(startProcess(holder, quoted(root.path()) + L" " + quoted(root / L"held.txt"), first));
    EndOnExit ender{first};
    // The check run must not start before the claim is held, or it could create the start event
    // itself and go on.
    ASSERT_TRUE(waitFor([&] { return readFileOrEmpty(root / L"held.txt") == "claimed=1\n"; }, 20000));

    const auto lines = run(L"-check");
    EXPECT_TRUE(inOrder(lines, {
                                   L"CUpdateCtrl::DoUpdate, It is not run from self.\n",
                                   L"CUpdateCore::CreateStartEvent, m_hStartSingleEvent(m1) :" +
                                       eventName(kStartEventPrefix, root.path()) + L" Create: FALSE.\n",
                                   L"CUpdateCtrl::StartUpdate, Another updater is running.\n",
                               }));
    // inOrder skips lines it does not expect, so it cannot prove that a line is absent; that takes
    // this loop. The first text is fixed and compared whole, the second carries versions and a
    // path, so only its beginning is searched for.
    for (const auto& l : lines) {
        EXPECT_NE(l, L"CUpdateCtrl::DoUpdate, M1 and M3 are not exist.\n");
        EXPECT_EQ(l.find(L"CUpdateCore::SetParam"), std::wstring::npos);
    }
    // The root is new for this test, so a folder here would mean that the refused run had created
    // it.
    EXPECT_FALSE(folderExists(updateDataFolder(root.path())));

    // Once it has ended, the next check run goes on.
    first.terminate();
    // Windows closes the handles of an ended process, and a named event disappears with its last
    // handle, so the same root can be claimed again.
    EXPECT_TRUE(inOrder(run(L"-check"), {L"CUpdateCtrl::DoUpdate, M1 and M3 are not exist.\n"}));
}

} // namespace

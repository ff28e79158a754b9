// The named events that keep updaters apart: names, ownership and the hand-over of an
// installation from a check run to its install run.
#include "updater/base/NamedEvents.h"
#include "updater/base/SingleInstance.h"
#include "updater/base/tests/LogCapture.h"
#include "testsupport/TestSupport.h"
#include <gtest/gtest.h>
#include <windows.h>

using namespace quelo;
using quelo::test::EndOnExit;
using quelo::test::LogCapture;
using quelo::test::quoted;
using quelo::test::TempFolder;

namespace {

// One spelling of a folder and the exact key its event names must carry.
struct KeyCase {
    const wchar_t* folder;
    const wchar_t* key;
};

// Traces the key form by example: in "D:\Apps\Quelo\" the colon and the first backslash each
// become an underscore, giving "D__", and the closing backslash becomes the last underscore.
// Without that backslash the key ends in "QUELO", which is a different name.
TEST(EventKeyForm, UpperCasesAndReplacesSeparatorsColonsAndBlanks)
{
    const KeyCase cases[] = {
        {L"D:\\Apps\\Quelo\\", L"D__APPS_QUELO_"},
        {L"d:/apps/quelo/", L"D__APPS_QUELO_"},
        {L"D:\\Apps\\Quelo", L"D__APPS_QUELO"},
        // Doubled separators are not collapsed.
        {L"D:\\\\Apps\\Quelo\\", L"D___APPS_QUELO_"},
        {L"C:\\Program Files\\Quelo 4\\", L"C__PROGRAM_FILES_QUELO_4_"},
        // Only ASCII letters change case.
        {L"C:\\\u00e4pfel\\", L"C__\u00e4PFEL_"},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(eventKeyForm(c.folder), c.key) << test::narrow(c.folder);
    EXPECT_EQ(eventName(kInstallEventPrefix, L"D:\\Apps\\Quelo\\"),
              L"Global\\{4DCE3794-6188-4da3-9BBD-7CB91BA71D0E}D__APPS_QUELO_");
}

// Follows one name through its life: free, owned, set, and free again once the handle is closed.
// Ownership rests on the name existing, so a second creation is refused even within the same
// process.
TEST(NamedEvents, CreateOwnedEventFailsWhileTheNameIsInUseAndWorksAgainAfterwards)
{
    TempFolder dir{L"ev"};
    const std::wstring name = eventName(kStartEventPrefix, dir.path());
    EXPECT_FALSE(namedEventExists(name));
    ScopedHandle first = createOwnedEvent(name);
    ASSERT_TRUE(first.valid());
    EXPECT_TRUE(namedEventExists(name));
    EXPECT_FALSE(createOwnedEvent(name).valid());
    // Manual reset, not signalled at creation.
    EXPECT_EQ(WaitForSingleObject(first.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // The two waits after this both succeed because a manual reset event stays signalled; an
    // automatic one would be used up by the first wait.
    EXPECT_TRUE(setNamedEvent(name));
    EXPECT_EQ(WaitForSingleObject(first.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(first.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
    first.reset();
    // Also shows that the refused creation above kept no handle, since one left open would keep
    // the name alive.
    EXPECT_FALSE(namedEventExists(name));
    EXPECT_FALSE(setNamedEvent(name));
    EXPECT_TRUE(createOwnedEvent(name).valid());
}

// One installation root with the program folders of a check run and of its install run.
class SingleInstanceTest : public ::testing::Test {
protected:
    // Serves both as the installation root and as the check run's program folder. The event names
    // are built from these paths, so temporary folders keep the tests away from a real
    // installation's events.
    TempFolder root{L"root"};
    TempFolder installRunFolder{L"start"};
};

// Both objects name the same M1, so the second is stopped there and ends up holding neither event.
// The log is checked as well, because it alone shows that M3 was not tried.
TEST_F(SingleInstanceTest, SecondUpdaterOfTheSameProgramFolderFailsAtTheStartEvent)
{
    LogCapture log;
    SingleInstance first(root.path()), second(root.path());
    ASSERT_TRUE(first.markSingleRun(root.path()));
    EXPECT_FALSE(second.markSingleRun(root.path()));
    EXPECT_EQ(second.startEvent(), nullptr);
    EXPECT_EQ(second.installEvent(), nullptr);

    const std::wstring m1 = eventName(kStartEventPrefix, root.path());
    const std::wstring m3 = eventName(kInstallEventPrefix, root.path());
    // The message's own "\n" belongs to the expected text: the capture splits lines at CR LF only
    // and compares whole messages.
    EXPECT_TRUE(log.has(L"CUpdateCore::CreateStartEvent, m_hStartSingleEvent(m1) :" + m1 + L" Create: TRUE.\n"));
    EXPECT_TRUE(log.has(L"CUpdateCore::CreateInstallEvent, m_hInstMutex(m3) name:" + m3 + L" Result: TRUE.\n"));
    EXPECT_TRUE(log.has(L"CUpdateCore::CreateStartEvent, m_hStartSingleEvent(m1) :" + m1 + L" Create: FALSE.\n"));
    // The root holds no quelolauncher.exe.
    EXPECT_TRUE(log.has(L"CUpdateCore::markSingleRun the input parameter is invalid, the parameter is " + root.path()));
    // M3 was not even tried by the second.
    EXPECT_FALSE(log.has(L"CUpdateCore::CreateInstallEvent, m_hInstMutex(m3) name:" + m3 + L" Result: FALSE.\n"))
        << test::joined(log.lines());
}

// The program folders differ, so both get an M1 and the clash comes at M3. The failed claim is not
// undone: the second object still holds its M1 afterwards.
TEST_F(SingleInstanceTest, UpdaterOfAnotherProgramFolderFailsAtTheInstallEvent)
{
    SingleInstance checkRun(root.path()), other(installRunFolder.path());
    // Present before the claims so that the invalid-parameter line stays out of the log. The claim
    // itself succeeds without this file, as the test above shows.
    ASSERT_TRUE(test::writeFile(root / L"quelolauncher.exe", "MZ"));
    LogCapture log;
    ASSERT_TRUE(checkRun.markSingleRun(root.path()));
    EXPECT_FALSE(other.markSingleRun(root.path()));
    EXPECT_NE(other.startEvent(), nullptr); // its own M1 was created
    EXPECT_EQ(other.installEvent(), nullptr);
    EXPECT_TRUE(log.has(L"CUpdateCore::CreateInstallEvent, m_hInstMutex(m3) name:" +
                        eventName(kInstallEventPrefix, root.path()) + L" Result: FALSE.\n"));
    EXPECT_FALSE(log.hasPrefix(L"CUpdateCore::markSingleRun the input parameter is invalid"));
}

// Plays the hand-over in its required order: the check run claims, gives up M3, and only then does
// the install run claim. The check run keeps M1 throughout, because that is the event it waits on
// for the start signal.
TEST_F(SingleInstanceTest, InstallRunTakesTheInstallationOnceTheCheckRunClosedItsInstallEvent)
{
    SingleInstance checkRun(root.path()), installRun(installRunFolder.path());
    ASSERT_TRUE(checkRun.markSingleRun(root.path()));
    // Without this step the M3 name would still exist and the install run's claim below would
    // fail.
    checkRun.closeInstallEvent();
    EXPECT_NE(checkRun.startEvent(), nullptr); // M1 stays with the check run
    ASSERT_TRUE(installRun.markSingleRun(root.path()));

    // The install run says it has started by setting the check run's M1.
    EXPECT_EQ(WaitForSingleObject(checkRun.startEvent(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // Works from the folder alone, so the caller needs neither a handle nor an object belonging to
    // the check run.
    EXPECT_TRUE(SingleInstance::signalStart(root.path()));
    EXPECT_EQ(WaitForSingleObject(checkRun.startEvent(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
    // The install run's M1 is named after its own folder, so the signal does not reach it.
    EXPECT_EQ(WaitForSingleObject(installRun.startEvent(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// The first object stays alive to the end, so it is closeEvents, not destruction, that frees the
// names for the next updater.
TEST_F(SingleInstanceTest, ClosedEventsLetTheNextUpdaterStartAndAHeldInstallEventStaysHeld)
{
    SingleInstance first(root.path()), next(root.path());
    ASSERT_TRUE(first.markSingleRun(root.path()));
    // Repeating the call is harmless here, whereas CreateDownloadEvent answers false for an event
    // the object already holds.
    EXPECT_TRUE(first.CreateInstallEvent(root.path())); // already held: true, same handle
    first.closeEvents();
    EXPECT_EQ(first.startEvent(), nullptr);
    EXPECT_EQ(first.installEvent(), nullptr);
    EXPECT_TRUE(next.markSingleRun(root.path()));
}

// M3 is compared by key form, not by the folder it stands for. Case and slash direction make no
// difference, but a missing closing separator does, so updaters must agree on it to exclude each
// other.
TEST_F(SingleInstanceTest, RootSpellingsShareTheInstallEventOnlyWhenTheirKeyFormsAreEqual)
{
    const std::wstring spelled = root.path(); // ...\quelo-root-...\ as created
    std::wstring lowerSlashes = spelled;      // same folder, "/" and lower case
    // Changes ASCII letters only, as the key form does; other letters in the temporary path must
    // stay as they are for the keys to match.
    for (auto& c : lowerSlashes) {
        if (c == L'\\')
            c = L'/';
        else if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    const std::wstring noTrailing = spelled.substr(0, spelled.size() - 1);

    // M3 is created directly, without markSingleRun, so M1 plays no part in the results.
    SingleInstance a(installRunFolder.path());
    ASSERT_TRUE(a.CreateInstallEvent(spelled));
    TempFolder f1{L"f1"}, f2{L"f2"};
    SingleInstance sameKey(f1.path()), otherKey(f2.path());
    EXPECT_FALSE(sameKey.CreateInstallEvent(lowerSlashes));
    EXPECT_TRUE(otherKey.CreateInstallEvent(noTrailing)); // no trailing separator: another name
}

// M2 marks a running download for its program folder. Unlike M1 and M3 it survives closeEvents, so
// others still see the download after the installation has been given up.
TEST_F(SingleInstanceTest, DownloadEventIsHeldOncePerProgramFolderAndSeenByOthers)
{
    SingleInstance core(root.path()), other(root.path()), elsewhere(installRunFolder.path());
    EXPECT_FALSE(other.isDownloadRunning());
    ASSERT_TRUE(core.CreateDownloadEvent());
    const HANDLE held = core.downloadEvent();
    // False means "not created now", not "not held": the object still has its event, as the
    // unchanged handle shows.
    EXPECT_FALSE(core.CreateDownloadEvent()); // a second start in the same process
    EXPECT_EQ(core.downloadEvent(), held);    // keeps its event
    // The question is whether the name exists, so the holder itself also gets true.
    EXPECT_TRUE(core.isDownloadRunning());
    EXPECT_TRUE(other.isDownloadRunning());
    EXPECT_FALSE(elsewhere.isDownloadRunning());
    core.closeEvents(); // does not touch M2
    EXPECT_TRUE(other.isDownloadRunning());
}

TEST(SingleInstanceEnd, EventsVanishWithTheirLastHandle)
{
    TempFolder root{L"gone"};
    {
        // The inner scope ends the object, whose handles are then closed; the system removes a
        // named event with its last handle.
        SingleInstance core(root.path());
        ASSERT_TRUE(core.markSingleRun(root.path()));
        ASSERT_TRUE(core.CreateDownloadEvent());
    }
    EXPECT_FALSE(namedEventExists(eventName(kStartEventPrefix, root.path())));
    EXPECT_FALSE(namedEventExists(eventName(kDownloadEventPrefix, root.path())));
    EXPECT_FALSE(namedEventExists(eventName(kInstallEventPrefix, root.path())));
    // With no event of that name there is nothing to set, and the call reports that instead of
    // creating one.
    EXPECT_FALSE(SingleInstance::signalStart(root.path()));
}

// Two real processes: the second claim of one root fails while the first holds it.
TEST(SingleInstanceProcesses, SecondProcessForTheSameRootFailsMarkSingleRun)
{
    TempFolder root{L"two"};
    const std::wstring holder = root / L"singlerun_holder.exe";
    // The holder takes M1 from the folder it runs in, so where it is copied decides which M1 it
    // claims.
    ASSERT_TRUE(test::copyFileTo(test::binPath(L"singlerun_holder.exe"), holder));
    test::Process first;
    ASSERT_TRUE(test::startProcess(holder, quoted(root.path()) + L" " + quoted(root / L"first.txt"), first));
    EndOnExit ender{first};
    // The status file is written after the claim, so this text proves that both events are held
    // before any rival starts.
    ASSERT_TRUE(test::waitFor([&] { return test::readFileOrEmpty(root / L"first.txt") == "claimed=1\n"; }, 20000));

    // Another program folder, same installation: M1 is its own, M3 is taken.
    TempFolder elsewhere{L"two-other"};
    const std::wstring otherHolder = elsewhere / L"singlerun_holder.exe";
    ASSERT_TRUE(test::copyFileTo(test::binPath(L"singlerun_holder.exe"), otherHolder));
    // Same program file, same folder: this one is refused at M1. The copy run from the other
    // folder gets past M1 and is refused at M3; both exit with 1.
    EXPECT_EQ(test::runProcess(holder, quoted(root.path()) + L" " + quoted(root / L"second.txt")), 1u);
    EXPECT_EQ(test::readFileOrEmpty(root / L"second.txt"), "claimed=0\n");
    EXPECT_EQ(test::runProcess(otherHolder, quoted(root.path()) + L" " + quoted(elsewhere / L"third.txt")), 1u);
    EXPECT_EQ(test::readFileOrEmpty(elsewhere / L"third.txt"), "claimed=0\n");

    // Once the first has ended, the installation is free again.
    first.terminate();
    // A process may end some time after it is told to, and its events last until its handles are
    // closed, so the new claim has to wait.
    first.wait(10000);
    SingleInstance after(root.path());
    EXPECT_TRUE(after.markSingleRun(root.path()));
}

} // namespace

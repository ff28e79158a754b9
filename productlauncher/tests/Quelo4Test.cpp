// The real Quelo4.exe, installed as "Quelo.exe" in a temporary install root with the stand-in
// client, run as a process of its own.
#include "common/Path.h"
#include "testsupport/TestSupport.h"
#include "testsupport/standin/StandinClient.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <thread>
#include <vector>

using namespace quelo;
namespace standin = quelo::test::standin;

namespace {

// Builds a download state with the given Silence and flag; kComplete(0) gives Silence="0" with
// flag "ok". The pointer refers to one static string, so the next call overwrites the text: use a
// result before asking for another.
const char* kComplete(int silence, const char* flag = "ok")
{
    static std::string text;
    text = "<?xml version=\"1.0\" ?>\n<version ver=\"5.2\" optional=\"1\" RID=\"7\" SID=\"8\" Silence=\"" +
           std::to_string(silence) +
           "\" Path=\"5.2\" sourceVer=\"05010000\" targetVer=\"05020000\" UID=\"0\" PatchMode=\"1\">\n"
           "\t<pack name=\"p.cab\" ver=\"1\" PackMD5=\"0\" FileMD5=\"0\" url=\"/p.cab\" type=\"0\"/>\n<state flag=\"" +
           flag + "\"/>\n</version>";
    return text.c_str();
}

class Quelo4 : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The copy must be named "Quelo.exe", since the launcher looks for other running products
        // under that name in its root.
        ASSERT_TRUE(test::copyFileTo(test::binPath(L"Quelo4.exe"), root / L"Quelo.exe"));
        ASSERT_TRUE(standin::installRecorder(root.path(), L"quelolauncher.exe"));
    }
    // The download state lies in the application-data folder, not in the root, so removing the
    // temporary root would leave it behind.
    void TearDown() override { test::removeTree(updateDataFolder(root.path())); }

    // Two versions, 5.0 (Index 1) and 5.1 (Index 2, current), each with the main-frame module.
    void twoVersions(const std::wstring& currentControl = L"")
    {
        // Only 5.1 receives the control text; an exit code set there shows that 5.1 was the
        // version started.
        ASSERT_TRUE(standin::installMainFrame(root / L"5.0\\"));
        ASSERT_TRUE(standin::installMainFrame(root / L"5.1\\", currentControl));
        config("<VersionInfo No=\"5.0\" queloPath=\"5.0\" Enable=\"1\" First=\"0\" Index=\"1\"/>\n"
               "<VersionInfo No=\"5.1\" queloPath=\"5.1\" Enable=\"1\" First=\"0\" Index=\"2\"/>\n");
    }
    // Replaces the whole file, so a test can call it again to switch versions between two starts.
    void config(const std::string& entries)
    {
        ASSERT_TRUE(test::writeFile(root / L"Launcher.xml",
                                    "<?xml version=\"1.0\" ?>\n<LauncherInfo>\n" + entries + "</LauncherInfo>"));
    }
    void downloadState(const char* text)
    {
        const std::wstring folder = updateDataFolder(root.path()) + L"updatefiles\\";
        ASSERT_TRUE(createFolderTree(folder));
        ASSERT_TRUE(test::writeFile(folder + L"dlstate.xml", text));
    }
    // Returns the exit code of the launcher, which is the product's own result when the product
    // was started.
    DWORD run(const std::wstring& args) { return test::runProcess(root / L"Quelo.exe", args); }

    // The record lies with the module that wrote it, so the folder tells which version ran.
    // Callers pass the folder with its trailing backslash, or an empty name for the root.
    standin::Record product(const std::wstring& folder)
    {
        return standin::readRecord(standin::recordPath(root / folder, L"quelomainframe.dll"));
    }
    bool productRan(const std::wstring& folder)
    {
        return GetFileAttributesW(standin::recordPath(root / folder, L"quelomainframe.dll").c_str()) !=
               INVALID_FILE_ATTRIBUTES;
    }
    // The updater's starts, once the expected number has ended (the shell starts it on its
    // own, so it may still run when the launcher has ended).
    std::vector<standin::Record> updaterStarts(size_t expected)
    {
        const std::wstring rec = standin::recordPath(root.path(), L"quelolauncher.exe");
        // That something does not start cannot be waited for, so a late start gets half a second
        // to show up before the records are read.
        if (expected == 0) {
            Sleep(500);
        } else {
            // The last record must hold "end" as well, or a recorder that is still writing would
            // be read half done. The result of the wait is not checked here; after a timeout the
            // caller's comparison of the count fails.
            test::waitFor([&] {
                auto r = standin::readRecords(rec);
                return r.size() >= expected && r.back().has(L"end");
            });
        }
        return standin::readRecords(rec);
    }

    test::TempFolder root{L"q4"};
};

TEST_F(Quelo4, StartsTheCurrentVersionInsideItsProcess)
{
    twoVersions(L"exit=42\n");
    EXPECT_EQ(run(L"-l \"two words\" -iconic"), 42u);
    const auto r = product(L"5.1\\");
    EXPECT_EQ(r.args(), (std::vector<std::wstring>{root / L"Quelo.exe", L"-l", L"two words", L"-iconic"}));
    EXPECT_EQ(r.get(L"APPLICATION_ROOT_PATH"), root / L"5.1\\");
    // The current folder and the DLL folder may be reported without the final backslash, so both
    // are brought to one form before comparing.
    EXPECT_EQ(withTrailingBackslash(r.get(L"currentFolder")), root / L"5.1\\");
    EXPECT_EQ(withTrailingBackslash(r.get(L"dllDirectory")), root / L"5.1\\");
    EXPECT_EQ(r.get(L"module"), root / L"5.1\\quelomainframe.dll");
    // The process is the launcher's own program, which shows that the module was loaded into it
    // and not started separately.
    EXPECT_EQ(r.get(L"process"), root / L"Quelo.exe");
    EXPECT_FALSE(productRan(L"5.0\\"));
    EXPECT_TRUE(updaterStarts(0).empty());
}

// By index alone 5.2 would win with 3 against 2; its Enable of 0 takes it out before the indexes
// are compared, so the exit code is 51 and not 52.
TEST_F(Quelo4, SkipsADisabledEntryWithTheLargestIndex)
{
    ASSERT_TRUE(standin::installMainFrame(root / L"5.1\\", L"exit=51\n"));
    ASSERT_TRUE(standin::installMainFrame(root / L"5.2\\", L"exit=52\n"));
    config("<VersionInfo No=\"5.2\" queloPath=\"5.2\" Enable=\"0\" First=\"0\" Index=\"3\"/>\n"
           "<VersionInfo No=\"5.1\" queloPath=\"5.1\" Enable=\"1\" First=\"0\" Index=\"2\"/>\n");
    EXPECT_EQ(run(L""), 51u);
    EXPECT_FALSE(productRan(L"5.2\\"));
    EXPECT_EQ(product(L"5.1\\").get(L"APPLICATION_ROOT_PATH"), root / L"5.1\\");
}

// With no configuration to read, chooseVersionFolder returns the root itself, so a module placed
// directly there is the one loaded.
TEST_F(Quelo4, WithoutLauncherXmlStartsFromTheRoot)
{
    ASSERT_TRUE(standin::installMainFrame(root.path(), L"exit=5\n"));
    EXPECT_EQ(run(L""), 5u);
    const auto r = product(L"");
    EXPECT_EQ(r.get(L"APPLICATION_ROOT_PATH"), root.path());
    EXPECT_EQ(r.args(), std::vector<std::wstring>{root / L"Quelo.exe"});
}

// One download state that must lead to a hand-over; name becomes the suffix of the test's name.
struct HandOverCase {
    const char* name;
    int silence;
    const char* flag;
};

class Quelo4SilentInstall : public Quelo4, public ::testing::WithParamInterface<HandOverCase> {};

TEST_P(Quelo4SilentInstall, HandsOverToTheUpdaterInsteadOfStartingTheProduct)
{
    twoVersions();
    downloadState(kComplete(GetParam().silence, GetParam().flag));
    EXPECT_EQ(run(L"-l"), 1u);
    // Exit code 1 says only that the shell accepted the start. The record shows which program ran
    // and with which arguments; the user's "-l" is not among them.
    const auto starts = updaterStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].get(L"arguments"), L"-quelo");
    EXPECT_EQ(starts[0].get(L"arg0"), root / L"quelolauncher.exe");
    EXPECT_FALSE(productRan(L"5.1\\"));
}

INSTANTIATE_TEST_SUITE_P(Cases, Quelo4SilentInstall,
                         ::testing::Values(HandOverCase{"SilenceOne", 1, "ok"}, HandOverCase{"SilenceTwo", 2, "ok"},
                                           HandOverCase{"FlagInCapitals", 2, "OK"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The flag alone is not enough: Silence 0 marks a download that the launcher leaves alone,
// although its state is "ok".
TEST_F(Quelo4, ACompleteDownloadWithSilenceZeroStartsTheProduct)
{
    twoVersions(L"exit=3\n");
    downloadState(kComplete(0));
    EXPECT_EQ(run(L""), 3u);
    EXPECT_TRUE(productRan(L"5.1\\"));
    EXPECT_TRUE(updaterStarts(0).empty());
}

TEST_F(Quelo4, AnIncompleteOrUnreadableDownloadStateStartsTheProduct)
{
    twoVersions(L"exit=4\n");
    // Three ways to fail: an empty flag, a version element that is never closed, and a version
    // without a state child. The first text points into kComplete's static string, so the list can
    // hold just one such call.
    for (const char* text :
         {kComplete(1, ""), "<version Silence=\"1\"><state flag=\"ok\"/>", "<version Silence=\"1\"/>"}) {
        downloadState(text);
        EXPECT_EQ(run(L""), 4u) << text;
    }
    EXPECT_TRUE(updaterStarts(0).empty());
}

// The launcher compares the argument without regard to case but does not remove or change it, so
// the product sees "-SKIPUPDATE" as typed.
TEST_F(Quelo4, SkipUpdateInCapitalsPreventsTheHandOverAndIsPassedOn)
{
    twoVersions(L"exit=9\n");
    downloadState(kComplete(1));
    EXPECT_EQ(run(L"-l -SKIPUPDATE -iconic"), 9u);
    EXPECT_EQ(product(L"5.1\\").args(),
              (std::vector<std::wstring>{root / L"Quelo.exe", L"-l", L"-SKIPUPDATE", L"-iconic"}));
    EXPECT_TRUE(updaterStarts(0).empty());
}

// One letter more makes it a different argument, so the waiting download is handed over and the
// exit code is 1.
TEST_F(Quelo4, SkipUpdateMustBeTheWholeArgument)
{
    twoVersions();
    downloadState(kComplete(1));
    EXPECT_EQ(run(L"-skipupdates"), 1u);
    EXPECT_EQ(updaterStarts(1).size(), 1u);
}

TEST_F(Quelo4, AnotherProductProcessOfTheRootDefersTheHandOver)
{
    twoVersions();
    // The first launcher of the root keeps the product running (its window ignores the quit
    // message) until the test ends it.
    test::Process first;
    ASSERT_TRUE(test::startProcess(root / L"Quelo.exe", L"-skipupdate --standin-window=ignore", first));
    // The second start must find the first process alive with its product loaded; the recorded
    // window is the sign that it got that far.
    ASSERT_TRUE(test::waitFor([&] { return product(L"5.1\\").has(L"window"); }, 20000));

    downloadState(kComplete(2));
    test::Process second;
    // Both processes load the same module, so the exit code is given on the command line and
    // applies to the second one alone.
    ASSERT_TRUE(test::startProcess(root / L"Quelo.exe", L"--standin-exit=6", second));
    EXPECT_EQ(second.wait(30000), 6u);
    // The pid shows that this record comes from the second process, not from the first, which ran
    // the same module before it.
    EXPECT_EQ(product(L"5.1\\").get(L"pid"), std::to_wstring(second.pid));
    EXPECT_TRUE(updaterStarts(0).empty());
    first.terminate();

    // With the first one gone, the next start hands over.
    EXPECT_EQ(run(L""), 1u);
    EXPECT_EQ(updaterStarts(1).size(), 1u);
}

// Without the updater's program the shell start fails, startUpdater returns false and runLauncher
// goes on to the version folder, hence 8 and not 1.
TEST_F(Quelo4, AFailedHandOverStartsTheProductAfterAll)
{
    twoVersions(L"exit=8\n");
    downloadState(kComplete(1));
    ASSERT_TRUE(DeleteFileW((root / L"quelolauncher.exe").c_str()));
    EXPECT_EQ(run(L""), 8u);
    EXPECT_TRUE(productRan(L"5.1\\"));
}

TEST_F(Quelo4, AMissingModuleStartsTheRepair)
{
    // The folder has to exist, or the entry would be skipped and the root chosen; here 5.1 is
    // chosen and only its module is missing.
    ASSERT_TRUE(createFolderTree(root / L"5.1"));
    config("<VersionInfo No=\"5.1\" queloPath=\"5.1\" Enable=\"1\" First=\"0\" Index=\"2\"/>\n");
    EXPECT_EQ(run(L"-l"), 17u);
    const auto starts = updaterStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].get(L"arguments"), L"-forcevantalk -integrated");
    EXPECT_EQ(starts[0].get(L"arg0"), root / L"quelolauncher.exe");
}

// An entry that climbs out of the root is no version: the module beside the root is never
// loaded, and the launcher goes on as without a usable entry.
TEST_F(Quelo4, AVersionFolderOutsideTheRootIsNeverLoaded)
{
    test::TempFolder outside{L"q4out"};
    ASSERT_TRUE(standin::installMainFrame(outside.path(), L"exit=66\n"));
    // Takes the last folder name from the path: for "C:\t\abc\" the final backslash goes first,
    // then everything up to the last one, which leaves "abc". The entry then reads "..\abc" and
    // leads to the folder beside the root.
    std::wstring name = outside.path().substr(0, outside.path().size() - 1);
    name = name.substr(name.find_last_of(L'\\') + 1);
    config("<VersionInfo No=\"x\" queloPath=\"..\\" + test::narrow(name) +
           "\" Enable=\"1\" First=\"0\" Index=\"9\"/>\n");
    // The root holds no module, so falling back to it ends with 17; loading the outside module
    // would give 66. The argument keeps the repair from being started.
    EXPECT_EQ(run(L"-skipupdate"), 17u);
    EXPECT_FALSE(GetFileAttributesW(standin::recordPath(outside.path(), L"quelomainframe.dll").c_str()) !=
                 INVALID_FILE_ATTRIBUTES);
}

// Same exit code as with a repair, but -skipupdate returns before startUpdater is reached, so only
// the empty record tells the two apart.
TEST_F(Quelo4, AMissingModuleWithSkipUpdateStartsNothing)
{
    ASSERT_TRUE(createFolderTree(root / L"5.1"));
    config("<VersionInfo No=\"5.1\" queloPath=\"5.1\" Enable=\"1\" First=\"0\" Index=\"2\"/>\n");
    EXPECT_EQ(run(L"-l -skipupdate"), 17u);
    EXPECT_TRUE(updaterStarts(0).empty());
}

// No configuration leads to the root, no module there leads to the repair, and the deleted updater
// makes that fail: 33 instead of 17.
TEST_F(Quelo4, AMissingModuleAndNoUpdaterEndsWith33)
{
    ASSERT_TRUE(DeleteFileW((root / L"quelolauncher.exe").c_str()));
    EXPECT_EQ(run(L""), 33u);
}

// Two causes share the code 18. The empty module of 5.1 has no "quelomain" to find; the 5.0 module
// refuses to load. The second configuration switches from one to the other.
TEST_F(Quelo4, AModuleWithoutTheEntryOrThatFailsToLoadEndsWith18)
{
    ASSERT_TRUE(standin::installEmptyModule(root / L"5.1\\quelomainframe.dll"));
    ASSERT_TRUE(standin::installMainFrame(root / L"5.0\\", L"fail=load\n"));
    config("<VersionInfo No=\"5.1\" queloPath=\"5.1\" Enable=\"1\" First=\"0\" Index=\"2\"/>\n");
    EXPECT_EQ(run(L""), 18u);
    config("<VersionInfo No=\"5.0\" queloPath=\"5.0\" Enable=\"1\" First=\"0\" Index=\"2\"/>\n");
    EXPECT_EQ(run(L""), 18u);
    EXPECT_FALSE(productRan(L"5.0\\"));
    EXPECT_TRUE(updaterStarts(0).empty());
}

// While the updater rewrites "Launcher.xml" again and again, every start finds a current
// version: a reader never meets a missing, cut or locked file that would send it to the root
// and into a repair.
TEST_F(Quelo4, StartsDuringRewritesOfTheConfigurationNeverFallBackToARepair)
{
    // Version 5.0 is the older entry in one of the two configurations and should never be chosen;
    // its own code 50 would give a wrong choice away.
    ASSERT_TRUE(standin::installMainFrame(root / L"5.0\\", L"exit=50\n"));
    ASSERT_TRUE(standin::installMainFrame(root / L"5.1\\", L"exit=51\n"));
    ASSERT_TRUE(standin::installMainFrame(root / L"5.2\\", L"exit=52\n"));
    const std::wstring flag = root / L"rewriting";
    test::Process writer;
    ASSERT_TRUE(test::startProcess(test::binPath(L"launcherxml_flipper.exe"),
                                   test::quoted(root.path()) + L" " + test::quoted(flag), writer));
    // The writer loops until it is ended, and a failing ASSERT leaves the test early, so its end
    // is tied to this scope.
    test::EndOnExit endWriter{writer};
    // Before the first save there is no "Launcher.xml", and a start would rightly end with 17.
    ASSERT_TRUE(test::waitFor([&] { return test::exists(flag); }));

    // Four lanes of starts side by side, a thousand in all.
    constexpr int kLanes = 4, kStartsPerLane = 250;
    // The outer vector has its full size before the threads begin and each lane appends to its own
    // element, so no lock is needed.
    std::vector<std::vector<DWORD>> codes(kLanes);
    std::vector<std::thread> lanes;
    for (int lane = 0; lane < kLanes; ++lane) {
        // The lane number is captured by value, because the loop changes the variable while
        // earlier threads still run.
        lanes.emplace_back([&, lane] {
            for (int i = 0; i < kStartsPerLane; ++i) codes[lane].push_back(run(L"-skipupdate"));
        });
    }
    for (auto& t : lanes) t.join();
    writer.terminate();
    int fromFirst = 0, fromSecond = 0;
    for (const auto& lane : codes) {
        for (DWORD code : lane) {
            // A start that found no usable configuration would go to the root and end with 17;
            // -skipupdate keeps it from also starting a repair.
            ASSERT_TRUE(code == 51 || code == 52) << "a start ended with " << code;
            (code == 51 ? fromFirst : fromSecond)++;
        }
    }
    EXPECT_EQ(fromFirst + fromSecond, kLanes * kStartsPerLane);
    // Both configurations were met, so the starts really overlapped the rewrites.
    EXPECT_GT(fromFirst, 0);
    EXPECT_GT(fromSecond, 0);
    EXPECT_TRUE(updaterStarts(0).empty());
}

// Needs no install root, since the program file is examined and not run; an empty text means that
// the check had nothing to report.
TEST(Quelo4Program, IsAGuiProgramWithIconVersionAndManifest)
{
    EXPECT_EQ(test::checkGuiProgramImage(test::binPath(L"Quelo4.exe"), 128), "");
}

} // namespace

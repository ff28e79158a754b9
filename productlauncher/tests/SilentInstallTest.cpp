// The launcher's reading of the download state and its look for a running product.
#include "productlauncher/SilentInstall.h"
#include "common/Path.h"
#include "testsupport/TestSupport.h"
#include "testsupport/standin/StandinClient.h"
#include <gtest/gtest.h>

using namespace quelo;

namespace {

// One text of the state file and the verdict expected for it. A null `text` and an empty one are
// different cases: null leaves the file uncreated, while "" creates a file of zero bytes. `name`
// becomes the suffix of the gtest name, so it must be unique and made of letters, digits or
// underscores.
struct StateCase {
    const char* name;
    const char* text; // nullptr: no file
    bool complete;
};

class DownloadState : public ::testing::TestWithParam<StateCase> {};

TEST_P(DownloadState, CompleteOnlyWithSilenceOneOrTwoAndFlagOk)
{
    test::TempFolder dir(L"ds");
    const std::wstring file = dir / L"dlstate.xml";
    if (GetParam().text) {
        ASSERT_TRUE(test::writeFile(file, GetParam().text));
    }
    EXPECT_EQ(launcher::silentDownloadComplete(file), GetParam().complete);
}

// PACK and ROOT join with their neighbours as adjacent string literals, so the argument of ROOT
// must itself be a literal. ROOT leaves the version element open, and a case has to close it;
// NotWellFormed leaves the closing tag out on purpose.
#define PACK "\t<pack name=\"a.cab\" ver=\"1\" PackMD5=\"x\" FileMD5=\"y\" url=\"/a.cab\" type=\"0\"/>\n"
#define ROOT(s)                                                                                                        \
    "<?xml version=\"1.0\" ?>\n<version ver=\"5.1\" optional=\"1\" RID=\"1\" SID=\"2\" Silence=\"" s                   \
    "\" Path=\"5.1\" sourceVer=\"0\" targetVer=\"1\" UID=\"0\" PatchMode=\"1\">\n"

// Most refused cases spoil one condition and keep the others good: SilenceThree has the flag "ok",
// and OtherFlag has Silence 1 but "okay", which a prefix comparison would accept.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadState,
    ::testing::Values(StateCase{"SilenceOne", ROOT("1") PACK "<state flag=\"ok\"/>\n</version>", true},
                      StateCase{"SilenceTwo", ROOT("2") PACK "<state flag=\"ok\"/>\n</version>", true},
                      StateCase{"FlagInCapitals", ROOT("1") "<state flag=\"OK\"/>\n</version>", true},
                      StateCase{"SilenceZero", ROOT("0") PACK "<state flag=\"ok\"/>\n</version>", false},
                      StateCase{"SilenceThree", ROOT("3") "<state flag=\"ok\"/>\n</version>", false},
                      StateCase{"NoStateElement", ROOT("1") PACK "</version>", false},
                      StateCase{"ResetForm",
                                "<?xml version=\"1.0\"?>\n<version>\n" PACK "<state flag=\"\"/>\n</version>", false},
                      StateCase{"OtherFlag", ROOT("1") "<state flag=\"okay\"/>\n</version>", false},
                      StateCase{"NoSilenceAttribute", "<version><state flag=\"ok\"/></version>", false},
                      StateCase{"NotWellFormed", ROOT("1") "<state flag=\"ok\"/>\n", false},
                      StateCase{"OtherRoot", "<download Silence=\"1\"><state flag=\"ok\"/></download>", false},
                      StateCase{"Empty", "", false}, StateCase{"Missing", nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DownloadStatePath, IsTheUpdatersDataFolderOfTheRoot)
{
    const std::wstring root = L"C:\\Apps\\Quelo\\";
    EXPECT_EQ(launcher::downloadStatePath(root), updateDataFolder(root) + L"\\updatefiles\\dlstate.xml");
    // The folder must exist on disk by now, not merely be named in a path.
    EXPECT_TRUE(folderExists(updateFolder()));
}

// Builds up from no process, through two near misses, to a real match, and then back to none, all
// against the same root.
TEST(ProductProcess, OnlyAQueloExeFromTheSameRootCounts)
{
    test::TempFolder root(L"pp");
    test::TempFolder other(L"pq");
    EXPECT_FALSE(launcher::otherProductProcessRunning(root.path()));

    // Another program name in the root, and Quelo.exe from another folder, do not count.
    ASSERT_TRUE(test::standin::installProduct(root / L"QueloX.exe"));
    ASSERT_TRUE(test::standin::installProduct(other / L"Quelo.exe"));
    test::Process wrongName, wrongFolder;
    ASSERT_TRUE(test::startProcess(root / L"QueloX.exe", L"--ignore", wrongName));
    ASSERT_TRUE(test::startProcess(other / L"Quelo.exe", L"--ignore", wrongFolder));
    ASSERT_TRUE(test::waitFor([&] {
        return test::standin::readRecord(test::standin::recordPath(other.path(), L"Quelo.exe")).has(L"window");
    }));
    EXPECT_FALSE(launcher::otherProductProcessRunning(root.path()));

    ASSERT_TRUE(test::standin::installProduct(root / L"Quelo.exe"));
    test::Process product;
    ASSERT_TRUE(test::startProcess(root / L"Quelo.exe", L"--ignore", product));
    // The same wait for the matching program keeps the true below from depending on start-up
    // speed.
    ASSERT_TRUE(test::waitFor([&] {
        return test::standin::readRecord(test::standin::recordPath(root.path(), L"Quelo.exe")).has(L"window");
    }));
    EXPECT_TRUE(launcher::otherProductProcessRunning(root.path()));
    // The root's letters in another case name the same program file.
    std::wstring upper = root.path();
    for (auto& c : upper) c = static_cast<wchar_t>(towupper(c));
    EXPECT_TRUE(launcher::otherProductProcessRunning(upper));

    // terminate() waits for each process to end, so the last check does not see a dying product
    // and the temporary folders can be removed with their programs no longer running.
    product.terminate();
    wrongName.terminate();
    wrongFolder.terminate();
    EXPECT_FALSE(launcher::otherProductProcessRunning(root.path()));
}

} // namespace

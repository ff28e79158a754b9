// Packages whose member or block paths try to leave the staging and new version folders:
// nothing is written outside them, and the install fails with its status code.
#include "common/Md5.h"
#include "common/Path.h"
#include "common/TextConvert.h"
#include "updater/install/CInstaller.h"
#include "updater/install/tests/InstallFixture.h"
#include <gtest/gtest.h>

namespace quelo::test {
namespace {

class HostileInstall : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Deep enough that every ".." form still lands inside the test's own folder, where it
        // can be seen.
        top = temp.path();
        root = top + L"a\\b\\c\\Quelo\\";
        base = root + L"5.0.0.1\\";
        newFolder = root + L"5.1.0.2\\";
        downloads = top + L"a\\b\\c\\data\\updatefiles\\";
        staging = downloads + L"\\preInstall\\";
        ASSERT_TRUE(createFolderTree(base));
        ASSERT_TRUE(createFolderTree(downloads));
        ASSERT_TRUE(writeFile(base + L"app.dll", std::string(2000, 'b') + "v1"));
        params = installParamsFor(observer, downloads + L"dlstate.xml", base, newFolder);
    }

    // Installs the single package `name` and returns the files that appeared anywhere under
    // the test's folder outside the staging and new version folders (and the package itself).
    std::vector<std::wstring> installAndListEscapes(const std::wstring& name, int patchMode)
    {
        StateFile state;
        state.patchMode = patchMode;
        state.packs.push_back(packFor(downloads + name, name));
        writeFile(params.stateFile, WideToUtf8(state.text()));
        const auto before = filesUnder(top);
        RecordingObserver seen;
        params.observer = &seen;
        CInstaller installer;
        installer.Init(params);
        installer.Execute();
        events = seen.events();
        errorText = installer.GetErrorText();
        const std::wstring newRel = newFolder.substr(top.size());
        std::vector<std::wstring> escapes;
        for (const auto& f : filesUnder(top)) {
            if (std::find(before.begin(), before.end(), f) != before.end()) continue;
            // filesUnder walks with single separators; the staging folder's doubled one is not.
            if (f.rfind(L"a\\b\\c\\data\\updatefiles\\preInstall\\", 0) == 0) continue;
            if (f.rfind(newRel, 0) == 0) continue;
            escapes.push_back(f);
        }
        return escapes;
    }

    TempFolder temp{L"hostile"};
    std::wstring top, root, base, newFolder, downloads, staging;
    InstallParams params;
    RecordingObserver observer;
    std::vector<std::string> events;
    std::wstring errorText;
};

TEST_F(HostileInstall, CabinetMembersThatEscapeAreRefusedWith304)
{
    const std::wstring absolute = temp.path() + L"evil.txt";
    // Leading dots and backslashes are dropped, so those forms land inside the staging folder
    // and the install goes on (to fail its verification: these cabinets carry no list).
    for (const std::string form : {"..\\..\\evil.txt", "..\\..\\..\\..\\..\\..\\evil.txt", "\\..\\evil.txt"}) {
        SCOPED_TRACE(form);
        ASSERT_TRUE(writeFile(downloads + L"evil.cab",
                              renameCabMember(cabinetBytes("hostile", true), "abcdefgh\\evil.txt", form)));
        const auto escapes = installAndListEscapes(L"evil.cab", 2);
        EXPECT_TRUE(escapes.empty()) << narrow(escapes.front());
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "error 308");
        EXPECT_FALSE(exists(newFolder));
    }
    const std::vector<std::string> forms = {
        "abc\\..\\..\\..\\evil.txt",
        "abc/../../../evil.txt",
        "C:\\evil.txt",
        "C:evil.txt",
        WideToUtf8(absolute),
        "first.txt:evil",
        "evil.txt::$DATA",
        "\\\\?\\C:\\evil.txt",
        "\\\\.\\C:\\evil.txt",
        "CON",
        "abc\\NUL.txt",
    };
    for (bool mszip : {false, true}) {
        for (const auto& form : forms) {
            SCOPED_TRACE(form + (mszip ? " (mszip)" : " (stored)"));
            const std::string cab = renameCabMember(cabinetBytes("hostile", mszip), "abcdefgh\\evil.txt", form);
            ASSERT_FALSE(cab.empty());
            ASSERT_TRUE(writeFile(downloads + L"evil.cab", cab));
            const auto escapes = installAndListEscapes(L"evil.cab", 2);
            EXPECT_TRUE(escapes.empty()) << narrow(escapes.front());
            EXPECT_EQ(joinedEvents(events), "error 304");
            EXPECT_FALSE(exists(L"C:\\evil.txt"));
            EXPECT_FALSE(exists(absolute));
            EXPECT_FALSE(exists(newFolder));
        }
    }
}

TEST_F(HostileInstall, DiffPackageBlocksThatEscapeFailWith310)
{
    const std::wstring next = top + L"next\\";
    ASSERT_TRUE(createFolderTree(next + L"qq"));
    ASSERT_TRUE(writeFile(next + L"app.dll", std::string(2000, 'b') + "v2"));
    ASSERT_TRUE(writeFile(next + L"q_evil.txt", "escaped file"));
    ASSERT_TRUE(writeFile(next + L"qq\\e.txt", "escaped folder"));
    ASSERT_EQ(makeDiffPackage(base, next, top + L"good.pkt"), L"");
    removeTree(next);
    std::vector<uint8_t> good;
    ASSERT_TRUE(readFile(top + L"good.pkt", good));
    ::DeleteFileW((top + L"good.pkt").c_str());

    const struct {
        const wchar_t* from;
        const wchar_t* to;
    } forms[] = {
        {L"q_evil.txt", L"..\\evil.tx"},
        {L"q_evil.txt", L"..\\..\\e.tx"},
        {L"q_evil.txt", L"C:\\evil.tx"},
        {L"q_evil.txt", L"\\q_evil.tx"},
        {L"q_evil.txt", L"\\\\evil.txt"},
        {L"q_evil.txt", L"a:evil.txt"},
        {L"q_evil.txt", L"x.txt:evil"},
        {L"qq", L".."},
        {L"qq", L"C:"},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(narrow(f.to));
        std::vector<uint8_t> bytes = good;
        ASSERT_TRUE(rewritePackagePath(bytes, f.from, f.to));
        ASSERT_TRUE(writeFile(downloads + L"patch.pkt", bytes));
        const auto escapes = installAndListEscapes(L"patch.pkt", 1);
        EXPECT_TRUE(escapes.empty()) << narrow(escapes.front());
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "error 310");
        // Refused for its path, not for a broken seal.
        EXPECT_EQ(errorText.find(L"nResultCode=12"), std::wstring::npos) << narrow(errorText);
        for (const wchar_t* outside : {L"C:\\evil.tx", L"C:\\q_evil.tx", L"C:\\e.txt"}) EXPECT_FALSE(exists(outside));
        EXPECT_FALSE(exists(newFolder));
        EXPECT_EQ(readFileOrEmpty(base + L"app.dll"), std::string(2000, 'b') + "v1");
        removeTree(staging);
    }
}

TEST_F(HostileInstall, PackNamesThatLeaveTheDownloadFolderAreNeverTouched)
{
    // A state file naming a package outside the download folder, with that file's own MD5.
    const std::wstring outside = top + L"a\\b\\c\\data\\precious.bin";
    ASSERT_TRUE(writeFile(outside, "not a package"));
    StateFile state;
    PackInfo p = packFor(outside, L"..\\precious.bin");
    p.packMD5 = "00000000000000000000000000000000";
    state.packs.push_back(p);
    ASSERT_TRUE(writeFile(params.stateFile, WideToUtf8(state.text())));
    CInstaller installer;
    installer.Init(params);
    installer.Execute();
    EXPECT_EQ(joinedEvents(observer.events()), "error 307");
    EXPECT_EQ(readFileOrEmpty(outside), "not a package");
}

} // namespace
} // namespace quelo::test

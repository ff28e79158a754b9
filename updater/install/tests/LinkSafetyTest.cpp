// Folders the installer empties or deletes may hold links (junctions, symbolic links) to
// folders elsewhere: those are removed as links, their targets stay untouched, and a staged
// link is never followed by the file moves. Links are made from the host side ("ln -s"),
// since Wine does not create them itself. Wine cannot remove a host link to a folder that
// holds files either (its RemoveDirectory works on the target, which then is not empty), so
// where a link survives the checks are that it is still a link and that nothing went
// through it.
#include "common/Path.h"
#include "common/TextConvert.h"
#include "testsupport/UpdateServer.h"
#include "updater/install/CInstaller.h"
#include "updater/install/FilePatch.h"
#include "updater/install/tests/InstallFixture.h"
#include <gtest/gtest.h>

namespace quelo::test {
namespace {

bool isLink(const std::wstring& path)
{
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A symbolic link at `link` (a Windows path whose parent exists) to the folder `target`.
bool makeFolderLink(const std::wstring& link, const std::wstring& target)
{
    std::wstring parent = link.substr(0, link.find_last_of(L'\\'));
    const std::string hostLink = hostPathOf(parent) + "/" + WideToUtf8(link.substr(link.find_last_of(L'\\') + 1));
    if (!startHostProgram("/bin/ln", {"-s", hostPathOf(target), hostLink})) return false;
    return waitFor([&] { return isLink(link); }, 10000);
}

class LinkedFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        outside = temp / L"outside\\";
        ASSERT_TRUE(createFolderTree(outside));
        ASSERT_TRUE(writeFile(outside + L"precious.txt", "keep me"));
        root = temp / L"Quelo\\";
        base = root + L"5.0.0.1\\";
        newFolder = root + L"5.1.0.2\\";
        downloads = temp / L"data\\updatefiles\\";
        staging = downloads + L"\\preInstall\\";
        ASSERT_TRUE(createFolderTree(base));
        ASSERT_TRUE(createFolderTree(downloads));
        params = installParamsFor(observer, downloads + L"dlstate.xml", base, newFolder);
    }
    void TearDown() override
    {
        // Take the links away first, so that no clean-up can reach through them.
        for (const auto& l : links) ::RemoveDirectoryW(l.c_str());
    }
    void link(const std::wstring& at)
    {
        ASSERT_TRUE(makeFolderLink(at, outside)) << narrow(at);
        links.push_back(at);
    }
    void writeCabinetState()
    {
        StateFile state;
        for (const char* n : {"part1", "part2"}) {
            const std::wstring file = downloads + Utf8ToWide(n) + L".cab";
            ASSERT_TRUE(copyFileTo(cabinetPath(n, true), file));
            state.packs.push_back(packFor(file, Utf8ToWide(n) + L".cab"));
        }
        ASSERT_TRUE(writeFile(params.stateFile, WideToUtf8(state.text())));
    }
    void expectOutsideUntouched()
    {
        EXPECT_EQ(filesUnder(outside), (std::vector<std::wstring>{L"precious.txt"}));
        EXPECT_EQ(readFileOrEmpty(outside + L"precious.txt"), "keep me");
    }

    TempFolder temp{L"links"};
    std::wstring outside, root, base, newFolder, downloads, staging;
    std::vector<std::wstring> links;
    InstallParams params;
    RecordingObserver observer;
};

// Removed as a link (Windows), or left as a link (Wine): never replaced, never entered.
void expectLinkGoneOrIntact(const std::wstring& path)
{
    if (exists(path)) {
        EXPECT_TRUE(isLink(path)) << narrow(path);
    }
}

TEST_F(LinkedFolders, StagingLinkIsNeverFollowed)
{
    writeCabinetState();
    ASSERT_TRUE(createFolderTree(staging));
    link(downloads + L"preInstall\\linked");
    CInstaller installer;
    installer.Init(params);
    installer.Execute();
    expectLinkGoneOrIntact(downloads + L"preInstall\\linked");
    // Where the link could not be removed, the file moves refuse it rather than enter it.
    EXPECT_EQ(observer.events().back(), exists(downloads + L"preInstall\\linked") ? "error 306" : "installed");
    expectOutsideUntouched();
}

TEST_F(LinkedFolders, NewFolderLinkIsNeverFollowed)
{
    writeCabinetState();
    ASSERT_TRUE(createFolderTree(newFolder));
    link(newFolder + L"linked");
    CInstaller installer;
    installer.Init(params);
    installer.Execute();
    EXPECT_EQ(observer.events().back(), "installed");
    EXPECT_EQ(readFileOrEmpty(newFolder + L"app.dll"), "program v2\n");
    expectLinkGoneOrIntact(newFolder + L"linked");
    expectOutsideUntouched();
}

TEST_F(LinkedFolders, BinaryStagingLinkIsNeverFollowed)
{
    ASSERT_TRUE(writeFile(downloads + L"patch.pkt", "package bytes"));
    StateFile state;
    state.patchMode = 1;
    state.packs.push_back(packFor(downloads + L"patch.pkt", L"patch.pkt"));
    ASSERT_TRUE(writeFile(params.stateFile, WideToUtf8(state.text())));
    ASSERT_TRUE(createFolderTree(staging));
    link(downloads + L"preInstall\\linked");
    CInstaller installer;
    installer.Init(params);
    installer.Execute();
    EXPECT_EQ(observer.events().back(), "error 310"); // not a diff package
    expectLinkGoneOrIntact(downloads + L"preInstall\\linked");
    EXPECT_TRUE(exists(downloads + L"preInstall\\patch.pkt"));
    expectOutsideUntouched();
}

TEST_F(LinkedFolders, FileMovesNeverFollowAStagedLink)
{
    ASSERT_TRUE(createFolderTree(staging));
    ASSERT_TRUE(writeFile(staging + L"a.txt", "a"));
    link(downloads + L"preInstall\\linked");
    PatchContext context{base, newFolder, staging};
    FilePatch step;
    step.SetContext(&context, nullptr);
    EXPECT_FALSE(step.Apply());
    EXPECT_EQ(step.GetResult().code, kFilePatchFailed);
    EXPECT_NE(step.GetResult().text.find(L"linked"), std::wstring::npos) << narrow(step.GetResult().text);
    EXPECT_FALSE(exists(newFolder + L"linked\\precious.txt"));
    expectOutsideUntouched();
}

} // namespace
} // namespace quelo::test

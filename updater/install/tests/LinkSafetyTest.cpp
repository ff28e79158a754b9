// Folders the installer empties or deletes may hold links (junctions, symbolic links) to
// folders elsewhere: those are removed as links, their targets stay untouched, and a staged
// link is never followed by the file moves. Links are made from the host side ("ln -s"),
// since Wine does not create them itself. Wine cannot remove a host link to a folder that
// holds files either (its RemoveDirectory works on the target, which then is not empty), so
// where a link survives the checks are that it is still a link and that nothing went
// through it.
#include "common/Path.h"
#include "common/TextConvert.h"
#include "testsupport/HostLink.h"
#include "updater/install/CInstaller.h"
#include "updater/install/FilePatch.h"
#include "updater/install/tests/InstallFixture.h"
#include <gtest/gtest.h>

namespace quelo::test {
namespace {

bool isLink(const std::wstring& path)
{
    return isFolderLink(path);
}

bool makeFolderLink(const std::wstring& link, const std::wstring& target)
{
    return makeHostFolderLink(link, target);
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
        for (const auto& l : links) removeHostLink(l);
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

// A link in the folders an install writes, empties or removes is neither entered nor removed:
// the install fails with the status of its step and the link stays, pointing where it did.
TEST_F(LinkedFolders, LinksInTheWorkingFoldersFailTheInstallAndStay)
{
    const struct {
        const char* what;
        bool binary;
        std::wstring link; // made before the install, to `outside` or to an empty folder
        bool toEmpty;
        const char* event;
    } cases[] = {
        {"a link inside the staging folder", false, staging + L"linked", false, "error 304"},
        {"a link to an empty folder inside the staging folder", false, staging + L"linked", true, "error 304"},
        {"the staging folder is a link", false, downloads + L"preInstall", false, "error 304"},
        {"the staging folder is a link, diff package", true, downloads + L"preInstall", false, "error 309"},
        {"a link inside the staging folder, diff package", true, staging + L"linked", true, "error 309"},
        {"a link inside a left-over new version folder", false, newFolder + L"linked", false, "error 306"},
        {"a link to an empty folder inside a left-over new version folder", false, newFolder + L"linked", true,
         "error 306"},
        {"the new version folder is a link", false, root + L"5.1.0.2", true, "error 306"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& l : links) ASSERT_TRUE(removeHostLink(l)) << narrow(l);
        links.clear();
        removeTree(downloads + L"preInstall");
        removeTree(newFolder);
        ASSERT_TRUE(createFolderTree(downloads));
        const std::wstring empty = temp / L"empty\\";
        ASSERT_TRUE(createFolderTree(empty));
        if (c.binary) {
            ASSERT_TRUE(writeFile(downloads + L"patch.pkt", "package bytes"));
            StateFile state;
            state.patchMode = 1;
            state.packs.push_back(packFor(downloads + L"patch.pkt", L"patch.pkt"));
            ASSERT_TRUE(writeFile(params.stateFile, WideToUtf8(state.text())));
        } else {
            writeCabinetState();
        }
        const std::wstring parent = c.link.substr(0, c.link.find_last_of(L'\\'));
        ASSERT_TRUE(createFolderTree(parent));
        ASSERT_TRUE(makeFolderLink(c.link, c.toEmpty ? empty : outside)) << narrow(c.link);
        links.push_back(c.link);

        RecordingObserver seen;
        InstallParams p = installParamsFor(seen, params.stateFile, base, newFolder);
        CInstaller installer;
        installer.Init(p);
        installer.Execute();
        ASSERT_FALSE(seen.events().empty());
        EXPECT_EQ(seen.events().back(), c.event);
        EXPECT_TRUE(isLink(c.link)) << "the link stays";
        EXPECT_TRUE(folderExists(empty)) << "an empty target is not removed";
        EXPECT_TRUE(filesUnder(empty).empty());
        expectOutsideUntouched();
        if (c.binary) {
            EXPECT_TRUE(exists(downloads + L"patch.pkt")) << "the package is not moved through a link";
        }
    }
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

#include "updater/install/FilePatch.h"
#include "common/Handle.h"
#include "updater/install/tests/InstallFixture.h"
#include <gtest/gtest.h>

namespace quelo::test {
namespace {

// Gives each test a staging folder with one file at the top and one in a sub-folder. The new
// version folder is only named and not created, so a test that needs it beforehand makes it
// itself.
class FilePatchFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        context.baseVersionFolder = temp / L"5.0\\";
        context.newVersionFolder = temp / L"5.1\\";
        context.stagingFolder = temp / L"updatefiles\\preInstall\\";
        // CreateDirectoryW makes one level at a time, so the parents have to come first.
        ASSERT_TRUE(::CreateDirectoryW((temp / L"updatefiles").c_str(), nullptr));
        ASSERT_TRUE(::CreateDirectoryW(context.stagingFolder.c_str(), nullptr));
        ASSERT_TRUE(::CreateDirectoryW((context.stagingFolder + L"bin").c_str(), nullptr));
        ASSERT_TRUE(writeFile(context.stagingFolder + L"bin\\a.dll", "a"));
        ASSERT_TRUE(writeFile(context.stagingFolder + L"top.txt", "top"));
    }
    TempFolder temp{L"fp"};
    PatchContext context;
    RecordingPatchSteps sink;
};

TEST_F(FilePatchFolders, MovesTheTreeAndRemovesTheStagingFolder)
{
    FilePatch step;
    ASSERT_TRUE(step.SetContext(&context, &sink));
    ASSERT_TRUE(step.Apply());
    EXPECT_EQ(step.GetResult().code, kPatchStepOk);
    EXPECT_EQ(step.GetResult().text, L"");
    EXPECT_EQ(filesUnder(context.newVersionFolder), (std::vector<std::wstring>{L"bin\\a.dll", L"top.txt"}));
    EXPECT_EQ(readFileOrEmpty(context.newVersionFolder + L"bin\\a.dll"), "a");
    EXPECT_FALSE(exists(context.stagingFolder));
    // The sink gets a running count of moved files. The sub-folder adds no step of its own, so two
    // files give 1 and 2.
    EXPECT_EQ(sink.steps, (std::vector<int>{1, 2}));
    EXPECT_EQ(step.tryCount(), 1);
}

TEST_F(FilePatchFolders, ReplacesExistingFilesAndKeepsReadOnly)
{
    ASSERT_TRUE(::CreateDirectoryW(context.newVersionFolder.c_str(), nullptr));
    ASSERT_TRUE(writeFile(context.newVersionFolder + L"top.txt", "old"));
    // The attribute is set on the staged file. It must neither stop the move nor be lost on the
    // way to the new folder.
    ASSERT_TRUE(::SetFileAttributesW((context.stagingFolder + L"bin\\a.dll").c_str(), FILE_ATTRIBUTE_READONLY));
    FilePatch step;
    step.SetContext(&context, &sink);
    ASSERT_TRUE(step.Apply()) << narrow(step.GetResult().text);
    EXPECT_EQ(readFileOrEmpty(context.newVersionFolder + L"top.txt"), "top");
    EXPECT_TRUE(::GetFileAttributesW((context.newVersionFolder + L"bin\\a.dll").c_str()) & FILE_ATTRIBUTE_READONLY);
    ::SetFileAttributesW((context.newVersionFolder + L"bin\\a.dll").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Stands for a staged folder still open elsewhere: a handle without delete sharing keeps
// each of two sub-folders from being removed until the last file has been moved. Whichever
// folder the pass enters first then stays behind, empty, for a second pass.
class HeldFolders : public PatchProgressSink {
public:
    HeldFolders(const std::wstring& a, const std::wstring& b)
    {
        for (const auto& f : {a, b})
            handles.emplace_back(::CreateFileW(f.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    }
    void OnPatchStep(int n) override
    {
        if (n == 2) handles.clear();
    }
    std::vector<quelo::ScopedHandle> handles;
};

TEST_F(FilePatchFolders, FolderHeldOpenNeedsASecondPassReportedAsPatchCount)
{
    // The fixture's tree is replaced so that there are exactly two files, each in a folder of its
    // own; the sink's release on step 2 depends on that number.
    removeTree(context.stagingFolder);
    // The empty name creates the staging folder itself and has to come first.
    for (const wchar_t* f : {L"", L"a", L"b"})
        ASSERT_TRUE(::CreateDirectoryW((context.stagingFolder + f).c_str(), nullptr));
    ASSERT_TRUE(writeFile(context.stagingFolder + L"a\\1.txt", "1"));
    ASSERT_TRUE(writeFile(context.stagingFolder + L"b\\2.txt", "2"));
    HeldFolders held(context.stagingFolder + L"a", context.stagingFolder + L"b");
    ASSERT_EQ(held.handles.size(), 2u);
    FilePatch step;
    step.SetContext(&context, &held);
    ASSERT_TRUE(step.Apply()) << narrow(step.GetResult().text);
    // In the first pass the folder entered first loses its file but is still held. Moving the
    // other file frees both handles, so the second folder can be removed at once. The first one,
    // now empty, goes in pass two.
    EXPECT_EQ(step.tryCount(), 2);
    EXPECT_EQ(step.GetResult().code, kPatchStepOk);
    // The percent-encoded form of {"patch_count":2}. A result text can therefore come with a
    // success code; after a single pass it is empty.
    EXPECT_EQ(step.GetResult().text, L"%7B%22patch_count%22%3A2%7D");
    EXPECT_FALSE(exists(context.stagingFolder));
    EXPECT_EQ(filesUnder(context.newVersionFolder), (std::vector<std::wstring>{L"a\\1.txt", L"b\\2.txt"}));
}

TEST_F(FilePatchFolders, FolderThatStaysHeldEndsAfterEightPasses)
{
    ASSERT_TRUE(::CreateDirectoryW((context.stagingFolder + L"held").c_str(), nullptr));
    quelo::ScopedHandle held(::CreateFileW((context.stagingFolder + L"held").c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(held.valid());
    FilePatch step;
    step.SetContext(&context, &sink);
    const bool ok = step.Apply();
    held.reset();
    EXPECT_FALSE(ok);
    EXPECT_EQ(step.tryCount(), FilePatch::kMaxPasses);
    EXPECT_EQ(step.GetResult().code, kFilePatchFailed);
    EXPECT_EQ(step.GetResult().text, L"FilePatch::ApplyUpdatedFile, bMoveOperate=1, bApplyComplete=0, nTryCount=8");
    EXPECT_EQ(filesUnder(context.newVersionFolder), (std::vector<std::wstring>{L"bin\\a.dll", L"top.txt"}));
}

TEST(FilePatchText, PercentEncodingOfThePassCount)
{
    EXPECT_EQ(PercentEncodeUtf8(L"{\"patch_count\":2}"), L"%7B%22patch_count%22%3A2%7D");
    // Letters, "-", "_" and "." stay as they are, while "~" is encoded. A space becomes %20 and
    // not a plus sign, and U+00E9 becomes its two UTF-8 bytes, C3 and A9.
    EXPECT_EQ(PercentEncodeUtf8(L"a-b_c.d~ \u00e9"), L"a-b_c.d%7E%20%C3%A9");
}

TEST_F(FilePatchFolders, LockedDestinationStopsThePassWith306)
{
    ASSERT_TRUE(::CreateDirectoryW(context.newVersionFolder.c_str(), nullptr));
    ASSERT_TRUE(writeFile(context.newVersionFolder + L"top.txt", "old"));
    quelo::ScopedHandle locked(::CreateFileW((context.newVersionFolder + L"top.txt").c_str(), GENERIC_READ, 0, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(locked.valid());
    FilePatch step;
    step.SetContext(&context, &sink);
    EXPECT_FALSE(step.Apply());
    locked.reset();
    EXPECT_EQ(step.GetResult().code, kFilePatchFailed);
    const std::wstring prefix = L"FilePatch::MoveFolder, strExistFilePath=" + context.stagingFolder +
                                L"top.txt, strNewFilePath=" + context.newVersionFolder +
                                L"top.txt, dwFileAttributes=0x";
    EXPECT_EQ(step.GetResult().text.rfind(prefix, 0), 0u) << narrow(step.GetResult().text);
    EXPECT_NE(step.GetResult().text.find(L", ErrorCode="), std::wstring::npos);
    EXPECT_EQ(readFileOrEmpty(context.newVersionFolder + L"top.txt"), "old");
    EXPECT_TRUE(exists(context.stagingFolder + L"top.txt"));
}

TEST_F(FilePatchFolders, StagingEqualToNewFolderFailsAtOnce)
{
    // Moving a folder onto itself and then clearing the source would destroy the files. The
    // comparison comes before the first move, so no step is reported and the staged file stays.
    context.newVersionFolder = context.stagingFolder;
    FilePatch step;
    step.SetContext(&context, &sink);
    EXPECT_FALSE(step.Apply());
    EXPECT_EQ(step.GetResult().code, kFilePatchFailed);
    EXPECT_EQ(step.GetResult().text, L"FilePatch::MoveFolder, strSourcePath=" + context.stagingFolder +
                                         L", strDestPath=" + context.stagingFolder);
    EXPECT_TRUE(exists(context.stagingFolder + L"top.txt"));
    EXPECT_TRUE(sink.steps.empty());
}

TEST(FilePatchNoContext, ParameterError)
{
    FilePatch step;
    // A refused context does not stop a caller from going on to Apply, which must then fail with a
    // text of its own instead of using a null pointer.
    EXPECT_FALSE(step.SetContext(nullptr, nullptr));
    EXPECT_FALSE(step.Apply());
    EXPECT_EQ(step.GetResult().code, kFilePatchFailed);
    EXPECT_EQ(step.GetResult().text, L"FilePatch::Apply, Parameter Error, m_pContext invalid");
}

TEST_F(FilePatchFolders, MissingStagingFolderFailsWithTheFilterText)
{
    removeTree(context.stagingFolder);
    FilePatch step;
    step.SetContext(&context, &sink);
    EXPECT_FALSE(step.Apply());
    // The failure comes from listing the folder, so the message gives the search pattern. The
    // system's error code follows and is left out of the comparison.
    EXPECT_EQ(step.GetResult().text.rfind(L"FilePatch::MoveFolder, strSourcePath=" + context.stagingFolder +
                                              L", strFileFilter=" + context.stagingFolder + L"*.*, ErrorCode=",
                                          0),
              0u)
        << narrow(step.GetResult().text);
}

} // namespace
} // namespace quelo::test

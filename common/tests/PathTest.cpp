/*
 * Checks the path helpers: normalising, finding parents, the update data folder and creating
 * folder trees. The first groups compare text only, mostly through tables of input and expected
 * output. The update folder tests tie these parts together, since the folder name is the MD5 of
 * the normalised root. The last tests create real folders and also check the error left behind on
 * failure.
 */
#include "common/Path.h"
#include "common/Md5.h"
#include "testsupport/TestSupport.h"
#include <gtest/gtest.h>
#include <windows.h>

namespace {

struct NormCase {
    const wchar_t* in;
    const wchar_t* out;
};

TEST(NormalizePath, Table)
{
    // Normalising lowers ASCII letters, turns slashes into backslashes, folds runs of them into
    // one and drops them at both ends. So "\\server\share\" becomes "server\share": the result
    // serves as a key for comparing, not as a path to open.
    const NormCase cases[] = {
        {L"D:\\Apps\\Quelo\\", L"d:\\apps\\quelo"},
        {L"d:/apps/quelo", L"d:\\apps\\quelo"},
        {L"D:\\\\Apps\\\\\\Quelo", L"d:\\apps\\quelo"},
        {L"\\\\server\\share\\", L"server\\share"},
        {L"//", L""},
        {L"", L""},
        {L"\\", L""},
        // Only ASCII letters fold: non-ASCII text stays as written.
        {L"C:\\\u00C4PFEL\\X", L"c:\\\u00C4pfel\\x"},
    };
    for (const auto& c : cases) EXPECT_EQ(quelo::normalizePath(c.in), c.out) << c.in;
}

TEST(ParentFolder, Table)
{
    // A trailing backslash is ignored before the last part is cut, so both forms of the first path
    // give the same parent, with its backslash kept. A drive root gives "D:", and a single name
    // gives empty text, which ends an upward walk.
    const NormCase cases[] = {
        {L"D:\\Apps\\Quelo\\5.1\\", L"D:\\Apps\\Quelo\\"},
        {L"D:\\Apps\\Quelo\\5.1", L"D:\\Apps\\Quelo\\"},
        {L"D:\\Apps\\", L"D:\\"},
        {L"D:\\", L"D:"},
        {L"D:x", L"D:"},
        {L"Quelo", L""},
        {L"Quelo\\", L""},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(quelo::parentFolder(c.in), c.out) << c.in;
}

TEST(UpdateDataFolder, SameKeyForEveryWrittenFormOfOneRoot)
{
    const std::wstring expected = quelo::updateDataFolder(L"D:\\Apps\\Quelo\\");
    for (const wchar_t* form : {L"d:\\apps\\quelo", L"D:/Apps/Quelo/", L"D:\\APPS\\QUELO\\\\", L"D://Apps//Quelo"})
        EXPECT_EQ(quelo::updateDataFolder(form), expected) << form;
    // A root that only begins with the same text must get a folder of its own.
    EXPECT_NE(quelo::updateDataFolder(L"D:\\Apps\\Quelo2\\"), expected);
}

TEST(UpdateDataFolder, IsAppDataUpdateFolderPlusMd5OfKey)
{
    const std::wstring folder = quelo::updateDataFolder(L"D:\\Apps\\Quelo\\");
    const std::wstring prefix = quelo::appDataFolder() + L"\\vornel\\quelo4.0\\update\\";
    // Has to be an ASSERT: substr below throws if the folder is shorter than the prefix.
    ASSERT_EQ(folder.compare(0, prefix.size(), prefix), 0) << folder;
    // The hash is taken over the normalised root as narrow text, without its trailing backslash.
    // Changing either would point existing roots at other folders.
    EXPECT_EQ(folder.substr(prefix.size()), quelo::Md5Hex(std::string("d:\\apps\\quelo")) + L"\\");
    EXPECT_FALSE(quelo::appDataFolder().empty());
}

TEST(FolderHelpers, FolderOfAndTrailingBackslash)
{
    EXPECT_EQ(quelo::folderOf(L"C:\\a\\b.exe"), L"C:\\a\\");
    EXPECT_EQ(quelo::folderOf(L"b.exe"), L"");
    EXPECT_EQ(quelo::withTrailingBackslash(L"C:\\a"), L"C:\\a\\");
    EXPECT_EQ(quelo::withTrailingBackslash(L"C:\\a\\"), L"C:\\a\\");
    // Empty text stays empty; adding a backslash would turn "no folder" into the root of the
    // current drive.
    EXPECT_EQ(quelo::withTrailingBackslash(L""), L"");
}

TEST(FolderHelpers, CreateFolderTreeMakesMissingParents)
{
    quelo::test::TempFolder tmp(L"path");
    const std::wstring root = tmp / L"root";
    std::wstring deep = root + L"\\a\\b\\c\\";
    ASSERT_TRUE(quelo::createFolderTree(deep));
    EXPECT_TRUE(quelo::folderExists(root + L"\\a\\b\\c"));
    EXPECT_TRUE(quelo::createFolderTree(deep)); // existing is fine
    // Deepest first, because RemoveDirectoryW removes only empty folders. The final check would
    // fail if one were left.
    RemoveDirectoryW((root + L"\\a\\b\\c").c_str());
    RemoveDirectoryW((root + L"\\a\\b").c_str());
    RemoveDirectoryW((root + L"\\a").c_str());
    RemoveDirectoryW(root.c_str());
    EXPECT_FALSE(quelo::folderExists(root));
}

// Paths longer than MAX_PATH in their "\\?\" form, and the error a file in the way gives.
TEST(FolderHelpers, CreateFolderTreeTakesLongPathsAndReportsWhyItFailed)
{
    quelo::test::TempFolder tmp(L"path");
    // The "\\?\" prefix lifts the MAX_PATH limit of 260 characters, and Windows then takes the
    // path as written, without tidying it.
    std::wstring deep = L"\\\\?\\" + tmp.path();
    // Twelve names of 30 letters plus a backslash add 372 characters, enough to pass 300 whatever
    // the temporary folder is called.
    for (int i = 0; i < 12; ++i) deep += std::wstring(30, static_cast<wchar_t>(L'a' + i)) + L"\\";
    ASSERT_GT(deep.size(), 300u);
    ASSERT_TRUE(quelo::createFolderTree(deep)) << GetLastError();
    EXPECT_TRUE(quelo::folderExists(deep));
    // The temporary folder's own clean-up works within MAX_PATH only.
    for (std::wstring f = deep; f.size() > tmp.path().size() + 4; f = quelo::parentFolder(f))
        RemoveDirectoryW(f.c_str());

    ASSERT_TRUE(quelo::test::writeFile(tmp / L"file", "x"));
    // The first path is itself a file, the second needs a folder below that file. Both must fail
    // with an error set.
    for (const std::wstring& blocked : {tmp / L"file", tmp / L"file\\below\\deeper"}) {
        // Cleared first, so a non-zero code afterwards can only come from this round.
        SetLastError(0);
        EXPECT_FALSE(quelo::createFolderTree(blocked)) << quelo::test::narrow(blocked);
        EXPECT_NE(GetLastError(), 0u) << quelo::test::narrow(blocked);
    }
    SetLastError(0);
    EXPECT_FALSE(quelo::createFolderTree(L""));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

} // namespace

/*
 * Checks how the uninstaller decides whether a folder may be treated as an installation. The tests
 * feed checkInstallFolder drive roots, shell folders and made-up folder trees, and compare the
 * verdict it returns. Two helpers it has to agree with are tested on text alone:
 * resolveFolderPath, for the many spellings of a path, and isVersionFolderName, for names such as
 * 5.10.0.2. Most tests are tables, so a new case is usually a new row.
 */
#include "PutFile.h"
#include "uninstaller/InstallFolderCheck.h"
#include "testsupport/TestSupport.h"
#include <gtest/gtest.h>
#include <shlobj.h>

namespace quelo {
namespace {

// Gives the path without a trailing backslash, so callers that need one add it. A failed lookup
// gives an empty string, which the table test must catch itself.
std::wstring shellFolder(int csidl)
{
    // SHGetFolderPathW takes no buffer length and expects room for MAX_PATH characters.
    wchar_t buf[MAX_PATH] = {};
    // The create flag makes a folder that a fresh profile lacks, so the lookup does not fail just
    // because it was never used.
    if (FAILED(::SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, buf))) return {};
    return buf;
}

TEST(InstallFolderCheck, RefusesRootsAndTheSystemsOwnFolders)
{
    struct Case {
        std::wstring folder;
        InstallFolderVerdict verdict;
    };
    wchar_t windows[MAX_PATH] = {};
    ::GetWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring profile = shellFolder(CSIDL_PROFILE);
    // The same root is written with and without its backslash, and with a forward slash and small
    // letter, because the verdict must not hang on the spelling.
    const Case cases[] = {
        {L"C:\\", InstallFolderVerdict::DriveRoot},
        {L"C:", InstallFolderVerdict::DriveRoot},
        {L"Z:\\", InstallFolderVerdict::DriveRoot},
        {L"c:/", InstallFolderVerdict::DriveRoot},
        {windows, InstallFolderVerdict::ProtectedFolder},
        {std::wstring(windows) + L"\\", InstallFolderVerdict::ProtectedFolder},
        {shellFolder(CSIDL_SYSTEM), InstallFolderVerdict::ProtectedFolder},
        {profile, InstallFolderVerdict::ProtectedFolder},
        // The folder that holds the profiles holds a protected folder.
        {profile.substr(0, profile.find_last_of(L'\\')), InstallFolderVerdict::ProtectedFolder},
        {shellFolder(CSIDL_DESKTOPDIRECTORY), InstallFolderVerdict::ProtectedFolder},
        {shellFolder(CSIDL_PERSONAL), InstallFolderVerdict::ProtectedFolder},
        {shellFolder(CSIDL_PROGRAM_FILES), InstallFolderVerdict::ProtectedFolder},
        {shellFolder(CSIDL_APPDATA), InstallFolderVerdict::ProtectedFolder},
        {shellFolder(CSIDL_PROGRAMS), InstallFolderVerdict::ProtectedFolder},
        {L"", InstallFolderVerdict::Missing},
        {L"C:\\no\\such\\folder\\here", InstallFolderVerdict::Missing},
    };
    for (const auto& c : cases) {
        // A failed lookup leaves an empty folder, which would be judged Missing and blur the
        // reason for the failure. This stops the test there instead. It also covers the profiles
        // row: with an empty profile, find_last_of gives npos and substr yields an empty string.
        ASSERT_FALSE(c.folder.empty() && c.verdict != InstallFolderVerdict::Missing);
        EXPECT_EQ(checkInstallFolder(c.folder), c.verdict) << test::narrow(c.folder);
    }
}

TEST(InstallFolderCheck, ShellFolderIsRefusedEvenWithAnInstallationInIt)
{
    // Someone "installed" into the documents folder: the folder is still not ours to delete.
    const std::wstring documents = shellFolder(CSIDL_PERSONAL) + L"\\";
    // The launcher alone is enough for Accepted in an ordinary folder, so the refusal below can
    // only come from the folder being protected.
    ASSERT_TRUE(test::putFile(documents + L"Quelo.exe", std::string("x")));
    EXPECT_EQ(checkInstallFolder(documents), InstallFolderVerdict::ProtectedFolder);
    for (const std::wstring& form :
         {documents + L".",
          documents + L"..\\" + documents.substr(documents.find_last_of(L'\\', documents.size() - 2) + 1),
          L"\\\\?\\" + documents})
        EXPECT_EQ(checkInstallFolder(form), InstallFolderVerdict::ProtectedFolder) << test::narrow(form);
    ::DeleteFileW((documents + L"Quelo.exe").c_str());
}

// A sign is Quelo.exe or Launcher.xml as a file directly in the folder, or quelomainframe.dll as a
// file inside a sub-folder with a version name. The refused rows each miss one part of that.
TEST(InstallFolderCheck, NeedsASignOfAnInstallation)
{
    struct Case {
        const char* name;
        std::vector<std::wstring> files;
        std::vector<std::wstring> folders;
        InstallFolderVerdict verdict;
    };
    const Case cases[] = {
        {"empty", {}, {}, InstallFolderVerdict::NotInstallation},
        {"documents only", {L"letter.doc", L"photo.jpg"}, {L"holiday"}, InstallFolderVerdict::NotInstallation},
        {"product launcher", {L"Quelo.exe"}, {}, InstallFolderVerdict::Accepted},
        {"configuration", {L"Launcher.xml"}, {}, InstallFolderVerdict::Accepted},
        {"version folder with the main-frame module",
         {L"5.10.0.2\\quelomainframe.dll"},
         {},
         InstallFolderVerdict::Accepted},
        {"other version folder", {L"x.txt", L"4.0.1.0\\quelomainframe.dll"}, {}, InstallFolderVerdict::Accepted},
        {"empty version folder", {}, {L"5.10.0.2"}, InstallFolderVerdict::NotInstallation},
        {"photos by date",
         {L"2023.05.01\\IMG_0001.jpg", L"2023.06.12\\IMG_0002.jpg"},
         {},
         InstallFolderVerdict::NotInstallation},
        {"module name as a folder", {}, {L"5.1", L"5.1\\quelomainframe.dll"}, InstallFolderVerdict::NotInstallation},
        {"module beside, not in, the version folder",
         {L"quelomainframe.dll"},
         {L"5.1"},
         InstallFolderVerdict::NotInstallation},
        {"version-like file", {L"5.10.0.2"}, {}, InstallFolderVerdict::NotInstallation},
        {"launcher name as a folder", {}, {L"Quelo.exe", L"Launcher.xml"}, InstallFolderVerdict::NotInstallation},
        {"launcher in a sub-folder", {}, {L"sub"}, InstallFolderVerdict::NotInstallation},
    };
    for (const auto& c : cases) {
        test::TempFolder dir(L"sign");
        for (const auto& f : c.files) ASSERT_TRUE(test::putFile(dir / f, std::string("x")));
        // CreateDirectoryW makes one level only, so a row must list a parent before its child, as
        // with 5.1 and 5.1\quelomainframe.dll.
        for (const auto& f : c.folders) ASSERT_TRUE(::CreateDirectoryW((dir / f).c_str(), nullptr));
        // Tied to the row's name: if the row is renamed, the nested launcher is no longer written,
        // yet the row still passes because an empty sub-folder is refused too.
        if (std::string(c.name) == "launcher in a sub-folder") {
            ASSERT_TRUE(test::putFile(dir / L"sub\\Quelo.exe", std::string("x")));
        }
        EXPECT_EQ(checkInstallFolder(dir.path()), c.verdict) << c.name;
    }
}

TEST(InstallFolderCheck, ResolvesPathsAsTheSystemReadsThem)
{
    // Results use backslashes and drop the trailing one, except at a drive root: D: becomes D:\,
    // and D:\.. cannot climb above it. Dots and spaces ending a name go, as Win32 drops them.
    // Prefixed paths are tidied the same way, so //?/C:/a/b/. gives C:\a\b. An empty result means
    // the path was not accepted.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"C:\\a\\b", L"C:\\a\\b"},
        {L"C:\\a\\b\\", L"C:\\a\\b"},
        {L"C:/a//b/", L"C:\\a\\b"},
        {L"C:\\a\\b\\.", L"C:\\a\\b"},
        {L"C:\\a\\b\\..\\c", L"C:\\a\\c"},
        {L"C:\\a\\.\\b", L"C:\\a\\b"},
        {L"C:\\a\\b.", L"C:\\a\\b"},
        {L"C:\\a\\b. . ", L"C:\\a\\b"},
        {L"C:\\a\\b.\\", L"C:\\a\\b"},
        {L"\\\\?\\C:\\a\\b", L"C:\\a\\b"},
        {L"\\\\.\\C:\\a\\b\\", L"C:\\a\\b"},
        {L"//?/C:/a/b/.", L"C:\\a\\b"},
        {L"\\\\?\\UNC\\server\\share\\q", L"\\\\server\\share\\q"},
        {L"D:\\.", L"D:\\"},
        {L"D:\\..", L"D:\\"},
        {L"D:", L"D:\\"},
        {L"\\\\.\\D:", L"D:\\"},
        {L"\\\\?\\D:\\", L"D:\\"},
        // Nothing that names a folder whatever the current folder is, or a device.
        {L"", L""},
        {L"Quelo", L""},
        {L"C:Quelo", L""},
        {L"\\Quelo", L""},
        {L"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\Quelo", L""},
        {L"\\\\.\\PhysicalDrive0", L""},
        {L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1", L""},
    };
    for (const auto& [given, want] : cases) EXPECT_EQ(resolveFolderPath(given), want) << test::narrow(given);
}

TEST(InstallFolderCheck, AcceptedFolderComesBackResolved)
{
    test::TempFolder dir(L"sign");
    ASSERT_TRUE(test::putFile(dir / L"Quelo\\Launcher.xml", std::string("x")));
    std::wstring resolved;
    // The slash operator binds tighter than plus, so the prefix goes in front of the whole joined
    // path. Unlike resolveFolderPath, the folder handed back here ends with a backslash.
    EXPECT_EQ(checkInstallFolder(L"\\\\?\\" + dir / L"Quelo\\.", &resolved), InstallFolderVerdict::Accepted);
    EXPECT_EQ(resolved, dir / L"Quelo\\");
    // Emptied so that the next comparison cannot pass on the value left by the first call.
    resolved.clear();
    EXPECT_EQ(checkInstallFolder(dir / L"Quelo.", &resolved), InstallFolderVerdict::Accepted);
    EXPECT_EQ(resolved, dir / L"Quelo\\");
}

TEST(InstallFolderCheck, VersionFolderNames)
{
    // A version name is two or more groups of digits joined by single dots. 4.0 has two groups and
    // passes; 5 has one, 5..1 has an empty group in the middle, and 5.1a has a letter.
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"5.10.0.2", true}, {L"4.0", true},   {L"12.3.4", true}, {L"5", false},    {L".5.1", false},
        {L"5.1.", false},    {L"5..1", false}, {L"5.1a", false},  {L"v5.1", false}, {L"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isVersionFolderName(c.first), c.second) << test::narrow(c.first);
}

} // namespace
} // namespace quelo

#include "PutFile.h"
#include "common/Handle.h"
#include "UninstallProgram.h"
#include "testsupport/HostLink.h"
#include "UserEntries.h"
#include "testsupport/TestSupport.h"
#include "testsupport/standin/StandinClient.h"
#include <gtest/gtest.h>

namespace quelo {
namespace {

namespace sc = test::standin;
using test::mapDrive;
using test::MappedDrive;

// Clearing before each test as well as after it keeps entries left by an interrupted run from
// affecting the next one.
struct UninstallProgram : ::testing::Test {
    void SetUp() override { test::removeUserEntries(); }
    void TearDown() override { test::removeUserEntries(); }
};

// Copy folders in the setup folder ("{GUID}" names).
std::set<std::wstring> copyFolders()
{
    std::set<std::wstring> out;
    // A GUID in text form has 32 digits and 4 hyphens, which makes 38 characters with the braces.
    // Only length and braces are checked, so a made-up name of that shape counts too.
    for (const auto& n : test::namesIn(test::setupFolderPath()))
        if (n.size() == 38 && n.front() == L'{' && n.back() == L'}') out.insert(n);
    return out;
}

TEST_F(UninstallProgram, IsAGuiProgramThatAsksForAdministratorRights)
{
    const std::wstring exe = test::binPath(L"Uninstall.exe");
    EXPECT_EQ(test::checkGuiProgramImage(exe, 101), "");
    quelo::ScopedModule data(::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_NE(data.get(), nullptr);
    HRSRC res = ::FindResourceW(data.get(), MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(res, nullptr);
    const std::string manifest(static_cast<const char*>(::LockResource(::LoadResource(data.get(), res))),
                               ::SizeofResource(data.get(), res));
    data.reset();
    EXPECT_NE(manifest.find("level=\"requireAdministrator\""), std::string::npos);
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
}

TEST_F(UninstallProgram, SilentRunCopiesItselfAndTheCopyRemovesTheInstallFolder)
{
    test::TempFolder base(L"silent");
    // The space in the folder name makes the quotes matter in the command line that the program
    // builds for its copy.
    const std::wstring root = base / L"Quelo 5\\";
    ASSERT_TRUE(test::makeInstallRoot(root, base.path()));
    ASSERT_TRUE(test::makeUserEntries(false));
    const auto before = copyFolders();
    const size_t mark = test::logMark();

    // This exit code belongs to the first process only. The copy may still be deleting at this
    // point, so the test next waits for its closing log line before it looks at the folder.
    EXPECT_EQ(test::runProcess(root + L"UnInstall.exe", L"-silence", 15000), 0u);
    const std::wstring folder = test::withoutTrailingBackslash(root);
    const std::wstring removed = L"QueloFileCleaner::execute, " + folder + L" is removed.";
    ASSERT_TRUE(test::waitFor([&] { return test::logSince(mark).find(removed) != std::wstring::npos; }, 30000))
        << test::narrow(test::logSince(mark));
    EXPECT_FALSE(test::exists(root));

    // Both processes write to the same log. The text since the mark therefore shows two run
    // models, that of the start with -silence and that of the copy with its -silencedelete command
    // line.
    const std::wstring log = test::logSince(mark);
    EXPECT_NE(log.find(L"Uninstall start, command line is -silence"), std::wstring::npos);
    EXPECT_NE(log.find(L"QueloUninstallControl::uninstall, run model is 1."), std::wstring::npos);
    EXPECT_NE(log.find(L"QueloUninstallControl::_initPath, current path is : " + root), std::wstring::npos);
    EXPECT_NE(log.find(L"para is -silencedelete -path \"" + folder + L"\""), std::wstring::npos) << test::narrow(log);
    EXPECT_NE(log.find(L"QueloUninstallControl::uninstall, run model is 3."), std::wstring::npos);
    EXPECT_NE(log.find(L"QueloFileCleaner::execute, " + folder + L" is removed."), std::wstring::npos);

    // The copy ran from a new folder of its own in the setup folder.
    std::set<std::wstring> added;
    // Folders of earlier runs may still be there, so only names absent from the first listing
    // count as this run's copy.
    for (const auto& f : copyFolders())
        if (!before.count(f)) added.insert(f);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(test::exists(test::setupFolderPath() + *added.begin() + L"\\uninstall.exe"));

    // The helpers unregistered the installed version.
    const auto installstat = sc::readRecords(base / L"installstat.record.txt");
    ASSERT_EQ(installstat.size(), 1u);
    EXPECT_EQ(installstat[0].get(L"commandLine"), L"\"|5.10.0.2|1|u|\"");
    const auto quelorun = sc::readRecords(base / L"quelorun.record.txt");
    ASSERT_EQ(quelorun.size(), 1u);
    EXPECT_EQ(quelorun[0].get(L"commandLine"), L"-unreg");

    // The silent modes leave the registry entries and the shortcuts alone.
    EXPECT_TRUE(test::userEntriesIntact());
}

TEST_F(UninstallProgram, SilentDeleteExitsWithZeroOnlyWhenTheFolderIsGone)
{
    test::TempFolder base(L"sdel");
    const std::wstring root = base / L"Quelo\\";
    ASSERT_TRUE(test::makeInstallRoot(root, base.path()));
    // The client's module stays in use: the folder keeps its install sign for the second run.
    const std::wstring busyFile = root + L"5.10.0.2\\quelomainframe.dll";
    const std::wstring args = L"-silencedelete -path " + test::quoted(test::withoutTrailingBackslash(root));
    {
        quelo::ScopedHandle busy(::CreateFileW(busyFile.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(busy.valid());
        const size_t mark = test::logMark();
        EXPECT_EQ(test::runProcess(test::binPath(L"Uninstall.exe"), args, 30000), 1u);
        busy.reset();
        const std::wstring log = test::logSince(mark);
        EXPECT_NE(log.find(L"delete file " + busyFile + L" fail, last error is"), std::wstring::npos)
            << test::narrow(log);
        EXPECT_NE(log.find(busyFile + L" is marked for deletion at restart"), std::wstring::npos);
        EXPECT_NE(log.find(L"remains"), std::wstring::npos);
        EXPECT_TRUE(test::exists(busyFile));
        EXPECT_FALSE(test::exists(root + L"Quelo.exe"));
    }
    // Once the file is free a second run finishes the job. The folder still shows an
    // installation: its version folder with the main-frame module.
    EXPECT_EQ(test::runProcess(test::binPath(L"Uninstall.exe"), args, 30000), 0u);
    EXPECT_FALSE(test::exists(root));
}

TEST_F(UninstallProgram, LockedFileOfAnEarlierCopyDoesNotStopANewCopy)
{
    test::TempFolder base(L"locked");
    const std::wstring root = base / L"Quelo\\";
    ASSERT_TRUE(test::makeInstallRoot(root, base.path()));
    const std::wstring old = test::setupFolderPath() + L"{00000000-1111-2222-3333-444444444444}\\";
    ASSERT_TRUE(test::copyFileTo(test::binPath(L"Uninstall.exe"), old + L"uninstall.exe"));
    ASSERT_TRUE(test::putFile(old + L"left.txt", std::string("x")));
    ASSERT_TRUE(test::putFile(test::setupFolderPath() + L"stray\\deep\\file.txt", std::string("x")));
    quelo::ScopedHandle locked(
        ::CreateFileW((old + L"uninstall.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(locked.valid());
    const auto before = copyFolders();

    EXPECT_EQ(test::runProcess(root + L"UnInstall.exe", L"-silence", 15000), 0u);
    locked.reset();
    EXPECT_TRUE(test::waitFor([&] { return !test::exists(root); }, 30000));
    EXPECT_TRUE(test::exists(old + L"uninstall.exe")) << "in use, so it stays";
    EXPECT_FALSE(test::exists(old + L"left.txt"));
    EXPECT_FALSE(test::exists(test::setupFolderPath() + L"stray"));
    int added = 0;
    for (const auto& f : copyFolders())
        if (!before.count(f)) {
            ++added;
            EXPECT_TRUE(test::exists(test::setupFolderPath() + f + L"\\uninstall.exe"));
        }
    EXPECT_EQ(added, 1);
    test::removeTree(old);
}

TEST_F(UninstallProgram, RefusesFoldersThatAreNotAnInstallation)
{
    test::TempFolder base(L"hostile");
    const std::wstring plain = base / L"Photos\\";
    ASSERT_TRUE(test::putFile(plain + L"sentinel.txt", std::string("keep")));
    ASSERT_TRUE(test::putFile(plain + L"album\\sentinel.txt", std::string("keep")));
    // Folders named like versions, but no main-frame module in them: photos by date.
    const std::wstring dated = base / L"Pictures\\";
    ASSERT_TRUE(test::putFile(dated + L"2023.05.01\\IMG_0001.jpg", std::string("keep")));
    ASSERT_TRUE(test::putFile(dated + L"2024.1\\quelomainframe.dll\\IMG_0002.jpg", std::string("keep")));
    const std::wstring profile = test::shellFolderOf(CSIDL_PROFILE);
    const std::wstring desktop = test::shellFolderOf(CSIDL_DESKTOPDIRECTORY);
    ASSERT_TRUE(test::putFile(profile + L"sentinel.txt", std::string("keep")));
    // An install sign does not make a shell folder deletable.
    ASSERT_TRUE(test::putFile(desktop + L"Quelo.exe", std::string("keep")));
    ASSERT_TRUE(test::putFile(desktop + L"sentinel.txt", std::string("keep")));
    struct Case {
        std::wstring path;
        const wchar_t* reason;
        std::vector<std::wstring> sentinels;
    } cases[] = {
        {L"Z:\\", L"the folder is a drive root", {}},
        {L"C:\\", L"the folder is a drive root", {}},
        {profile, L"the folder is or holds a system, profile or shell folder", {profile + L"sentinel.txt"}},
        {desktop,
         L"the folder is or holds a system, profile or shell folder",
         {desktop + L"sentinel.txt", desktop + L"Quelo.exe"}},
        {plain, L"the folder holds no Quelo installation", {plain + L"sentinel.txt", plain + L"album\\sentinel.txt"}},
        {dated,
         L"the folder holds no Quelo installation",
         {dated + L"2023.05.01\\IMG_0001.jpg", dated + L"2024.1\\quelomainframe.dll\\IMG_0002.jpg"}},
    };
    // The uninstaller's command line takes quotes literally (no backslash escapes).
    for (const auto& c : cases) {
        const size_t mark = test::logMark();
        const std::wstring folder = c.path.size() > 3 ? test::withoutTrailingBackslash(c.path) : c.path;
        EXPECT_EQ(test::runProcess(test::binPath(L"Uninstall.exe"), L"-silencedelete -path \"" + folder + L"\"", 30000),
                  1u)
            << test::narrow(c.path);
        const std::wstring log = test::logSince(mark);
        EXPECT_NE(log.find(std::wstring(L"refused to delete ") + withTrailingBackslash(folder) + L": " + c.reason),
                  std::wstring::npos)
            << test::narrow(log);
        EXPECT_EQ(log.find(L"Begin delete files"), std::wstring::npos);
        for (const auto& s : c.sentinels) EXPECT_EQ(test::readFileOrEmpty(s), "keep") << test::narrow(s);
    }
    ::DeleteFileW((profile + L"sentinel.txt").c_str());
    ::DeleteFileW((desktop + L"sentinel.txt").c_str());
    ::DeleteFileW((desktop + L"Quelo.exe").c_str());
}

// The short (8.3) form of a path; empty when the system has none that differs.
std::wstring shortPathOf(const std::wstring& path)
{
    wchar_t buf[MAX_PATH] = {};
    const DWORD n = ::GetShortPathNameW(path.c_str(), buf, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return _wcsicmp(buf, path.c_str()) == 0 ? std::wstring() : std::wstring(buf);
}

TEST_F(UninstallProgram, NoSpellingOfAProtectedFolderOrDriveIsDeleted)
{
    // A shell folder with an install sign and files of the user's, reached by every path text
    // that names it, and a drive letter mapped to a folder with an install sign in it. Each run
    // must refuse and leave every sentinel.
    test::TempFolder base(L"spell");
    const std::wstring profile = test::withoutTrailingBackslash(test::shellFolderOf(CSIDL_PROFILE));
    const std::wstring desktop = test::withoutTrailingBackslash(test::shellFolderOf(CSIDL_DESKTOPDIRECTORY));
    const std::wstring documents = test::withoutTrailingBackslash(test::shellFolderOf(CSIDL_PERSONAL));
    const std::wstring desktopName = desktop.substr(desktop.find_last_of(L'\\') + 1);
    const std::wstring desktopParent = desktop.substr(0, desktop.find_last_of(L'\\'));
    const std::wstring drive = base / L"drive";
    std::vector<std::wstring> sentinels;
    for (const std::wstring& folder : {desktop, documents, drive})
        for (const wchar_t* name : {L"Quelo.exe", L"sentinel.txt", L"5.10.0.2\\quelomainframe.dll"}) {
            const std::wstring file = folder + L"\\" + name;
            ASSERT_TRUE(test::putFile(file, std::string("keep"))) << test::narrow(file);
            sentinels.push_back(file);
        }
    const std::wstring shortDocuments = shortPathOf(documents);
    ASSERT_FALSE(shortDocuments.empty()) << "the documents folder has no short name: " << test::narrow(documents);
    MappedDrive mapped, profileDrive;
    ASSERT_TRUE(mapDrive(drive, mapped));
    ASSERT_TRUE(mapDrive(profile, profileDrive));
    // Taken away as links before the temporary folder goes.
    const std::wstring linkToDesktop = base / L"desk";
    const std::wstring linkToProfile = base / L"home";
    test::ScopedHostLink deskLink, homeLink;
    ASSERT_TRUE(deskLink.make(desktop, linkToDesktop));
    ASSERT_TRUE(homeLink.make(profile, linkToProfile));

    const std::wstring driveLetter = mapped.root.substr(0, 2);
    const std::wstring cases[] = {
        desktop + L"\\.",
        desktop + L"\\..\\" + desktopName,
        L"\\\\?\\" + desktop,
        L"\\\\?\\" + desktop + L"\\",
        desktop + L".",
        desktop + L". .",
        desktopParent + L"\\.\\" + desktopName,
        L"\\\\.\\" + desktop,
        shortDocuments,
        shortDocuments + L"\\.",
        mapped.root,
        mapped.root + L".",
        driveLetter,
        L"\\\\?\\" + mapped.root,
        L"\\\\.\\" + mapped.root,
        profileDrive.root + desktopName,
        profileDrive.root + desktopName + L"\\.",
        linkToDesktop,
        linkToProfile + L"\\" + desktopName,
    };
    for (const auto& path : cases) {
        // A path the system cannot find makes the program ask about its own folder instead.
        ASSERT_NE(::GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << test::narrow(path);
        const size_t mark = test::logMark();
        EXPECT_EQ(test::runProcess(test::binPath(L"Uninstall.exe"), L"-silencedelete -path \"" + path + L"\"", 30000),
                  1u)
            << test::narrow(path);
        const std::wstring log = test::logSince(mark);
        EXPECT_NE(log.find(L"refused to delete "), std::wstring::npos) << test::narrow(path) << test::narrow(log);
        EXPECT_EQ(log.find(L"Begin delete files"), std::wstring::npos) << test::narrow(path);
        for (const auto& s : sentinels)
            ASSERT_EQ(test::readFileOrEmpty(s), "keep") << test::narrow(path) << " took " << test::narrow(s);
    }
    for (const std::wstring& folder : {desktop, documents}) {
        for (const wchar_t* name : {L"Quelo.exe", L"sentinel.txt", L"5.10.0.2\\quelomainframe.dll"})
            ::DeleteFileW((folder + L"\\" + name).c_str());
        ::RemoveDirectoryW((folder + L"\\5.10.0.2").c_str());
    }
}

TEST_F(UninstallProgram, AnotherSpellingOfAnInstallFolderRemovesThatFolderOnly)
{
    // A dot-ended or device-prefixed path to a real install still uninstalls it: the resolved
    // folder, and nothing beside it.
    test::TempFolder base(L"spellok");
    const std::wstring beside = base / L"beside.txt";
    ASSERT_TRUE(test::putFile(beside, std::string("keep")));
    const std::wstring forms[] = {L"\\\\?\\" + base / L"Quelo", base / L"Quelo\\.", base / L"Quelo."};
    for (const auto& form : forms) {
        const std::wstring root = base / L"Quelo\\";
        ASSERT_TRUE(test::makeInstallRoot(root, base.path()));
        EXPECT_EQ(test::runProcess(test::binPath(L"Uninstall.exe"), L"-silencedelete -path \"" + form + L"\"", 30000),
                  0u)
            << test::narrow(form);
        EXPECT_FALSE(test::exists(root)) << test::narrow(form);
        EXPECT_EQ(test::readFileOrEmpty(beside), "keep");
    }
}

TEST_F(UninstallProgram, SilenceWinsAndRemovesTheProgramsOwnFolderOnly)
{
    test::TempFolder base(L"silence");
    const std::wstring root = base / L"Quelo\\";
    const std::wstring other = base / L"Other\\";
    ASSERT_TRUE(test::makeInstallRoot(root, base.path()));
    // The second installation gets a records folder of its own, so its helpers could not be
    // confused with those of the first.
    ASSERT_TRUE(test::makeInstallRoot(other, base / L"otherRecords\\"));
    // The switches contradict each other on purpose. -silence decides, so -delete and the folder
    // after -path are ignored and the program's own folder is removed.
    EXPECT_EQ(test::runProcess(root + L"UnInstall.exe",
                               L"-silence -delete -path \"" + test::withoutTrailingBackslash(other) + L"\"", 15000),
              0u);
    // The other folder is checked only after the copy has finished its work; an earlier look would
    // prove nothing.
    EXPECT_TRUE(test::waitFor([&] { return !test::exists(root); }, 30000));
    EXPECT_TRUE(test::exists(other + L"Quelo.exe"));
    EXPECT_TRUE(test::exists(other + L"5.10.0.2\\quelorun.exe"));
}

TEST_F(UninstallProgram, StartedFromTheDesktopItRemovesNothing)
{
    // Someone saved the uninstaller on the desktop and ran it there: the copy is told to
    // delete the desktop, and refuses.
    const std::wstring desktop = test::shellFolderOf(CSIDL_DESKTOPDIRECTORY);
    ASSERT_TRUE(test::copyFileTo(test::binPath(L"Uninstall.exe"), desktop + L"UnInstall.exe"));
    // With the launcher's name present the folder looks like an installation, so the refusal must
    // rest on its being a shell folder.
    ASSERT_TRUE(test::putFile(desktop + L"Quelo.exe", std::string("keep")));
    ASSERT_TRUE(test::putFile(desktop + L"letter.txt", std::string("keep")));
    const size_t mark = test::logMark();
    // The started program still returns 0, since it only makes and starts the copy. The refusal
    // comes from the copy and is found in the log.
    EXPECT_EQ(test::runProcess(desktop + L"UnInstall.exe", L"-silence", 15000), 0u);
    // The desktop path from shellFolderOf already ends in a backslash, so the colon can follow it
    // directly.
    const std::wstring refused =
        L"refused to delete " + desktop + L": the folder is or holds a system, profile or shell folder";
    EXPECT_TRUE(test::waitFor([&] { return test::logSince(mark).find(refused) != std::wstring::npos; }, 15000))
        << test::narrow(test::logSince(mark));
    EXPECT_EQ(test::readFileOrEmpty(desktop + L"letter.txt"), "keep");
    EXPECT_EQ(test::readFileOrEmpty(desktop + L"Quelo.exe"), "keep");
    EXPECT_TRUE(test::exists(desktop + L"UnInstall.exe"));
    for (const wchar_t* f : {L"UnInstall.exe", L"Quelo.exe", L"letter.txt"}) ::DeleteFileW((desktop + f).c_str());
}

// Everything left below `folder` that is neither a link nor a folder on the way to one.
std::vector<std::wstring> leftOverFiles(const std::wstring& folder)
{
    std::vector<std::wstring> out;
    for (const auto& name : test::namesIn(folder)) {
        const std::wstring p = folder + name;
        const DWORD a = ::GetFileAttributesW(p.c_str());
        // Links must be sorted out before the folder test. A folder link carries both attributes,
        // and descending into it would list the files of its target as leftovers.
        if (a & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        if (a & FILE_ATTRIBUTE_DIRECTORY) {
            // The backslash is needed because the next level joins its names directly to the
            // folder it is given.
            for (const auto& f : leftOverFiles(p + L"\\")) out.push_back(f);
        } else {
            out.push_back(p);
        }
    }
    return out;
}

TEST_F(UninstallProgram, FolderLinksInsideTheInstallFolderAreNotFollowed)
{
    test::TempFolder base(L"links");
    const std::wstring root = base / L"Quelo\\";
    const std::wstring outside = base / L"outside\\";
    ASSERT_TRUE(test::makeInstallRoot(root, base.path()));
    ASSERT_TRUE(test::putFile(outside + L"sentinel.txt", std::string("keep")));
    ASSERT_TRUE(test::putFile(outside + L"deeper\\sentinel.txt", std::string("keep")));
    // Both links lead to the same outside folder, one from the top of the root and one from deep
    // in the version folder, so links are met at two depths.
    ASSERT_TRUE(test::makeHostLink(test::withoutTrailingBackslash(outside), root + L"skins"));
    ASSERT_TRUE(test::makeHostLink(test::withoutTrailingBackslash(outside), root + L"5.10.0.2\\res\\shared"));
    // These two checks make sure that the link is a real one and that the outside files can be
    // reached through it. Otherwise the files could survive without the uninstaller having avoided
    // anything.
    ASSERT_NE(::GetFileAttributesW((root + L"skins").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    ASSERT_TRUE(test::exists(root + L"skins\\deeper\\sentinel.txt"));

    const size_t mark = test::logMark();
    const DWORD code =
        test::runProcess(test::binPath(L"Uninstall.exe"),
                         L"-silencedelete -path \"" + test::withoutTrailingBackslash(root) + L"\"", 30000);
    const std::wstring log = test::logSince(mark);
    EXPECT_EQ(test::readFileOrEmpty(outside + L"sentinel.txt"), "keep") << test::narrow(log);
    EXPECT_EQ(test::readFileOrEmpty(outside + L"deeper\\sentinel.txt"), "keep");
    // A path below the link would contain "skins\", while the link itself is logged without a
    // backslash. The installation's own "res\skin\a.png" does not match, as it lacks the s.
    EXPECT_EQ(log.find(L"skins\\"), std::wstring::npos) << "nothing below a link is visited";
    // Windows removes a folder link as a link; Wine cannot, so the link stays, marked for the
    // next restart, and the run says the folder is not gone.
    if (test::exists(root)) {
        EXPECT_EQ(code, 1u);
        // Whatever the run could not remove may only be links and the folders leading to them;
        // every ordinary file must be gone.
        EXPECT_TRUE(leftOverFiles(root).empty());
        EXPECT_NE(log.find(root + L"skins is marked for deletion at restart"), std::wstring::npos) << test::narrow(log);
    } else {
        EXPECT_EQ(code, 0u);
        EXPECT_NE(log.find(L"delete link " + root + L"skins success"), std::wstring::npos) << test::narrow(log);
    }
}

TEST_F(UninstallProgram, LinkGivenAsTheInstallFolderIsRefused)
{
    test::TempFolder base(L"links");
    const std::wstring real = base / L"real\\";
    ASSERT_TRUE(test::makeInstallRoot(real, base.path()));
    // The target is a complete installation, so the only ground for refusing is that the given
    // path is a link.
    ASSERT_TRUE(test::makeHostLink(test::withoutTrailingBackslash(real), base / L"alias"));
    const size_t mark = test::logMark();
    EXPECT_EQ(
        test::runProcess(test::binPath(L"Uninstall.exe"), L"-silencedelete -path \"" + base / L"alias" + L"\"", 30000),
        1u);
    // The / operator binds tighter than +, so the whole literal, message included, is joined to
    // the base path.
    EXPECT_NE(test::logSince(mark).find(L"refused to delete " + base / L"alias\\: the folder is a link"),
              std::wstring::npos);
    EXPECT_TRUE(test::exists(real + L"Quelo.exe"));
    EXPECT_TRUE(test::exists(real + L"5.10.0.2\\quelorun.exe"));
    // The helpers would have recorded into the base folder. A missing record shows that the
    // refusal came before quelorun was started.
    EXPECT_FALSE(test::exists(base / L"quelorun.record.txt")) << "no helper of the target ran";
}

} // namespace
} // namespace quelo

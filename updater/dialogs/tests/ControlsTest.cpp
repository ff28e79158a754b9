// The web-site rule of the links, and the fonts of the coloured texts.
#include "DialogDriver.h"
#include "updater/dialogs/WebSite.h"

using namespace quelo;

namespace {

TEST(WebSite, OnlyPlainWebAddressesAreOpened)
{
    struct Case {
        const wchar_t* site;
        bool ok;
    };
    const Case cases[] = {
        {L"http://www.quelo.example/", true},
        {L"HTTPS://quelo.example/update?from=launcher", true},
        {L"http://", false},
        {L"file:///C:/windows/system32/calc.exe", false},
        {L"C:\\windows\\system32\\calc.exe", false},
        {L"calc.exe", false},
        {L"http://x\" -y", false},
        {L"http://a b", false},
        {L"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isWebAddress(c.site), c.ok) << test::narrow(c.site);
}

TEST(WebSite, AChangedSettingThatIsNoAddressIsRefused)
{
    ::SetEnvironmentVariableW(L"QUELO_PRODUCT_SITE", L"C:\\windows\\system32\\calc.exe");
    EXPECT_FALSE(openProductWebSite());
    ::SetEnvironmentVariableW(L"QUELO_PRODUCT_SITE", nullptr);
}

} // namespace

namespace {

TEST(ParentProduct, OnlyAParentNamedQueloExeIsWatched)
{
    // The probe started by a copy of itself named Quelo.exe (any case) finds its parent; started
    // by a program of another name, it does not.
    const std::wstring folder = test::makeTempFolder(L"pp");
    const std::wstring probe = test::binPath(L"parent_probe.exe");
    struct Case {
        const wchar_t* parentName;
        DWORD exit;
    };
    const Case cases[] = {{L"Quelo.exe", 0}, {L"QUELO.EXE", 0}, {L"Quelo4.exe", 1}, {L"quelolauncher.exe", 1}};
    for (const Case& c : cases) {
        const std::wstring sub = folder + std::to_wstring(&c - cases) + L"\\";
        ASSERT_TRUE(::CreateDirectoryW(sub.c_str(), nullptr));
        const std::wstring parent = sub + c.parentName;
        ASSERT_TRUE(test::copyFileTo(probe, parent));
        EXPECT_EQ(test::runProcess(parent, L"spawn " + test::quoted(probe)), c.exit) << test::narrow(c.parentName);
    }
    test::removeTree(folder);
}

} // namespace

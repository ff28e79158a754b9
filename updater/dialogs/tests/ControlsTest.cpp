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

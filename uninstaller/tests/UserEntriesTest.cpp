/*
 * Checks how QueloUninstallCore removes registry entries and shortcuts, called directly in the
 * test process instead of through the built program. Each test lays the entries down, calls one
 * removal method and looks at what is gone and what must remain. The entries live in the current
 * user's real registry and shell folders, so the fixture clears them before and after.
 */
#include "PutFile.h"
#include "UserEntries.h"
#include "uninstaller/QueloUninstallCore.h"
#include <gtest/gtest.h>

namespace quelo {
namespace {

struct UserEntries : ::testing::Test {
    void SetUp() override { test::removeUserEntries(); }
    void TearDown() override { test::removeUserEntries(); }
};

TEST_F(UserEntries, RegistryEntriesGoAndOthersStay)
{
    ASSERT_TRUE(test::makeUserEntries(false));
    QueloUninstallCore core(nullptr);
    core.removeRegistryEntries();
    EXPECT_FALSE(test::valueExists(test::kRunKey, L"Quelo"));
    EXPECT_TRUE(test::valueExists(test::kRunKey, L"OtherProduct"));
    EXPECT_FALSE(test::keyExists(test::kProductKey));
    EXPECT_TRUE(test::keyExists(L"Software\\vornel")) << "only the product's own key goes";
    EXPECT_FALSE(test::keyExists(test::kUninstallKey));
    // A second run finds nothing to remove and changes nothing.
    core.removeRegistryEntries();
    EXPECT_TRUE(test::valueExists(test::kRunKey, L"OtherProduct"));
}

TEST_F(UserEntries, ProductKeyWithSubKeysStays)
{
    ASSERT_TRUE(test::makeUserEntries(false));
    // A subkey the installation did not lay down keeps the product key in place, while the Run
    // value and the uninstall key still go.
    ASSERT_TRUE(test::setString(L"Software\\vornel\\quelo\\Settings", L"x", L"1"));
    QueloUninstallCore core(nullptr);
    core.removeRegistryEntries();
    EXPECT_TRUE(test::keyExists(test::kProductKey));
    EXPECT_FALSE(test::valueExists(test::kRunKey, L"Quelo"));
    EXPECT_FALSE(test::keyExists(test::kUninstallKey));
}

TEST_F(UserEntries, ShortcutsGoAndAVornelFolderWithOtherShortcutsStays)
{
    for (bool other : {false, true}) {
        // SetUp runs once per test and not once per pass, so the second pass has to clear up for
        // itself.
        test::removeUserEntries();
        ASSERT_TRUE(test::makeUserEntries(other));
        QueloUninstallCore core(nullptr);
        core.removeShortcuts();
        for (const auto& s : test::clientShortcuts()) EXPECT_FALSE(test::exists(s)) << test::narrow(s);
        const std::wstring vornel = test::shellFolderOf(CSIDL_PROGRAMS) + L"Vornel";
        // The folder goes only when the removed shortcuts leave it empty.
        EXPECT_EQ(test::exists(vornel), other);
        if (other) {
            EXPECT_TRUE(test::exists(vornel + L"\\Other.lnk"));
        }
    }
}

} // namespace
} // namespace quelo

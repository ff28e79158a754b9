/*
 * Checks how LuAssignLib expands "name:rest" paths and which default assigns it derives from a
 * program folder. The assigns live in a singleton, so those added by one test remain for the later
 * ones in the same process.
 */
#include <gtest/gtest.h>

#include "testsupport/TestSupport.h"
#include "uitoolkit/resources/LuAssignLib.h"

namespace {

using quelo::test::narrow;

struct ResolveCase {
    const wchar_t* path;
    const wchar_t* expected;
};

// SetUp runs before every case and adds the same assigns again, which is harmless because a new
// value replaces the old one.
class Resolve : public ::testing::TestWithParam<ResolveCase> {
protected:
    void SetUp() override
    {
        auto& lib = LuAssignLib::instance();
        lib.addAssign(L"uninstall", L"dll:///res");
        lib.addAssign(L"rt_skin", L"uninstall:skins"); // refers to another assign
        lib.addAssign(L"rt_drive", L"Z:");             // ends in ":": no "/" added
        lib.addAssign(L"rt_root", L"file:///Z:/");     // ends in ":/": no "/" added
        lib.addAssign(L"rt_loop", L"rt_loop:again");   // refers to itself
    }
};

TEST_P(Resolve, ExpandsAssigns)
{
    const ResolveCase& c = GetParam();
    EXPECT_EQ(narrow(LuAssignLib::instance().resolve(c.path)), narrow(c.expected)) << narrow(c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Resolve,
    ::testing::Values(ResolveCase{L"uninstall:arrow.png", L"dll:///res/arrow.png"},
                      ResolveCase{L"lugui:shadow.png", L"dll:///theme/gui/shadow.png"},
                      ResolveCase{L"uninstall:img\\arrow.png", L"dll:///res/img/arrow.png"},
                      ResolveCase{L"uninstall:img/", L"dll:///res/img"},
                      ResolveCase{L"rt_skin:a.png", L"dll:///res/skins/a.png"},
                      ResolveCase{L"rt_drive:tmp\\a.png", L"Z:tmp/a.png"},
                      ResolveCase{L"rt_root:tmp/a.png", L"file:///Z:/tmp/a.png"},
                      // A drive letter is not an assign, nor is a leading colon or an unknown name.
                      ResolveCase{L"C:\\images\\a.png", L"C:/images/a.png"}, ResolveCase{L":x", L":x"},
                      ResolveCase{L"nosuchassign:a.png", L"nosuchassign:a.png"},
                      ResolveCase{L"dll:///res/a.png", L"dll:///res/a.png"}, ResolveCase{L"plain.png", L"plain.png"}));

TEST_F(Resolve, SelfReferringAssignEnds)
{
    // Each round puts another "again/" after the colon: rt_loop:again/x.png, then
    // rt_loop:again/again/x.png. The checks ask for at least two rounds but leave the exact limit
    // open.
    const std::wstring out = LuAssignLib::instance().resolve(L"rt_loop:x.png");
    EXPECT_EQ(out.compare(0, 8, L"rt_loop:"), 0);
    EXPECT_NE(out.find(L"again/again/"), std::wstring::npos);
}

TEST(AssignLib, NewValueReplacesOld)
{
    auto& lib = LuAssignLib::instance();
    lib.addAssign(L"rt_replace", L"dll:///one");
    lib.addAssign(L"rt_replace", L"dll:///two");
    EXPECT_EQ(narrow(lib.resolve(L"rt_replace:f")), "dll:///two/f");
    EXPECT_TRUE(lib.hasAssign(L"rt_replace"));
    EXPECT_FALSE(lib.hasAssign(L"rt_never_added"));
}

struct HomeCase {
    const wchar_t* folder;
    const wchar_t* home;
};

class DefaultAssigns : public ::testing::TestWithParam<HomeCase> {};

// "home" leaves out a last folder that counts as a build folder, whereas "bin" and "root" keep the
// whole folder. "bin" also keeps its backslashes, while "home" is expected with forward slashes.
TEST_P(DefaultAssigns, HomeSkipsBuildFolders)
{
    const HomeCase& c = GetParam();
    auto m = LuAssignLib::defaultsFor(c.folder);
    EXPECT_EQ(narrow(m[L"home"]), narrow(c.home));
    EXPECT_EQ(narrow(m[L"bin"]), narrow(std::wstring(L"file:///") + c.folder));
    EXPECT_EQ(m[L"root"], m[L"bin"]);
    EXPECT_EQ(narrow(m[L"lugui"]), "dll:///theme/gui");
}

// Case does not matter ("debug", "WIN32_x86") and a suffix is allowed. "Relea" already counts as a
// build folder, but "Relay" and "Win3" are ordinary folders and stay part of home.
INSTANTIATE_TEST_SUITE_P(Folders, DefaultAssigns,
                         ::testing::Values(HomeCase{L"C:\\Apps\\Quelo", L"file:///C:/Apps/Quelo"},
                                           HomeCase{L"C:\\Apps\\Quelo\\Release", L"file:///C:/Apps/Quelo"},
                                           HomeCase{L"C:\\Apps\\Quelo\\debug", L"file:///C:/Apps/Quelo"},
                                           HomeCase{L"C:\\Apps\\Quelo\\WIN32_x86", L"file:///C:/Apps/Quelo"},
                                           HomeCase{L"C:\\Apps\\Quelo\\Relea", L"file:///C:/Apps/Quelo"},
                                           HomeCase{L"C:\\Apps\\Quelo\\Relay", L"file:///C:/Apps/Quelo/Relay"},
                                           HomeCase{L"C:\\Apps\\Quelo\\Win3", L"file:///C:/Apps/Quelo/Win3"}));

} // namespace

#include "common/AtomicFile.h"
#include "testsupport/TestSupport.h"
#include <gtest/gtest.h>
#include <windows.h>

using namespace quelo;

namespace {

TEST(AtomicFile, CreatesAndReplacesWithExactlyTheBytes)
{
    test::TempFolder dir(L"af");
    const std::wstring path = dir / L"state.xml";
    ASSERT_TRUE(replaceFileAtomically(path, std::string("first\n\0x", 8)));
    EXPECT_EQ(test::readFileOrEmpty(path), std::string("first\n\0x", 8));
    ASSERT_TRUE(replaceFileAtomically(path, "second, shorter"));
    EXPECT_EQ(test::readFileOrEmpty(path), "second, shorter");
    ASSERT_TRUE(replaceFileAtomically(path, ""));
    EXPECT_EQ(test::readFileOrEmpty(path), "");
    EXPECT_EQ(test::namesIn(dir.path()), std::set<std::wstring>{L"state.xml"}); // no temporary left
}

std::wstring g_seenTemporary;
std::string g_targetDuringHook;
std::wstring g_target;

void observe(const std::wstring& temporary)
{
    g_seenTemporary = temporary;
    g_targetDuringHook = test::readFileOrEmpty(g_target);
}

TEST(AtomicFile, TheOldFileStaysWholeUntilTheNewOneIsCompleteBesideIt)
{
    test::TempFolder dir(L"ah");
    g_target = dir / L"Launcher.xml";
    ASSERT_TRUE(test::writeFile(g_target, "old configuration"));
    setAtomicReplaceHook(observe);
    const bool ok = replaceFileAtomically(g_target, "new configuration");
    setAtomicReplaceHook(nullptr);
    ASSERT_TRUE(ok);
    EXPECT_EQ(g_targetDuringHook, "old configuration");
    EXPECT_EQ(g_seenTemporary.rfind(dir.path(), 0), 0u) << "the temporary file must be in the target's folder";
    EXPECT_EQ(test::readFileOrEmpty(g_target), "new configuration");
}

TEST(AtomicFile, AFailedReplaceKeepsTheOldStateAndLeavesNoTemporary)
{
    test::TempFolder dir(L"ax");
    // The target is a folder: the rename cannot replace it.
    ASSERT_TRUE(CreateDirectoryW((dir / L"busy").c_str(), nullptr));
    EXPECT_FALSE(replaceFileAtomically(dir / L"busy", "text"));
    EXPECT_EQ(test::namesIn(dir.path()), std::set<std::wstring>{L"busy"});
    // The folder does not exist: nothing is written.
    EXPECT_FALSE(replaceFileAtomically(dir / L"missing\\state.xml", "text"));
}

} // namespace

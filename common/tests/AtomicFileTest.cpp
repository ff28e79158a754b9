/*
 * Checks replaceFileAtomically against real files in temporary folders, with helper processes that
 * hold files open. The tests look at both the target's content and the exact set of names in the
 * folder, so a lost old file or a leftover temporary fails them. One test also watches the moment
 * before the swap through a hook.
 */
#include "common/AtomicFile.h"
#include "testsupport/TestSupport.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <set>

using namespace quelo;

namespace {

TEST(AtomicFile, CreatesAndReplacesWithExactlyTheBytes)
{
    test::TempFolder dir(L"af");
    const std::wstring path = dir / L"state.xml";
    // The length 8 is given because the text contains a null character, where a plain literal
    // would end.
    ASSERT_TRUE(replaceFileAtomically(path, std::string("first\n\0x", 8)));
    EXPECT_EQ(test::readFileOrEmpty(path), std::string("first\n\0x", 8));
    ASSERT_TRUE(replaceFileAtomically(path, "second, shorter"));
    EXPECT_EQ(test::readFileOrEmpty(path), "second, shorter");
    // readFileOrEmpty also gives empty text when it cannot read, so the name check below is what
    // proves the empty file exists.
    ASSERT_TRUE(replaceFileAtomically(path, ""));
    EXPECT_EQ(test::readFileOrEmpty(path), "");
    EXPECT_EQ(test::namesIn(dir.path()), std::set<std::wstring>{L"state.xml"}); // no temporary left
}

// The hook receives only the temporary's path, so the target and the observations pass through
// these variables.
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
    // Must be set before the replace, because the hook reads this file.
    g_target = dir / L"Launcher.xml";
    ASSERT_TRUE(test::writeFile(g_target, "old configuration"));
    setAtomicReplaceHook(observe);
    const bool ok = replaceFileAtomically(g_target, "new configuration");
    // Removed before the assertions: a failing ASSERT_TRUE returns at once and would leave the
    // hook installed for later tests.
    setAtomicReplaceHook(nullptr);
    ASSERT_TRUE(ok);
    EXPECT_EQ(g_targetDuringHook, "old configuration");
    // rfind with position 0 can match only at the start, making this a prefix test.
    EXPECT_EQ(g_seenTemporary.rfind(dir.path(), 0), 0u) << "the temporary file must be in the target's folder";
    EXPECT_EQ(test::readFileOrEmpty(g_target), "new configuration");
}

TEST(AtomicFile, AFailedReplaceKeepsTheOldStateAndLeavesNoTemporary)
{
    test::TempFolder dir(L"ax");
    // The target is a folder: the rename cannot replace it.
    ASSERT_TRUE(CreateDirectoryW((dir / L"busy").c_str(), nullptr));
    // The surviving name alone shows that the temporary was cleaned up after the rename failed.
    EXPECT_FALSE(replaceFileAtomically(dir / L"busy", "text"));
    EXPECT_EQ(test::namesIn(dir.path()), std::set<std::wstring>{L"busy"});
    // The folder does not exist: nothing is written.
    EXPECT_FALSE(replaceFileAtomically(dir / L"missing\\state.xml", "text"));
}

TEST(AtomicFile, ReplacesAFileThatAnotherProcessHoldsWhateverItsShareMode)
{
    struct Case {
        const wchar_t* share;
        long holdMs;
    } cases[] = {
        // Even a holder that shares deletion blocks a rename over the file while it is open;
        // the save waits until it lets go.
        {L"rwd", 600}, {L"rw", 600}, {L"r", 600}, {L"none", 600}, {L"r", 50},
    };
    // Each share mode gets its own folder and holder. The 600 ms holds force the save to wait, and
    // the 50 ms one covers a brief hold.
    for (const Case& c : cases) {
        SCOPED_TRACE(test::narrow(c.share));
        test::TempFolder dir(L"as");
        const std::wstring path = dir / L"Launcher.xml";
        ASSERT_TRUE(test::writeFile(path, "old"));
        test::Process holder;
        ASSERT_TRUE(test::holdFileOpen(path, c.share, c.holdMs, holder));
        // Declared after the holder, so it is destroyed first, also when an assertion leaves the
        // test early.
        test::EndOnExit end{holder};
        EXPECT_TRUE(replaceFileAtomically(path, "new")) << GetLastError();
        EXPECT_EQ(test::readFileOrEmpty(path), "new");
        holder.terminate();
        EXPECT_EQ(test::namesIn(dir.path()), std::set<std::wstring>{L"Launcher.xml"});
    }
}

TEST(AtomicFile, AHolderThatNeverLetsGoFailsTheSaveWithinItsBoundAndKeepsTheOldFile)
{
    test::TempFolder dir(L"an");
    const std::wstring path = dir / L"Launcher.xml";
    ASSERT_TRUE(test::writeFile(path, "old"));
    test::Process holder;
    ASSERT_TRUE(test::holdFileOpen(path, L"r", -1, holder));
    test::EndOnExit end{holder};
    // Unsigned subtraction of tick counts stays right even if the counter wraps between the two
    // readings.
    const DWORD began = GetTickCount();
    EXPECT_FALSE(replaceFileAtomically(path, "new"));
    // The extra 2000 ms leaves room for a slow machine beyond the retry limit.
    EXPECT_LT(GetTickCount() - began, kReplaceRetryMs + 2000);
    holder.terminate();
    EXPECT_EQ(test::readFileOrEmpty(path), "old");
    EXPECT_EQ(test::namesIn(dir.path()), std::set<std::wstring>{L"Launcher.xml"});
}

TEST(AtomicFile, AReadOnlyTargetFailsTheSaveAndStaysAsItWas)
{
    test::TempFolder dir(L"ar");
    const std::wstring path = dir / L"Launcher.xml";
    ASSERT_TRUE(test::writeFile(path, "old"));
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(replaceFileAtomically(path, "new"));
    EXPECT_EQ(test::readFileOrEmpty(path), "old");
    // Windows refuses to delete a read-only file, so the attribute is reset before the folder goes
    // out of scope.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(test::namesIn(dir.path()), std::set<std::wstring>{L"Launcher.xml"});
}

TEST(AtomicFile, ASaveRemovesTheTemporariesOfSavesWhoseProcessEnded)
{
    test::TempFolder dir(L"at");
    const std::wstring path = dir / L"dlstate.xml";
    ASSERT_TRUE(test::writeFile(path, "old"));
    // A process that is still running: its temporary may be a save in progress.
    ASSERT_TRUE(test::writeFile(dir / L"busy", ""));
    test::Process live;
    ASSERT_TRUE(test::holdFileOpen(dir / L"busy", L"rwd", -1, live));
    test::EndOnExit end{live};
    // The running holder's id goes into a temporary's name, making that file look like a save
    // still in progress.
    const std::wstring livePid = std::to_wstring(live.pid);
    // Both names carry ids expected to belong to no running process. The upper-case one shows that
    // the target's name is matched without regard to case.
    const std::set<std::wstring> stale = {L"dlstate.xml.4000000-0.tmp", L"DLSTATE.XML.4000001-17.tmp"};
    // Each name fails one condition for removal: its process is alive, it has no process id,
    // nothing follows the dash, or it belongs to another target.
    const std::set<std::wstring> kept = {L"dlstate.xml." + livePid + L"-2.tmp", L"dlstate.xml.notes.tmp",
                                         L"dlstate.xml.1-.tmp", L"other.xml.4000000-0.tmp"};
    for (const auto& name : stale) ASSERT_TRUE(test::writeFile(dir / name, "left over"));
    for (const auto& name : kept) ASSERT_TRUE(test::writeFile(dir / name, "keep"));
    ASSERT_TRUE(replaceFileAtomically(path, "new"));
    // Comparing the full set catches both a stale file left behind and a kept file wrongly
    // removed.
    std::set<std::wstring> expected = kept;
    expected.insert(L"dlstate.xml");
    expected.insert(L"busy");
    EXPECT_EQ(test::namesIn(dir.path()), expected);
}

} // namespace

/*
 * Exercises removeTree, emptyFolder and walkFolder on real folders, checking both the returned
 * Win32 code and what is left on disk. The link tests claim a prepared tree from a pool and share
 * one check, which accepts a removed or a reported link but demands an unchanged target. The other
 * tests build their files in a temporary folder of their own, so they need no pool. Walk results
 * are gathered through the callback, whose return value also steers the walk.
 */
#include "common/FolderTree.h"
#include "common/Handle.h"
#include "common/Path.h"
#include "testsupport/TestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

using namespace quelo;
namespace t = quelo::test;

namespace {

// The links come in trees from a pool that a host-side step fills before the run (see
// make-link-pool.sh): a program under Wine can neither make a link nor move one.
std::wstring poolFolder()
{
    return t::unixToWindowsPath(QUELO_LINK_POOL) + L"\\";
}

// Creates the parent folders first, so a test can name a deep path such as x\y\z.txt in one call.
// If that fails, the && skips the write and the caller's ASSERT_TRUE ends the test.
bool writeFile(const std::wstring& path, const std::string& bytes)
{
    return createFolderTree(folderOf(path)) && t::writeFile(path, bytes);
}

// One claimed tree: a.txt, sub\b.txt and sub\folderlink, a link to a folder holding
// sentinel.txt and inner\deep.txt. Wine cannot remove such a link from a program (removing it
// fails and the link stays), so these tests hold removal to one rule: the link is gone or
// reported, never followed, and everything else is deleted.
class LinkTree : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so no test works on an unclaimed
    // tree. The tests append names straight to tree, which therefore has to end in a backslash;
    // folderTarget is used without one.
    void SetUp() override
    {
        DWORD lastError = 0;
        ASSERT_TRUE(t::claimLinkTree(poolFolder(), tree, folderTarget, lastError))
            << "the link pool is empty (last error " << lastError << "): run common/tests/make-link-pool.sh "
            << QUELO_LINK_POOL;
        ASSERT_TRUE(isReparsePoint(tree + L"sub\\folderlink")) << "the pool's links are not links";
    }
    // What is left of a claimed tree goes when the pool is next filled.

    // A removal that touched the link: it succeeded and the link is gone, or it failed and the
    // link is still there. Either way the target is whole.
    void expectLinkRemovedOrReported(DWORD error)
    {
        // Taken after the removal, so it shows the final state that the returned code has to agree
        // with.
        const bool linkLeft = t::exists(tree + L"sub\\folderlink");
        if (error == ERROR_SUCCESS) {
            EXPECT_FALSE(linkLeft);
        } else {
            // Existence alone would not do: an ordinary folder left under the link's name must
            // fail too, so the entry still has to be a reparse point.
            EXPECT_TRUE(linkLeft && isReparsePoint(tree + L"sub\\folderlink")) << "error " << error;
        }
        expectTargetsWhole();
    }

    // Compares contents, not just presence, so a target file that was emptied or rewritten fails
    // as well. The nested file shows that deeper levels were left alone too.
    void expectTargetsWhole()
    {
        EXPECT_EQ(t::readFileOrEmpty(folderTarget + L"\\sentinel.txt"), "keep me\n");
        EXPECT_EQ(t::readFileOrEmpty(folderTarget + L"\\inner\\deep.txt"), "keep me too\n");
    }

    std::wstring tree, folderTarget;
};

TEST_F(LinkTree, LinksShowAsReparsePoints)
{
    // The trailing backslash must not turn the question from the link to its target. The plain
    // folder, the target itself and a missing path all answer false.
    EXPECT_TRUE(isReparsePoint(tree + L"sub\\folderlink\\"));
    EXPECT_FALSE(isReparsePoint(tree + L"sub"));
    EXPECT_FALSE(isReparsePoint(folderTarget));
    EXPECT_FALSE(isReparsePoint(tree + L"missing"));
    // Through the link the target's files are visible, so following it would delete them.
    EXPECT_TRUE(t::exists(tree + L"sub\\folderlink\\sentinel.txt"));
}

TEST_F(LinkTree, RemoveTreeDeletesLinksAsLinksAndKeepsTheirTargets)
{
    const DWORD error = removeTree(tree);
    EXPECT_FALSE(t::exists(tree + L"a.txt"));
    EXPECT_FALSE(t::exists(tree + L"sub\\b.txt"));
    expectLinkRemovedOrReported(error);
    // The root can be gone only on full success: a link that stays keeps its parent sub, and so
    // the whole chain up to tree, from being empty.
    if (error == ERROR_SUCCESS) {
        EXPECT_FALSE(t::exists(tree));
    }
}

TEST_F(LinkTree, RemoveTreeOfALinkRemovesOnlyTheLink)
{
    // Here the link is the root of the removal and is written with a trailing backslash. Its
    // siblings sub\b.txt and a.txt must survive, since only the named entry is to go.
    expectLinkRemovedOrReported(removeTree(tree + L"sub\\folderlink\\"));
    EXPECT_TRUE(t::exists(tree + L"sub\\b.txt"));
    EXPECT_TRUE(t::exists(tree + L"a.txt"));
}

TEST_F(LinkTree, EmptyFolderKeepsTheFolderAndTheLinkTargets)
{
    // Same contents as in the removeTree test, but the root itself has to remain, whether or not
    // the link could be removed.
    const DWORD error = emptyFolder(tree);
    EXPECT_TRUE(t::exists(tree));
    EXPECT_FALSE(t::exists(tree + L"a.txt"));
    EXPECT_FALSE(t::exists(tree + L"sub\\b.txt"));
    expectLinkRemovedOrReported(error);
}

TEST_F(LinkTree, EmptyFolderRefusesALink)
{
    // A link to a folder gets the same code as a plain file does: it is not accepted as a folder
    // to empty. The cast is there because the ERROR_ constants are signed while the result is a
    // DWORD.
    EXPECT_EQ(emptyFolder(tree + L"sub\\folderlink"), static_cast<DWORD>(ERROR_DIRECTORY));
    expectTargetsWhole();
}

TEST_F(LinkTree, WalkVisitsALinkButNeverEntersIt)
{
    std::vector<std::wstring> seen;
    bool linkSeenAsLink = false;
    EXPECT_EQ(walkFolder(tree,
                         [&](const FolderEntry& e) {
                             seen.push_back(e.relative);
                             // The link must report itself as a link and not as a folder, so a
                             // callback that branches on isFolder() does not treat it as one.
                             if (e.name == L"folderlink") linkSeenAsLink = e.isLink() && !e.isFolder();
                             return WalkStep::Continue;
                         }),
              static_cast<DWORD>(ERROR_SUCCESS));
    // Sorting takes the listing order out of the comparison, as only the set of visited entries
    // matters here.
    std::sort(seen.begin(), seen.end());
    // Exactly four entries: had the walk entered the link, sub\folderlink\sentinel.txt and others
    // would appear as well.
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"a.txt", L"sub", L"sub\\b.txt", L"sub\\folderlink"}));
    EXPECT_TRUE(linkSeenAsLink);
}

class FolderTreeTest : public ::testing::Test {
protected:
    // A member, so each test gets a fresh folder and cannot see files from another one.
    t::TempFolder dir{L"ft"};
};

TEST_F(FolderTreeTest, RemoveTreeDeletesFilesFoldersAndReadOnlyEntries)
{
    const std::wstring tree = dir / L"tree";
    ASSERT_TRUE(writeFile(tree + L"\\x\\y\\z.txt", "z"));
    ASSERT_TRUE(writeFile(tree + L"\\ro.txt", "r"));
    // Windows refuses a plain delete of a read-only file, so removeTree has to cope with the
    // attribute for the result to be success.
    ASSERT_TRUE(::SetFileAttributesW((tree + L"\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(::CreateDirectoryW((tree + L"\\empty").c_str(), nullptr));
    EXPECT_EQ(removeTree(tree), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(t::exists(tree));
}

TEST_F(FolderTreeTest, RemoveTreeOfAFileAndOfNothing)
{
    ASSERT_TRUE(writeFile(dir / L"file.bin", "f"));
    EXPECT_EQ(removeTree(dir / L"file.bin"), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(t::exists(dir / L"file.bin"));
    // A path that is not there counts as removed. The first call lacks the parent folder too, the
    // second only the last name, two cases for which Windows has different error codes.
    EXPECT_EQ(removeTree(dir / L"never\\was"), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(removeTree(dir / L"never"), static_cast<DWORD>(ERROR_SUCCESS));
}

TEST_F(FolderTreeTest, AnEmptyPathDeletesNothing)
{
    // An empty path is an error, unlike a missing one, which removeTree counts as success. All
    // three functions keep to the same code.
    EXPECT_EQ(removeTree(L""), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(emptyFolder(L""), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(walkFolder(L"", [](const FolderEntry&) { return WalkStep::Continue; }),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(FolderTreeTest, AFileInUseIsReportedAndTheRestIsDeleted)
{
    const std::wstring tree = dir / L"busy";
    ASSERT_TRUE(writeFile(tree + L"\\held.txt", "h"));
    ASSERT_TRUE(writeFile(tree + L"\\free.txt", "f"));
    ASSERT_TRUE(writeFile(tree + L"\\sub\\free2.txt", "f"));
    {
        // The handle shares reading only, so deleting held.txt fails while it is open. The inner
        // block ends its life before the second removeTree below.
        ScopedHandle held(::CreateFileW((tree + L"\\held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held.valid());
        const DWORD error = removeTree(tree);
        EXPECT_NE(error, static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_TRUE(t::exists(tree + L"\\held.txt"));
        // One failure must not end the work: free.txt and the whole of sub go, wherever held.txt
        // comes in the listing.
        EXPECT_FALSE(t::exists(tree + L"\\free.txt"));
        EXPECT_FALSE(t::exists(tree + L"\\sub"));
    }
    // With the handle closed, a second call finishes what the first had to leave.
    EXPECT_EQ(removeTree(tree), static_cast<DWORD>(ERROR_SUCCESS));
}

TEST_F(FolderTreeTest, EmptyFolderOfAMissingFolderOrAFileIsAnError)
{
    const DWORD missing = emptyFolder(dir / L"missing");
    // Either code is accepted, because Windows tells a missing last name from a missing parent
    // folder.
    EXPECT_TRUE(missing == ERROR_FILE_NOT_FOUND || missing == ERROR_PATH_NOT_FOUND) << missing;
    ASSERT_TRUE(writeFile(dir / L"file.txt", "f"));
    EXPECT_EQ(emptyFolder(dir / L"file.txt"), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_TRUE(t::exists(dir / L"file.txt"));
}

TEST_F(FolderTreeTest, WalkOrdersSkipsStopsAndMatchesAtTheTopLevel)
{
    // These four files make six entries: a, a\inner.txt, a\b, a\b\deep.xml, top.xml and top.txt.
    // Depth counts from 0 for direct children of the root, so deep.xml has depth 2.
    ASSERT_TRUE(writeFile(dir / L"a\\inner.txt", "1"));
    ASSERT_TRUE(writeFile(dir / L"a\\b\\deep.xml", "2"));
    ASSERT_TRUE(writeFile(dir / L"top.xml", "3"));
    ASSERT_TRUE(writeFile(dir / L"top.txt", "4"));

    struct Seen {
        std::wstring relative;
        int depth;
    };
    // Runs one walk and returns its entries as "relative@depth" in the order visited. The callback
    // answers forA for the folder a and Continue for the rest. It also expects success each time,
    // so a stopped walk must not count as an error.
    auto walk = [&](const WalkOptions& options, WalkStep forA = WalkStep::Continue) {
        std::vector<std::wstring> seen;
        const DWORD error = walkFolder(
            dir.path(),
            [&](const FolderEntry& e) {
                seen.push_back(e.relative + L"@" + std::to_wstring(e.depth));
                return e.name == L"a" ? forA : WalkStep::Continue;
            },
            options);
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
        return seen;
    };
    // Gives v.size() when the text is absent, which the skip check below relies on.
    auto indexOf = [](const std::vector<std::wstring>& v, const std::wstring& s) {
        return std::find(v.begin(), v.end(), s) - v.begin();
    };

    const auto all = walk(WalkOptions{});
    EXPECT_EQ(all.size(), 6u);
    // By default a folder comes before its contents. Only parent and child are compared, since the
    // order among siblings is left open.
    EXPECT_LT(indexOf(all, L"a@0"), indexOf(all, L"a\\b@1"));
    EXPECT_LT(indexOf(all, L"a\\b@1"), indexOf(all, L"a\\b\\deep.xml@2"));

    WalkOptions post;
    // Reverses the rule: the contents come before their folder, the order a deletion needs because
    // a folder must be empty to go.
    post.contentsFirst = true;
    const auto after = walk(post);
    EXPECT_EQ(after.size(), 6u);
    EXPECT_GT(indexOf(after, L"a@0"), indexOf(after, L"a\\b@1"));
    EXPECT_GT(indexOf(after, L"a\\b@1"), indexOf(after, L"a\\b\\deep.xml@2"));

    const auto skipped = walk(WalkOptions{}, WalkStep::SkipFolder);
    // Skipping a still reports a itself but nothing under it, leaving a, top.xml and top.txt.
    EXPECT_EQ(skipped.size(), 3u);
    EXPECT_EQ(indexOf(skipped, L"a\\inner.txt@1"), static_cast<long>(skipped.size()));

    const auto stopped = walk(WalkOptions{}, WalkStep::Stop);
    // Only the last entry is checked: top.xml or top.txt may or may not be listed before a.
    EXPECT_EQ(stopped.back(), L"a@0");

    WalkOptions flat;
    // Without recursion a\b\deep.xml is not found although its name fits the pattern, and the
    // folder a does not match and is not reported.
    flat.recursive = false;
    flat.pattern = L"*.xml";
    EXPECT_EQ(walk(flat), (std::vector<std::wstring>{L"top.xml@0"}));
    // A pattern without matches gives an empty walk and still success, as the lambda checks; only
    // a missing folder is an error.
    flat.pattern = L"*.none";
    EXPECT_TRUE(walk(flat).empty());
}

TEST_F(FolderTreeTest, WalkOfAMissingFolderReportsIt)
{
    const DWORD error = walkFolder(dir / L"missing", [](const FolderEntry&) { return WalkStep::Continue; });
    EXPECT_TRUE(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) << error;
}

} // namespace

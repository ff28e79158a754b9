/*
 * Checks how the uninstaller's command line is split into tokens, searched for switches and turned
 * into a run mode. The run mode cases go through the parser as well and use real temporary
 * folders, because the choice depends on whether the path exists.
 */
#include "PutFile.h"
#include "uninstaller/CommandLineArgs.h"
#include "uninstaller/RunModel.h"
#include "testsupport/TestSupport.h"
#include <gtest/gtest.h>

namespace quelo {
namespace {

struct TokenCase {
    const wchar_t* line;
    std::vector<std::wstring> tokens;
};

TEST(UninstallCommandLine, SplitsOnBlanksTabsNewlinesAndEquals)
{
    // An equals sign separates just like a blank, so -path=C:\x gives two tokens. Runs of
    // separators give none, but an empty pair of quotes gives an empty token, and a quote inside a
    // word stays part of it.
    const TokenCase cases[] = {
        {L"", {}},
        {L"a b\tc\nd", {L"a", L"b", L"c", L"d"}},
        {L"-path=C:\\x", {L"-path", L"C:\\x"}},
        {L"-path = \"C:\\Program Files\\Quelo\" -delete", {L"-path", L"C:\\Program Files\\Quelo", L"-delete"}},
        {L"-path=\"D:\\a b\"", {L"-path", L"D:\\a b"}},
        {L"\"\" x", {L"", L"x"}},
        // An unmatched quote is dropped and the token ends at the next separator.
        {L"-path \"D:\\a b", {L"-path", L"D:\\a", L"b"}},
        {L"x\"y z", {L"x\"y", L"z"}},
        {L"  ==  ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(CommandLineArgs(c.line).tokens(), c.tokens) << test::narrow(c.line);
}

TEST(UninstallCommandLine, HasIsExactAndValueOfTakesTheNextToken)
{
    // With -path given twice the first value counts. A switch at the end has no value and returns
    // the same empty string as a missing one.
    CommandLineArgs args(L"Uninstall.exe -Delete -path one -path two -last");
    EXPECT_TRUE(args.has(L"-Delete"));
    EXPECT_FALSE(args.has(L"-delete"));
    EXPECT_FALSE(args.has(L"-pat"));
    EXPECT_EQ(args.valueOf(L"-path"), L"one");
    EXPECT_EQ(args.valueOf(L"-last"), L"");
    EXPECT_EQ(args.valueOf(L"-missing"), L"");
}

TEST(UninstallRunModel, ChosenFromTheSwitchesAndAnExistingPath)
{
    test::TempFolder spaced(L"with blank");
    test::TempFolder plain(L"plain");
    std::wstring folder = plain.path();
    // The trailing backslash is dropped, which gives the path the form that copyCommandLine passes
    // on.
    folder.pop_back();
    std::wstring spacedFolder = spaced.path();
    spacedFolder.pop_back();
    const std::wstring missing = folder + L"-missing";
    // A wrong letter case, a missing folder or no -path at all falls back to RUN_NORMAL with an
    // empty path, while -silence wins even over a complete -delete.
    struct Case {
        std::wstring line;
        RunModel model;
        std::wstring path;
    } cases[] = {
        {L"u.exe", RUN_NORMAL, L""},
        {L"u.exe -silence", RUN_SILENCE, L""},
        {L"u.exe -silence -delete -path " + folder, RUN_SILENCE, L""},
        {L"u.exe -delete -path " + folder, RUN_DELETE, folder},
        {L"u.exe -delete -path=\"" + spacedFolder + L"\"", RUN_DELETE, spacedFolder},
        {L"-silencedelete -path \"" + folder + L"\"", RUN_SILENCE_DELETE, folder},
        {L"u.exe -delete -path " + missing, RUN_NORMAL, L""},
        {L"u.exe -silencedelete -path " + missing, RUN_NORMAL, L""},
        {L"u.exe -delete", RUN_NORMAL, L""},
        {L"u.exe -Delete -path " + folder, RUN_NORMAL, L""},
        {L"u.exe -SilenceDelete -path " + folder, RUN_NORMAL, L""},
    };
    for (const auto& c : cases) {
        // A new string for each case, so that a path left by an earlier case cannot hide one
        // written by mistake.
        std::wstring path;
        EXPECT_EQ(selectRunModel(CommandLineArgs(c.line), &path), c.model) << test::narrow(c.line);
        EXPECT_EQ(path, c.path) << test::narrow(c.line);
    }
}

} // namespace
} // namespace quelo

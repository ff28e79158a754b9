// quelodiff run as a process: argument errors and their exit codes, and the three commands.
#include "tools/diffpack/fixtures/VersionFixture.h"
#include "tools/diffpack/tests/TestSupport.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace diffpack {
namespace {

using quelo::test::TempFolder;

// The program is started from its built file for each run, so exit codes and both output streams
// are checked as a caller of the process sees them.
std::wstring tool()
{
    return quelo::test::binPath(L"quelodiff.exe");
}

struct ArgCase {
    const char* name;
    std::vector<std::wstring> args; // "{old}", "{new}", "{pkg}", "{out}" stand for fixture paths
    int exitCode;
    const char* stderrPart; // expected in standard error ("" for none)
};

// gtest finds this overload by argument-dependent lookup and shows the case by name in its
// messages; without it the structure would be printed as raw bytes.
void PrintTo(const ArgCase& c, std::ostream* os)
{
    *os << c.name;
}

// The suite shares one folder with two small versions and a junk file. Cases therefore must not
// leave anything in it, which the test body checks after each run.
class QuelodiffArguments : public ::testing::TestWithParam<ArgCase> {
protected:
    static void SetUpTestSuite()
    {
        // Held by pointer so that the folder is made when the suite starts, not during static
        // initialisation of the program.
        dir_ = new TempFolder(L"cli");
        fixtures::VersionModel v;
        v.files[L"a.txt"] = {'h', 'e', 'l', 'l', 'o'};
        ASSERT_TRUE(fixtures::writeVersion(*dir_ / L"old", v));
        // The model is reused: old holds "hello" and new "hello!", so the two versions differ by
        // one appended byte.
        v.files[L"a.txt"].push_back('!');
        ASSERT_TRUE(fixtures::writeVersion(*dir_ / L"new", v));
        // The file exists and can be read, so commands get as far as judging its content, unlike
        // with a path that isn't there.
        ASSERT_TRUE(quelo::test::writeFile(*dir_ / L"junk.pkt", fixtures::Bytes(300, 'j')));
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    // The table of cases is built before the folder exists, so it names paths by placeholder. Only
    // a whole argument is replaced; a placeholder inside a longer argument is passed on as it
    // stands. The paths for {missing}, {pkg} and {out} are not created by the set-up.
    static std::wstring expand(const std::wstring& a)
    {
        if (a == L"{old}") return *dir_ / L"old";
        if (a == L"{new}") return *dir_ / L"new";
        if (a == L"{junk}") return *dir_ / L"junk.pkt";
        if (a == L"{missing}") return *dir_ / L"missing";
        if (a == L"{pkg}") return *dir_ / L"never.pkt";
        if (a == L"{out}") return *dir_ / L"out";
        return a;
    }
    static TempFolder* dir_;
};

TempFolder* QuelodiffArguments::dir_ = nullptr;

TEST_P(QuelodiffArguments, ExitCodeAndMessage)
{
    const ArgCase& c = GetParam();
    std::vector<std::wstring> args;
    for (const auto& a : c.args) args.push_back(expand(a));
    const quelo::test::CapturedRun r = quelo::test::runCapturing(tool(), args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // An empty part is found at position 0 of any text, so the Help case passes whatever standard
    // error holds.
    EXPECT_NE(r.err.find(c.stderrPart), std::string::npos) << r.err;
    if (c.exitCode == 1) {
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << "bad arguments print the usage";
    }
    // No failed command may leave a package or a new folder behind.
    fixtures::VersionModel out;
    EXPECT_FALSE(fixtures::readVersion(*dir_ / L"out", out));
    // The same path serves as the missing package of one info case, so a package left here would
    // break that case too.
    EXPECT_EQ(::GetFileAttributesW((*dir_ / L"never.pkt").c_str()), INVALID_FILE_ATTRIBUTES);
}

// Exit code 1 means bad arguments, 2 a command that was understood but failed. MethodTwice mixes
// the spellings "--method lzma" and "--method=bzip2", which must count as the same option.
// ApplyFromMissingBase also passes the junk package yet expects code 4, not 9, so the base has to
// be checked before the package.
const ArgCase kArgCases[] = {
    {"NoCommand", {}, 1, "no command"},
    {"UnknownCommand", {L"frobnicate"}, 1, "unknown command \"frobnicate\""},
    {"MakeTooFewArguments", {L"make", L"{old}", L"{new}"}, 1, "make needs 3 arguments, got 2"},
    {"MakeTooManyArguments", {L"make", L"{old}", L"{new}", L"{pkg}", L"extra"}, 1, "got 4"},
    {"UnknownMethod", {L"make", L"{old}", L"{new}", L"{pkg}", L"--method", L"zip"}, 1, "unknown method \"zip\""},
    {"MethodWithoutValue", {L"make", L"{old}", L"{new}", L"{pkg}", L"--method"}, 1, "needs a value"},
    {"FormatVersionTooHigh",
     {L"make", L"{old}", L"{new}", L"{pkg}", L"--format-version", L"3"},
     1,
     "invalid format version \"3\""},
    {"FormatVersionNotANumber",
     {L"make", L"{old}", L"{new}", L"{pkg}", L"--format-version=two"},
     1,
     "invalid format version"},
    {"MethodTwice", {L"make", L"{old}", L"{new}", L"{pkg}", L"--method", L"lzma", L"--method=bzip2"}, 1, "twice"},
    {"UnknownOption", {L"make", L"{old}", L"{new}", L"{pkg}", L"--fast"}, 1, "unknown option \"--fast\""},
    {"OptionOfAnotherCommand", {L"apply", L"{old}", L"{pkg}", L"{out}", L"--method", L"lzma"}, 1, "unknown option"},
    {"InfoWithoutPackage", {L"info"}, 1, "info needs 1 argument, got 0"},
    {"ApplyTooFewArguments", {L"apply", L"{old}", L"{pkg}"}, 1, "apply needs 3 arguments"},
    {"EmptyPath", {L"info", L""}, 1, "empty path"},
    {"MakeFromMissingFolder", {L"make", L"{missing}", L"{new}", L"{pkg}"}, 2, "not a folder"},
    {"InfoOfAFileThatIsNoPackage", {L"info", L"{junk}"}, 2, "code 9"},
    {"InfoOfAMissingPackage", {L"info", L"{pkg}"}, 2, "can't be opened"},
    {"ApplyFromMissingBase", {L"apply", L"{missing}", L"{junk}", L"{out}"}, 2, "code 4"},
    {"ApplyOfANonPackage", {L"apply", L"{old}", L"{junk}", L"{out}"}, 2, "code 9"},
    {"Help", {L"help"}, 0, ""},
};

// The names become parts of the test names, so each must be unique and made of letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, QuelodiffArguments, ::testing::ValuesIn(kArgCases),
                         [](const ::testing::TestParamInfo<ArgCase>& i) { return std::string(i.param.name); });

TEST(Quelodiff, HelpPrintsTheUsageOnStandardOutput)
{
    const quelo::test::CapturedRun r = quelo::test::runCapturing(tool(), {L"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("quelodiff make <old folder> <new folder> <package>"), std::string::npos) << r.out;
}

TEST(Quelodiff, MakeInfoApplyRoundTrip)
{
    TempFolder dir(L"cli-rt");
    const fixtures::VersionPair pair = fixtures::makeRandomPair(4242);
    ASSERT_TRUE(fixtures::writeVersion(dir / L"old", pair.oldVersion));
    ASSERT_TRUE(fixtures::writeVersion(dir / L"new", pair.newVersion));

    // One option is joined to its value by "=" and the other is followed by it, so both spellings
    // are also covered in a run that succeeds. Version 1 is what info has to show below.
    const quelo::test::CapturedRun made = quelo::test::runCapturing(
        tool(), {L"make", dir / L"old", dir / L"new", dir / L"u.pkt", L"--method=lzma", L"--format-version", L"1"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_NE(made.out.find("blocks"), std::string::npos) << made.out;

    const quelo::test::CapturedRun info = quelo::test::runCapturing(tool(), {L"info", dir / L"u.pkt"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("version  1\n"), std::string::npos) << info.out;
    for (const auto& f : pair.newVersion.files) {
        // The line break after the path ties the match to the end of the name: "a.txt" is not
        // found in a line ending in "a.txt.bak".
        EXPECT_NE(info.out.find(quelo::test::narrow(f.first) + "\n"), std::string::npos)
            << "not listed: " << quelo::test::narrow(f.first);
    }

    const quelo::test::CapturedRun applied =
        quelo::test::runCapturing(tool(), {L"apply", dir / L"old", dir / L"u.pkt", dir / L"out"});
    ASSERT_EQ(applied.exitCode, 0) << applied.err;
    // The comparison returns a text that is empty when the folder matches; comparing it with ""
    // makes gtest print the difference.
    EXPECT_EQ(quelo::test::narrow(fixtures::compareWithDisk(dir / L"out", pair.newVersion)), "");

    // The base itself as the new folder is refused, and the base stays as it was.
    const quelo::test::CapturedRun same =
        quelo::test::runCapturing(tool(), {L"apply", dir / L"old", dir / L"u.pkt", dir / L"old"});
    EXPECT_EQ(same.exitCode, 2);
    EXPECT_NE(same.err.find("code 3"), std::string::npos) << same.err;
    EXPECT_EQ(quelo::test::narrow(fixtures::compareWithDisk(dir / L"old", pair.oldVersion)), "");
}

} // namespace
} // namespace diffpack

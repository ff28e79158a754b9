/*
 * Checks how a command line text is turned into the fields of UpdateCommandLine, from the marker
 * search in TakeBetween up to whole texts given to Parse. Two syntaxes are covered: a
 * space-separated one for check runs and a "|"-separated one for install runs. StartProc tells
 * them apart: 0 means the install syntax was accepted, while the check cases here give 1 or 2. A
 * text the install syntax refuses is read again by the check syntax. The install cases use real
 * temporary folders, because a text that names a missing folder is refused.
 */
#include "updater/control/UpdateCommandLine.h"
#include "testsupport/TestSupport.h"
#include <gtest/gtest.h>

using namespace quelo;

namespace {

// On success the source is cut down to what begins at the end marker, which itself stays: "-check
// -uid12 -sid4" gives "12" and leaves " -sid4". When the start marker is missing the source stays
// whole, so a search for the next marker still sees all of it.
TEST(TakeBetween, Rules)
{
    struct Case {
        const wchar_t *start, *end, *source;
        bool result;
        const wchar_t *out, *rest;
    };
    const Case cases[] = {
        {L"", L"|", L"", false, L"", L""},                             // empty source
        {L"-uid", L" ", L"-check -sid4", false, L"", L"-check -sid4"}, // start marker missing
        {L"-uid", L" ", L"-check -uid12 -sid4", true, L"12", L" -sid4"},
        {L"-uid", L" ", L"-check -uid12", true, L"12", L""}, // no end marker: the rest
        {L"", L"|", L"-forceupdate|C:\\a|", true, L"-forceupdate", L"|C:\\a|"},
        {L"|", L"", L"|-iconic", true, L"-iconic", L""},
        {L"|", L"|", L"||x", true, L"", L"|x"},
    };
    for (const auto& c : cases) {
        std::wstring source = c.source, out;
        EXPECT_EQ(TakeBetween(c.start, c.end, source, out), c.result) << c.source;
        // The output is compared only on success; nothing is required of it after a failure.
        if (c.result) {
            EXPECT_EQ(out, c.out) << c.source;
        }
        EXPECT_EQ(source, c.rest) << c.source;
    }
}

// The table fills these fields by position, with 0 and 1 for the flags, so their order must stay
// that of the table's columns.
struct CheckCase {
    const wchar_t* args;
    int startProc;
    bool force, check, timer, manual, iconic, integrated;
    long uid, sid;
};

class CheckSyntax : public ::testing::TestWithParam<CheckCase> {};

// The table shows that order matters. In "-check -sid9 -uid5" the search for "-sid" starts after
// the 5 and finds nothing, so sid is 0; without "-uid" the whole text is searched and gives 9. A
// number ends at its first non-digit: "12abc" is read as 12. After "-forcevantalk" the check,
// timer and uid parts are not read at all.
TEST_P(CheckSyntax, Fields)
{
    const CheckCase c = GetParam();
    UpdateCommandLine cl;
    cl.Parse(c.args);
    EXPECT_EQ(cl.StartProc, c.startProc);
    EXPECT_EQ(cl.bForce, c.force);
    EXPECT_EQ(cl.bCheck, c.check);
    EXPECT_EQ(cl.bTimer, c.timer);
    EXPECT_EQ(cl.bManual, c.manual);
    EXPECT_EQ(cl.bIconic, c.iconic);
    EXPECT_EQ(cl.bIntegrated, c.integrated);
    EXPECT_EQ(cl.uid, c.uid);
    EXPECT_EQ(cl.sid, c.sid);
    // The text is kept exactly as given, upper case included.
    EXPECT_EQ(cl.strArgs, c.args);
}

//                                 args                            SP force check timer manual iconic integ uid  sid
INSTANTIATE_TEST_SUITE_P(
    Table, CheckSyntax,
    ::testing::Values(CheckCase{L"-check -timer -uid123 -sid45", 1, 0, 1, 1, 1, 0, 0, 123, 45},
                      CheckCase{L"-check -uid 123", 1, 0, 1, 0, 1, 0, 0, 0, 0},
                      CheckCase{L"-CHECK", 1, 0, 1, 0, 1, 0, 0, 0, 0},
                      CheckCase{L"/x -check", 1, 0, 0, 0, 0, 0, 0, 0, 0},
                      CheckCase{L"-forcevantalk -integrated", 1, 1, 0, 0, 1, 0, 1, 0, 0},
                      CheckCase{L"-quelo", 1, 0, 0, 0, 0, 0, 0, 0, 0},
                      CheckCase{L"-check -iconic -UID7", 2, 0, 1, 0, 1, 1, 0, 7, 0},
                      // "-sid" before "-uid" is not read: only what follows the "-uid" value is searched.
                      CheckCase{L"-check -sid9 -uid5", 1, 0, 1, 0, 1, 0, 0, 5, 0},
                      CheckCase{L"-check -sid9", 1, 0, 1, 0, 1, 0, 0, 0, 9},
                      CheckCase{L"-check -uid12abc -sid-3", 1, 0, 1, 0, 1, 0, 0, 12, -3},
                      CheckCase{L"-ForceVanTalk -check -timer -uid1", 1, 1, 0, 0, 1, 0, 0, 0, 0}));

// Without arguments Parse takes the command line of the running process, here that of the test
// program, which sets none of the modes.
TEST(CheckSyntaxWhole, NoArgumentsParsesTheWholeCommandLine)
{
    UpdateCommandLine cl;
    cl.Parse(L"");
    EXPECT_EQ(cl.StartProc, 1);
    EXPECT_FALSE(cl.bManual);
    EXPECT_FALSE(cl.bCheck);
    EXPECT_FALSE(cl.bForce);
    EXPECT_EQ(cl.strArgs, GetCommandLineW());
}

class InstallSyntax : public ::testing::Test {
protected:
    test::TempFolder base{L"base"};
    test::TempFolder data{L"data"};
    // `flags` must bring its own leading "|": text(L"-forceupdate", L"|-first") ends in
    // "|-serialid0|-first".
    std::wstring text(const std::wstring& mode, const std::wstring& flags)
    {
        return mode + L"|" + base.path() + L"|" + data.path() + L"|-reqid0|-serialid0" + flags;
    }
};

TEST_F(InstallSyntax, ForceUpdateWithManualAndFirst)
{
    UpdateCommandLine cl;
    const std::wstring t = text(L"-forceupdate", L"|-manual|-first");
    cl.Parse(t);
    EXPECT_EQ(cl.StartProc, 0);
    EXPECT_TRUE(cl.bForce);
    EXPECT_TRUE(cl.bManual);
    EXPECT_FALSE(cl.bTimer);
    EXPECT_TRUE(cl.bFirst);
    EXPECT_FALSE(cl.bIconic);
    EXPECT_EQ(cl.strBaseVersionPath, base.path());
    EXPECT_EQ(cl.strDataPath, data.path());
    // Ids are kept as text, so "0" is an ordinary value here.
    EXPECT_EQ(cl.strRequestId, L"0");
    EXPECT_EQ(cl.strSerialId, L"0");
    // The text names only the base and the data folder; the new version's folder is derived later
    // by the controller.
    EXPECT_TRUE(cl.strNewVersionPath.empty());
    EXPECT_EQ(cl.strArgs, t);
}

TEST_F(InstallSyntax, ModeCaseIsIgnoredAndFlagsAreClearedWhenAbsent)
{
    UpdateCommandLine cl;
    cl.Parse(text(L"-NormalUpdate", L"|-timer"));
    EXPECT_EQ(cl.StartProc, 0);
    EXPECT_FALSE(cl.bForce);
    EXPECT_FALSE(cl.bManual);
    EXPECT_TRUE(cl.bTimer);
    EXPECT_FALSE(cl.bFirst);
}

// The tail is what follows the last known flag. It is compared without regard to case and may stop
// early: "-ICON" and even "-" count, while "-iconicx" is longer than the word and does not.
TEST_F(InstallSyntax, TailSetsIconicWhenItIsALeadingPartOfIconic)
{
    struct Case {
        const wchar_t* tail;
        bool iconic;
    };
    const Case cases[] = {{L"-iconic", true},   {L"-ICON", true}, {L"-", true},
                          {L"-iconicx", false}, {L"x", false},    {L"", false}};
    for (const auto& c : cases) {
        UpdateCommandLine cl;
        cl.Parse(text(L"-normalupdate", std::wstring(L"|-manual|") + c.tail));
        EXPECT_EQ(cl.bIconic, c.iconic) << c.tail;
        EXPECT_EQ(cl.strTail, c.tail) << c.tail;
        EXPECT_EQ(cl.StartProc, 0) << c.tail; // accepted all the same
        EXPECT_TRUE(cl.bManual) << c.tail;
    }
}

TEST_F(InstallSyntax, RejectedTextsFallBackToTheCheckSyntax)
{
    // The base folder is new and empty, so a folder of this name cannot exist in it.
    const std::wstring missing = base.path() + L"nothere\\";
    const std::wstring texts[] = {
        // no "|-serialid"
        L"-forceupdate|" + base.path() + L"|" + data.path() + L"|-reqid0",
        // an unknown mode
        L"-update|" + base.path() + L"|" + data.path() + L"|-reqid0|-serialid0",
        // a folder that does not exist
        L"-forceupdate|" + missing + L"|" + data.path() + L"|-reqid0|-serialid0",
        L"-forceupdate|" + base.path() + L"|" + missing + L"|-reqid0|-serialid0",
    };
    for (const auto& t : texts) {
        UpdateCommandLine cl;
        cl.Parse(t);
        EXPECT_NE(cl.StartProc, 0) << test::narrow(t);
        EXPECT_EQ(cl.StartProc, 1);
        // Three of the four texts begin with "-forceupdate", yet the force flag must not survive
        // the refusal.
        EXPECT_FALSE(cl.bForce); // a normal update
        EXPECT_FALSE(cl.bCheck);
        EXPECT_EQ(cl.strArgs, t);
    }
}

// Only the data folder is wrong here. What was read is kept, even "-first", which stands behind
// the bad folder. A filled base path is therefore no sign of an accepted install run; StartProc
// is.
TEST_F(InstallSyntax, FieldsOfARejectedTextStayForTheCheckSyntax)
{
    UpdateCommandLine cl;
    const std::wstring missing = base.path() + L"nothere\\";
    cl.Parse(L"-forceupdate|" + base.path() + L"|" + missing + L"|-reqid7|-serialid9|-first");
    EXPECT_EQ(cl.StartProc, 1);
    EXPECT_EQ(cl.strBaseVersionPath, base.path());
    EXPECT_EQ(cl.strRequestId, L"7");
    EXPECT_TRUE(cl.bFirst);
}

} // namespace

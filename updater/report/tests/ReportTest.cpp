// The result and experience reports, the machine identifier and the encoding of report values.
#include <gtest/gtest.h>
#include "common/Md5.h"
#include "common/TextConvert.h"
#include "testsupport/TestSupport.h"
#include "testsupport/UpdateServer.h"
#include "updater/report/CExperienceReport.h"
#include "updater/report/CUpdateReport.h"
#include "updater/report/GlobalUID.h"
#include "updater/http/tests/SilenceLimit.h"
#include "updater/http/UrlEncode.h"

using namespace quelo;
using namespace quelo::test;

namespace {

// Sets the host variable for the enclosing scope and deletes it at the end, also when an ASSERT
// leaves the test early.
class HostSetting {
public:
    explicit HostSetting(const std::wstring& host) { ::SetEnvironmentVariableW(L"QUELO_UPDATE_HOST", host.c_str()); }
    ~HostSetting() { ::SetEnvironmentVariableW(L"QUELO_UPDATE_HOST", nullptr); }
};

TEST(UrlEncodeTest, KeepsUnreservedAndEncodesEveryOtherByte)
{
    // The inputs cover kept characters, reserved ones including "%" itself, and two-byte and
    // three-byte UTF-8 sequences. The last one needs its explicit length of 5, because a plain
    // literal would already end at the zero.
    struct Case {
        std::wstring in, out;
    } cases[] = {
        {L"a b&c", L"a%20b%26c"},
        {L"Az09-_.", L"Az09-_."},
        {L"k=v?x/y%", L"k%3Dv%3Fx%2Fy%25"},
        {L"\u00fc", L"%C3%BC"},
        {L"\u66f4", L"%E6%9B%B4"},
        {L"", L""},
        {std::wstring(L"ab\0cd", 5), L"ab"}, // ends at the first zero byte
    };
    for (const auto& c : cases) EXPECT_EQ(UrlEncode(c.in), c.out) << narrow(c.in);
}

TEST(GlobalUIDTest, TheFormsOfTheIdentifier)
{
    EXPECT_EQ(GlobalUID::FromAddresses({L"00155D010203"}), Md5Hex(std::string("00155D010203")));
    const std::wstring two = GlobalUID::FromAddresses({L"00155D010203", L"0A0000000001"});
    EXPECT_EQ(two, L"2-" + Md5Hex(std::string("00155D010203|0A0000000001")));
    EXPECT_EQ(GlobalUID::FromAddresses({L"0A0000000001", L"00155D010203"}), two) << "order does not matter";
    // The entries need not look like addresses, since FromAddresses only sorts, joins and hashes
    // them.
    EXPECT_EQ(GlobalUID::FromAddresses({L"AA", L"BB", L"AA"}), L"3-" + Md5Hex(std::string("AA|AA|BB")))
        << "duplicates stay";
    // 17 is 11 in hexadecimal, so this tells the prefix apart from a decimal count.
    std::vector<std::wstring> many(17, L"00");
    EXPECT_EQ(GlobalUID::FromAddresses(many).substr(0, 3), L"11-");
    EXPECT_EQ(GlobalUID::FromAddresses({}), L"");
    const std::wstring r = GlobalUID::RandomId();
    // Two characters for "g-" and 32 for the hexadecimal digits of an MD5.
    EXPECT_EQ(r.size(), 34u);
    EXPECT_EQ(r.substr(0, 2), L"g-");
    EXPECT_NE(GlobalUID::RandomId(), r);
}

TEST(GlobalUIDTest, FetchIsStableWithinTheProcess)
{
    const std::wstring a = GlobalUID::Fetch();
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(GlobalUID::Fetch(), a);
    // Reading the adapters again has to lead to the same text, which assumes that they do not
    // change between the calls. Without addresses Fetch must have taken the random form.
    const auto addresses = GlobalUID::AdapterAddresses();
    if (!addresses.empty())
        EXPECT_EQ(a, GlobalUID::FromAddresses(addresses));
    else
        EXPECT_EQ(a.substr(0, 2), L"g-");
}

TEST(UpdateReportQuery, OrderOptionalValuesAndTheDetailCut)
{
    UpdateReportRecord r;
    r.r = L"R1";
    r.n = L"N1";
    r.success = 0;
    r.sv = L"04000100";
    r.status = 203;
    // With the optional values unset, only the fixed ones and scode appear.
    EXPECT_EQ(CUpdateReport::BuildQuery(r), L"report?r=R1&n=N1&s=0&sv=04000100&scode=203");
    r.tv = L"05010000";
    r.guid = L"2-abc";
    r.pid = L"quelo";
    r.t = L"20260101120000";
    r.uid = 9;
    r.um = 2;
    r.detail = L"[UE_HttpSocket] a=b&c";
    // Fixes the order of the values; "&" and "=" inside the detail come out encoded, so they
    // cannot be taken for separators.
    EXPECT_EQ(CUpdateReport::BuildQuery(r),
              L"report?r=R1&n=N1&s=0&sv=04000100&tv=05010000&guid=2-abc&pid=quelo&t=20260101120000&uid=9&um=2&scode=203"
              L"&detail=%5BUE_HttpSocket%5D%20a%3Db%26c");
    // 1500 lies above the cut of 1024, and "x" is not escaped, so the encoded length equals the
    // cut length.
    r.detail = std::wstring(1500, L'x');
    const std::wstring q = CUpdateReport::BuildQuery(r);
    // 8 is the length of "&detail="; the detail comes last, so the rest of the text is its value.
    EXPECT_EQ(q.substr(q.find(L"&detail=") + 8), std::wstring(1024, L'x'));
}

TEST(ExperienceReportQuery, TimingAndChoiceForms)
{
    ExperienceRecord e;
    e.ci = EK_RoutineTime;
    e.r = L"R";
    e.n = L"N";
    e.sv = L"04000100";
    e.tv = L"05010000";
    e.uid = 3;
    e.um = 1;
    e.detail = L"{\"download\":1234}";
    EXPECT_EQ(CExperienceReport::BuildQuery(e),
              L"ci=2501&r=R&n=N&sv=04000100&tv=05010000&uid=3&um=1&detail=%7B%22download%22%3A1234%7D");
    ExperienceRecord c;
    c.ci = EK_Later;
    EXPECT_EQ(CExperienceReport::BuildQuery(c), L"ci=1002&r=&n=&sv=");
}

TEST(ReportSendTest, BothReportsReachTheDefaultHostWithTheirQueries)
{
    UpdateServer server;
    ASSERT_TRUE(server.start({Route::reply("/report", 200, "ok"), Route::reply("/ci/report", 200, "ok")}))
        << server.error();
    // Set before the first report, because each report asks for the default host when it builds
    // its URL.
    HostSetting host(server.host());
    UpdateReportRecord r;
    r.r = L"R1";
    r.status = 450;
    r.detail = L"disk full & more";
    EXPECT_TRUE(CUpdateReport::ReportRlt(r));
    CExperienceReport exp;
    exp.record.ci = EK_UpdateNow;
    exp.record.tv = L"05010000";
    // Going through the thread covers run() as well, and waiting for its end keeps the request
    // ahead of the reading of the targets below.
    ASSERT_TRUE(exp.start());
    ASSERT_TRUE(exp.wait(10000));
    CExperienceReport none;
    // A fresh record has ci 0; the count of two targets below confirms that no request went out.
    EXPECT_FALSE(none.Report()) << "ci 0 sends nothing";
    const auto targets = server.requestTargets();
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0], "/report?r=R1&n=&s=0&sv=&scode=450&detail=disk%20full%20%26%20more");
    EXPECT_EQ(percentDecode(queryValue(targets[0], "detail")), "disk full & more");
    EXPECT_EQ(targets[1], "/ci/report?ci=1001&r=&n=&sv=&tv=05010000");
}

TEST(ReportSendTest, AnAnswerThatNeverEndsOrNeverComesHoldsNoRunUp)
{
    SilenceLimit limit(1500);
    Route endless = Route::reply("/report", 200);
    endless.endless = true; // as fast as it can, without end
    Route trickle = Route::reply("/ci/report", 200);
    trickle.endless = true;
    trickle.endlessPiece = 1;
    trickle.endlessIntervalMs = 100; // never silent, never ending
    Route silent = Route::reply("/report", 200);
    silent.silent = true;
    Route slow = Route::reply("/report", 200, "thanks");
    slow.delayMs = 800;
    struct Case {
        const char* what;
        std::vector<Route> routes;
        bool experience;
        bool ok;
        ULONGLONG atLeast, below;
    } cases[] = {
        {"endless answer", {endless}, false, true, 0, 1500},
        {"trickling answer", {trickle}, true, false, 1400, 4000},
        {"silent server", {silent}, false, false, 1400, 4000},
        {"slow answer", {slow}, false, true, 700, 4000},
    };
    UpdateServer server;
    ASSERT_TRUE(server.start()) << server.error();
    HostSetting host(server.host());
    for (const auto& c : cases) {
        server.setRoutes(c.routes);
        server.clearRequests();
        const ULONGLONG at = ::GetTickCount64();
        bool ok = false;
        if (c.experience) {
            CExperienceReport exp;
            exp.record.ci = EK_Later;
            ASSERT_TRUE(exp.start());
            ASSERT_TRUE(exp.wait(10000)) << c.what;
            DWORD code = 2; // the thread's exit code is the report's result
            ASSERT_TRUE(::GetExitCodeThread(exp.handle(), &code));
            ok = code == 1;
        } else {
            UpdateReportRecord r;
            r.r = L"R1";
            ok = CUpdateReport::ReportRlt(r);
        }
        const ULONGLONG took = ::GetTickCount64() - at;
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_GE(took, c.atLeast) << c.what;
        EXPECT_LT(took, c.below) << c.what;
        EXPECT_EQ(server.requestLines().size(), 1u) << c.what << ": one report, sent once";
    }
}

} // namespace

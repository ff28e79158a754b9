// Timer checks of the real updater against servers that accept and then fall silent: before
// the header, in a package's body, in a report's answer. Every run ends by itself within the
// HTTP silence limit times the tries it makes, with the status the failing step gives, and the
// server sees one request per try. The checked build's updater takes a shortened silence limit
// from QUELO_HTTP_SILENCE_MS.
#include "common/Path.h"
#include "testsupport/TestSupport.h"
#include "testsupport/UpdateServer.h"
#include "testsupport/e2e/InstallLayout.h"
#include "testsupport/e2e/ReleaseBuild.h"
#include <gtest/gtest.h>

using namespace quelo;
using namespace quelo::test;

namespace {

constexpr DWORD kSilenceMs = 2000;

class SilentServerRun : public ::testing::Test {
protected:
    TempFolder work{L"silent"};
    std::wstring root = work / L"Quelo\\";
    std::wstring next = work / L"next\\5.1\\";
    std::wstring release = work / L"release\\";
    std::wstring data;
    UpdateServer server;

    void SetUp() override
    {
        ASSERT_TRUE(e2e::layOutInstalledVersion(binFolder(), root));
        ASSERT_TRUE(e2e::layOutNextVersion(binFolder(), next));
        data = updateDataFolder(root);
        std::string output;
        ASSERT_TRUE(e2e::buildRelease(root + e2e::kOldDir, next, release, work.path(), false, output)) << output;
        ASSERT_TRUE(server.start()) << server.error();
    }
    void TearDown() override
    {
        e2e::endProcessesUnder(work.path(), 10000);
        removeTree(data);
    }

    // The offer, the version file and the reports as a sound server gives them.
    Route offer() const
    {
        return Route::reply("/check4update", 200,
                            "updateV2.xml\r\nr=R1\r\nn=N1\r\ns=1\r\ncdnl=" + narrow(server.host()) + "\r\n");
    }
    Route versionFile() const
    {
        Route r;
        r.path = "/updateV2.xml";
        r.folder = release;
        r.file = "updateV2.xml";
        return r;
    }

    // A timer check; returns how long it took, and fails the test when it does not end.
    ULONGLONG timedRun(DWORD* exitCode = nullptr)
    {
        const std::vector<std::wstring> env = {L"QUELO_UPDATE_HOST=" + server.host(),
                                               L"QUELO_RULE_HOST=" + server.refusingHost(),
                                               L"QUELO_HTTP_SILENCE_MS=" + std::to_wstring(kSilenceMs),
                                               L"no_proxy=127.0.0.1,localhost"};
        Process p;
        EXPECT_TRUE(startProcess(root + L"quelolauncher.exe", L"-check -timer", p, L"", env));
        const ULONGLONG at = ::GetTickCount64();
        const DWORD code = p.wait(60000);
        const ULONGLONG took = ::GetTickCount64() - at;
        EXPECT_NE(code, WAIT_TIMEOUT) << "the run did not end";
        if (exitCode) *exitCode = code;
        return took;
    }
    std::string reportStatus()
    {
        for (const auto& t : server.requestTargets())
            if (t.rfind("/report?", 0) == 0) return queryValue(t, "scode");
        return "none";
    }
};

TEST_F(SilentServerRun, AnUpdateServerSilentBeforeItsHeaderEndsTheCheck)
{
    Route silent = offer();
    silent.silent = true;
    server.setRoutes({silent, Route::reply("/report", 200, "")});
    const ULONGLONG took = timedRun();
    // One update host that answers nothing, one that refuses: one silence.
    EXPECT_GE(took, kSilenceMs);
    EXPECT_LT(took, kSilenceMs + 8000);
    EXPECT_EQ(server.requestCount("/check4update"), 1);
    EXPECT_EQ(server.requestCount("/updateV2.xml"), 0);
    EXPECT_EQ(reportStatus(), "none") << "no report when no update server answered (100)";
}

TEST_F(SilentServerRun, APackageBodyThatStopsEndsTheDownloadAfterThreePasses)
{
    Route stalled = Route::files("/packs/", release + L"packs");
    stalled.stallAfter = 100;
    stalled.stallSeconds = 600;
    server.setRoutes({offer(), versionFile(), Route::reply("/report", 200, ""), Route::reply("/ci/report", 200, ""),
                      stalled, Route::files("/", release)});
    const ULONGLONG took = timedRun();
    auto isPackage = [](const std::string& t) { return t.size() > 4 && t.compare(t.size() - 4, 4, ".cab") == 0; };
    std::vector<std::string> packages;
    for (const auto& t : server.requestTargets())
        if (isPackage(t)) packages.push_back(t);
    ASSERT_EQ(packages.size(), 3u) << "one request per pass for the first package, then the download stops";
    EXPECT_EQ(packages[1], packages[0]);
    EXPECT_EQ(packages[2], packages[0]);
    EXPECT_GE(took, 3 * kSilenceMs);
    EXPECT_LT(took, 3 * kSilenceMs + 10000);
    EXPECT_EQ(reportStatus(), "203");
    EXPECT_EQ(server.requestCount("/report"), 1);
}

TEST_F(SilentServerRun, AReportWhoseAnswerNeverComesOrNeverEndsDoesNotHoldTheRunUp)
{
    Route silentReport = Route::reply("/report", 200);
    silentReport.silent = true;
    Route endlessReport = Route::reply("/report", 200);
    endlessReport.endless = true;
    endlessReport.endlessPiece = 16;
    endlessReport.endlessIntervalMs = 50; // never silent, never ending
    for (const Route& report : {silentReport, endlessReport}) {
        server.clearRequests();
        // The first package is missing on the host: a quick failure (203) that is reported.
        server.setRoutes({offer(), versionFile(), report, Route::reply("/ci/report", 200, "")});
        const ULONGLONG took = timedRun();
        EXPECT_EQ(reportStatus(), "203");
        EXPECT_EQ(server.requestCount("/report"), 1);
        EXPECT_GE(took, kSilenceMs);
        EXPECT_LT(took, kSilenceMs + 8000);
    }
}

} // namespace

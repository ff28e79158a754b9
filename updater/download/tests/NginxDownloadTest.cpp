// A real web server in the loop: nginx as the download host.
#include "DownloadFixture.h"
#include "testsupport/NginxServer.h"
#include "installstate/DownloadState.h"

using namespace quelo;
using namespace quelo::test;

namespace {

TEST(NginxDownloadTest, PackagesFromNginxAreFetchedVerifiedAndRecorded)
{
    NginxServer nginx;
    ASSERT_TRUE(nginx.start()) << nginx.error();
    TempFolder data{L"ngx"};
    ::CreateDirectoryW((nginx.root() + L"v51").c_str(), nullptr);
    DownloadParams params;
    DownloadRecorder recorder;
    // There is no fixture here, so the parameters are filled in by hand. The recorder is declared
    // outside the downloaders' scopes because they report to it by pointer.
    params.observer = &recorder;
    params.stateFile = stateFileBelow(data.path());
    params.downloadHosts = nginx.host();
    params.PatchMode = 2;
    params.version.verNo = L"5.1";
    // The sizes run from a single byte over both sides of 1024 to a body that is much larger.
    const size_t sizes[] = {1, 1023, 1024, 1025, 300000};
    for (size_t i = 0; i < 5; ++i) {
        const std::string bytes = packageBytes("n" + std::to_string(i), sizes[i]);
        PackInfo p;
        p.name = L"p" + std::to_wstring(i) + L".cab";
        // Odd packs get a leading slash and even ones don't: v51/p0.cab but /v51/p1.cab. Both
        // forms must lead to the same folder.
        p.url = i % 2 ? L"/v51/" + p.name : L"v51/" + p.name;
        p.packMD5 = md5Of(bytes);
        ASSERT_TRUE(writeFile(nginx.root() + L"v51\\" + p.name, bytes));
        params.version.packs.push_back(p);
    }
    {
        CDownloader d;
        d.Init(params);
        ASSERT_TRUE(d.Start());
        ASSERT_TRUE(d.wait(60000));
        EXPECT_EQ(recorder.snapshot().back(), "finished:fresh");
    }
    for (const auto& p : params.version.packs)
        EXPECT_EQ(md5Of(readFileOrEmpty(downloadFolderBelow(data.path()) + p.name)), p.packMD5) << narrow(p.name);
    DownloadStateFile state;
    ASSERT_TRUE(ReadDownloadState(params.stateFile, state));
    EXPECT_TRUE(state.complete());
    EXPECT_EQ(state.packs.size(), 5u);

    // A package nginx does not have: 404 on each of the three passes.
    PackInfo missing;
    missing.name = L"gone.cab";
    missing.url = L"v51/gone.cab";
    // The digest only fills the field; a 404 brings no package to compare with it.
    missing.packMD5 = md5Of("x");
    params.version.packs = {missing};
    recorder.events.clear();
    CDownloader d;
    d.Init(params);
    ASSERT_TRUE(d.Start());
    ASSERT_TRUE(d.wait(60000));
    EXPECT_EQ(recorder.snapshot().back(), "error:203");
    EXPECT_NE(d.GetErrorText().find(L"NetErrorCode=404"), std::wstring::npos);
    // The server's own log confirms the number of attempts independently of the downloader's
    // report.
    const std::string log = nginx.accessLog();
    size_t count = 0;
    // Moving on by one character after a match keeps find from returning the same place again.
    for (size_t at = 0; (at = log.find("GET /v51/gone.cab HTTP/1.1\" 404", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, 3u) << log;
}

} // namespace

// Signed releases end to end: an installed 4.0 whose updater has the test publisher key built
// in (quelolauncher_signedtest.exe), releases signed by the release builder with the test keys,
// the test update server. A validly signed release installs; a forged, unsigned, replayed or
// rolled-back one is refused with its code before any package is fetched; a package that does
// not match its signed SHA-256 is refused at the download (204) and at the install run (307).
#include "common/Md5.h"
#include "common/Path.h"
#include "testsupport/TestSupport.h"
#include "testsupport/UpdateServer.h"
#include "testsupport/e2e/InstallLayout.h"
#include "testsupport/e2e/ReleaseBuild.h"
#include "updater/control/CUpdateUtils.h"
#include <gtest/gtest.h>
#include <functional>

using namespace quelo;
using namespace quelo::test;

namespace {

// Bounds a single launcher run and also the waits for what an install run does after its launcher
// has returned.
constexpr DWORD kRunMs = 60000;
// Fourteen digits, year first and seconds last, so a later time is also the larger number. The
// first test looks for this value in the log as literal text, so both must be changed together.
constexpr const char* kSignedAt = "20270101120000";
const std::string kKeys = QUELO_TEST_KEYS; // host path of the build's test keys

// Single quotes keep spaces and dollar signs literal in the host shell. The text itself must not
// contain a single quote, as that would end the quoting early.
std::string shellQuoted(const std::string& s)
{
    return "'" + s + "'";
}

// Holds one installed version, one release folder and one server per test. The folder members are
// built from `work`, so it has to stay declared before them. The paths end in a backslash because
// the tests append file names directly.
class SignedUpdate : public ::testing::Test {
protected:
    TempFolder work{L"signed"};
    std::wstring root = work / L"Quelo\\";
    std::wstring next = work / L"next\\5.1\\";
    std::wstring release = work / L"release\\";
    // The signed release as it was first built. Tests change only the copy in `release`, and the
    // table test restores that copy from here instead of running the release builder again.
    std::wstring pristine = work / L"pristine\\";
    std::wstring data;
    UpdateServer server;
    std::vector<std::wstring> env;

    void SetUp() override
    {
        ASSERT_TRUE(e2e::layOutInstalledVersion(binFolder(), root));
        ASSERT_TRUE(e2e::layOutNextVersion(binFolder(), next));
        // The installed updater is the one a publisher with a key ships.
        ASSERT_TRUE(copyFileTo(binPath(L"quelolauncher_signedtest.exe"), root + L"quelolauncher.exe"));
        // The version folder gets the same launcher as the root. buildSigned hands this folder to
        // the release builder as the old version, so the swap has to come before the first build.
        ASSERT_TRUE(copyFileTo(binPath(L"quelolauncher_signedtest.exe"), root + e2e::kOldDir + L"\\quelolauncher.exe"));
        data = updateDataFolder(root);
        // Whatever an earlier run left for this root, such as a finished download or an accepted
        // signing time, would change the outcome of the next check.
        removeTree(data);
        ASSERT_NO_FATAL_FAILURE(buildSigned(pristine, kSignedAt));
        ASSERT_NO_FATAL_FAILURE(
            host("cp -r " + shellQuoted(hostPathOf(pristine)) + " " + shellQuoted(hostPathOf(release))));
    }
    void TearDown() override
    {
        // An install run can outlive the launcher call that started it, and Windows does not
        // delete the image of a running program. The processes therefore end first, and the
        // folders go afterwards.
        e2e::endProcessesUnder(work.path(), 10000);
        e2e::endProcessesUnder(data, 10000);
        removeTree(data);
    }

    // Returns void because ASSERT_TRUE needs it. A failure leaves only this helper, so a caller
    // that must stop as well wraps the call in ASSERT_NO_FATAL_FAILURE.
    void host(const std::string& command)
    {
        std::string output;
        ASSERT_TRUE(e2e::runHostShell(command, work.path(), output)) << command << "\n" << output;
    }
    // A release of 5.1 (or what `extra` says) signed by the test key `key` at `signedAt`.
    void buildSigned(const std::wstring& folder, const std::string& signedAt, const std::string& extra = "",
                     const std::string& key = "publisher")
    {
        std::string output;
        ASSERT_TRUE(e2e::buildRelease(root + e2e::kOldDir, next, folder, work.path(), false, output,
                                      "--sign-key " + shellQuoted(kKeys + "/" + key + ".key") + " --signed-at " +
                                          signedAt + " " + extra))
            << output;
    }
    // Signs the release's updateV2.xml as it now is with the test key `key`.
    void sign(const std::wstring& folder, const std::string& key)
    {
        const std::string xml = hostPathOf(folder + L"updateV2.xml");
        // PyNaCl makes an Ed25519 signature over the exact bytes of the file and writes it as hex
        // with a newline. The key file holds the private seed as hex. One changed byte invalidates
        // the result, so this has to run after the last edit of the version file.
        host("/usr/bin/python3 -c 'import sys, nacl.signing as s; k = "
             "s.SigningKey(bytes.fromhex(open(sys.argv[1]).read().strip())); "
             "open(sys.argv[3], \"w\").write(k.sign(open(sys.argv[2], \"rb\").read()).signature.hex() + \"\\n\")' " +
             shellQuoted(kKeys + "/" + key + ".key") + " " + shellQuoted(xml) + " " + shellQuoted(xml + ".sig"));
    }
    std::string versionFile() { return readFileOrEmpty(release + L"updateV2.xml"); }
    // Changes the first occurrence only and leaves updateV2.xml.sig as it is. The release
    // therefore stops verifying until sign() is called again.
    void replaceInVersionFile(const std::string& from, const std::string& to)
    {
        std::string text = versionFile();
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        ASSERT_TRUE(writeFile(release + L"updateV2.xml", text));
    }

    // The server offers the release (silence 1) from `downloadHosts` (default: itself).
    void startServer(const std::string& downloadHosts = "")
    {
        // A second call keeps the running server and its host and only replaces the routes and
        // `env`, so tests can call this again to offer other download hosts.
        if (!server.running()) ASSERT_TRUE(server.start()) << server.error();
        const std::string hosts = downloadHosts.empty() ? narrow(server.host()) : downloadHosts;
        ASSERT_TRUE(server.setRoutes({
            Route::reply("/check4update", 200, "updateV2.xml\r\nr=R1\r\nn=N2\r\ns=1\r\ncdnl=" + hosts + "\r\n"),
            Route::reply("/check4install", 200, ""),
            Route::reply("/report", 200, ""),
            Route::reply("/ci/report", 200, ""),
            Route::files("/", release),
        }));
        // launch() passes these variables to the program, so startServer has to come before the
        // first launch. They point the update requests at the test server and the rule requests at
        // a host that refuses them.
        env = {L"QUELO_UPDATE_HOST=" + server.host(), L"QUELO_RULE_HOST=" + server.refusingHost(),
               L"no_proxy=127.0.0.1,localhost", L"QUELO_UI_ANSWERS=" + (work / L"answers.txt")};
        ASSERT_TRUE(writeFile(work / L"answers.txt", ""));
    }
    // Returns the exit code. The tests expect 0 for a refused release too, so a refusal has to be
    // read from the reports, the log and the state file.
    DWORD launch(const std::wstring& args) { return runProcess(root + L"quelolauncher.exe", args, kRunMs, L"", env); }

    // Matches `part` anywhere in the target and keeps the request order. "/report?" thus also
    // finds targets under "/ci/report?", which the report helpers drop by testing for a match at
    // position 0.
    std::vector<std::string> targetsWith(const std::string& part)
    {
        std::vector<std::string> out;
        for (const auto& t : server.requestTargets())
            if (t.find(part) != std::string::npos) out.push_back(t);
        return out;
    }
    // Keeps duplicates and order, so comparing the result with a one-element list also proves that
    // no second report was sent.
    std::vector<std::string> reportCodes()
    {
        std::vector<std::string> codes;
        for (const auto& t : targetsWith("/report?"))
            if (t.rfind("/report?", 0) == 0) codes.push_back(queryValue(t, "scode"));
        return codes;
    }
    bool reported(const std::string& code)
    {
        for (const auto& c : reportCodes())
            if (c == code) return true;
        return false;
    }
    // The detail text of the report with status `code` (empty when there is none).
    std::string reportDetail(const std::string& code)
    {
        // The first matching report wins. The detail travels percent-encoded in the query and is
        // decoded here, so tests can compare plain text.
        for (const auto& t : targetsWith("/report?"))
            if (t.rfind("/report?", 0) == 0 && queryValue(t, "scode") == code)
                return percentDecode(queryValue(t, "detail"));
        return std::string();
    }
    std::string stateFile() { return readFileOrEmpty(data + L"updatefiles\\dlstate.xml"); }
    // Looks for the literal element in the state file. A state file that is absent or has no such
    // flag counts as not downloaded.
    bool downloaded() { return stateFile().find("<state flag=\"ok\"/>") != std::string::npos; }
    std::wstring currentVersion()
    {
        // A new object loads the configuration on each call, so a poll sees what the updater
        // process has written meanwhile. The result is the version's full folder with a trailing
        // backslash; the version number is dropped.
        CUpdateUtils utils;
        utils.loadConfig(root.c_str());
        std::wstring no, folder;
        utils.GetCurrentVersion(no, folder);
        return folder;
    }
    std::wstring log()
    {
        const std::string bytes = readFileOrEmpty(sharedLog);
        if (bytes.size() <= logStart) return {};
        // Offsets are in bytes and the log is UTF-16, hence the division by two: with logStart
        // 1000 and a file of 1200 bytes, the last 100 characters are returned. Other processes may
        // have written some of them.
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + logStart), (bytes.size() - logStart) / 2);
    }
    std::wstring sharedLog = updateFolder() + L"Update.log";
    // Taken when the fixture is constructed, so older log text is left out. It reads `sharedLog`
    // and must stay declared after it.
    size_t logStart = readFileOrEmpty(sharedLog).size();

    // The hand-over after a complete download: the install run installs 5.1 (or fails).
    void installRun() { EXPECT_EQ(launch(L"-quelo"), 0u); }
    void expectInstalled()
    {
        // The launcher's return does not mean that the installation is finished, so the version
        // switch and the 901 report are polled. The new file is compared only after both have been
        // seen.
        ASSERT_TRUE(waitFor([&] { return currentVersion() == root + e2e::kNewDir + L"\\"; }, kRunMs)) << narrow(log());
        ASSERT_TRUE(waitFor([&] { return reported("901"); }, 20000)) << narrow(log());
        EXPECT_EQ(readFileOrEmpty(root + e2e::kNewDir + L"\\res\\new.bin"), readFileOrEmpty(next + L"res\\new.bin"));
    }
};

TEST_F(SignedUpdate, ASignedReleaseIsVerifiedAtTheCheckAndAgainByTheInstallRunAndInstalls)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    EXPECT_EQ(launch(L"-check -timer"), 0u);
    ASSERT_TRUE(downloaded()) << narrow(log());
    // Exactly one request: the check fetches the signature once, and the install run later works
    // from the kept copy.
    EXPECT_EQ(targetsWith("/updateV2.xml.sig").size(), 1u);
    EXPECT_NE(log().find(L"CUpdateChecker::_checkSigningTime, the signature of http://" + server.host() +
                         L"/updateV2.xml verified, signed at 20270101120000."),
              std::wstring::npos)
        << narrow(log());
    // The verified pair lies beside the download, byte for byte.
    EXPECT_EQ(readFileOrEmpty(data + L"updatefiles\\updateV2.xml"), readFileOrEmpty(release + L"updateV2.xml"));
    EXPECT_EQ(readFileOrEmpty(data + L"updatefiles\\updateV2.xml.sig"), readFileOrEmpty(release + L"updateV2.xml.sig"));
    EXPECT_TRUE(reported("900"));

    // Drops the requests of the check, so that the 901 awaited below can only come from the
    // install run.
    server.clearRequests();
    installRun();
    ASSERT_NO_FATAL_FAILURE(expectInstalled());
    EXPECT_NE(log().find(L"CInstaller::validDownload, the kept signed version file verified."), std::wstring::npos);
}

// Each forged or unusable release is refused by the check with its code: no package is
// requested, nothing is downloaded or installed, and the report carries the code.
TEST_F(SignedUpdate, ForgedReplayedOrRolledBackReleasesAreRefusedBeforeAnyPackageIsFetched)
{
    // `prepare` turns a restored, validly signed release into the bad one, with the server already
    // running. `code` is the only status that may be reported, and `logText` must appear in the
    // log written after `prepare`.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* code;
        const wchar_t* logText;
    };
    const Case cases[] = {
        {"one byte of updateV2.xml changed", [&] { replaceInVersionFile("Quelo update", "Quelo updatf"); }, "105",
         L"does not verify"},
        {"the signature missing", [&] { ASSERT_TRUE(::DeleteFileW((release + L"updateV2.xml.sig").c_str())); }, "105",
         L"could not be fetched"},
        {"a signature by another key", [&] { sign(release, "other"); }, "105", L"does not verify"},
        {"the signature of another release",
         [&] {
             const std::wstring otherRelease = work / L"other\\";
             removeTree(otherRelease);
             // The right key signs this release one second later than the served one. Its
             // signature is genuine but belongs to other bytes, so it must not verify here.
             buildSigned(otherRelease, "20270101120001");
             ASSERT_TRUE(copyFileTo(otherRelease + L"updateV2.xml.sig", release + L"updateV2.xml.sig"));
         },
         "105", L"does not verify"},
        {"an older Signed after a newer one was accepted",
         [&] {
             // A release signed a day later is accepted (and downloaded) first...
             const std::wstring newer = work / L"newer\\";
             removeTree(newer);
             buildSigned(newer, "20270102120000");
             // The server serves the `release` folder, so the newer release has to take its place
             // under the same path.
             host("rm -rf " + shellQuoted(hostPathOf(release)) + " && cp -r " + shellQuoted(hostPathOf(newer)) + " " +
                  shellQuoted(hostPathOf(release)));
             startServer();
             EXPECT_EQ(launch(L"-check -timer"), 0u);
             ASSERT_TRUE(downloaded()) << narrow(log());
             // ...then the download is gone and the earlier release is served again.
             removeTree(data + L"updatefiles");
             // Only the download folder was removed, not all of `data`, so the accepted time
             // 20270102120000 is still known. The restored release carries 20270101120000, which
             // is earlier, and is refused although its signature is valid.
             host("rm -rf " + shellQuoted(hostPathOf(release)) + " && cp -r " + shellQuoted(hostPathOf(pristine)) +
                  " " + shellQuoted(hostPathOf(release)));
             server.clearRequests();
         },
         "105", L"before the accepted 20270102120000"},
        {"an offered version older than the installed one",
         [&] {
             removeTree(release);
             // Signed with the publisher key at the usual time, so the signature passes and the
             // version comparison alone decides: 03000000 is below 04000100.
             buildSigned(release, kSignedAt, "--verno 3.0.0.0 --univer 03000000 --dir 3.0");
         },
         "106", L"the offered version 03000000 is older than the installed 04000100"},
        {"a package without PackSHA256",
         [&] {
             std::string text = versionFile();
             const size_t at = text.find(" PackSHA256=\"");
             ASSERT_NE(at, std::string::npos);
             // Removes the whole attribute, 78 characters: 13 for the space, the name, the equals
             // sign and the opening quote, 64 hex digits, and the closing quote.
             text.erase(at, 13 + 64 + 1);
             ASSERT_TRUE(writeFile(release + L"updateV2.xml", text));
             // Without a new signature the edit would be refused with 105 before the absent
             // attribute could matter.
             sign(release, "publisher");
         },
         "103", L"names a package without PackSHA256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the signing time accepted in an earlier case. Otherwise the releases signed at
        // kSignedAt in the cases after the replay would be refused as older.
        removeTree(data);
        // The old folder has to go first: `cp -r` onto an existing folder would put the copy
        // inside it and leave the previous case's files in place.
        host("rm -rf " + shellQuoted(hostPathOf(release)) + " && cp -r " + shellQuoted(hostPathOf(pristine)) + " " +
             shellQuoted(hostPathOf(release)));
        ASSERT_NO_FATAL_FAILURE(startServer());
        ASSERT_NO_FATAL_FAILURE(c.prepare());
        server.clearRequests();
        // Marked after `prepare`, because the replay case makes a successful run of its own there,
        // whose log lines must not count.
        const size_t logMark = log().size();
        EXPECT_EQ(launch(L"-check -timer"), 0u);
        EXPECT_FALSE(downloaded());
        EXPECT_TRUE(targetsWith("/packs/").empty()) << "no package is fetched";
        EXPECT_EQ(reportCodes(), std::vector<std::string>{c.code}) << narrow(log().substr(logMark));
        EXPECT_NE(log().find(c.logText, logMark), std::wstring::npos) << narrow(log().substr(logMark));
        // The report's text names the failure (and, for a signature, the host).
        const std::string detail = reportDetail(c.code);
        // Codes other than 105 and 106 fall through to the last tag, which fits the 103 case. A
        // new case with another code needs its own branch.
        const std::string tag = c.code == std::string("105")   ? "[UE_Signature]"
                                : c.code == std::string("106") ? "[UE_VersionRollback]"
                                                               : "[UE_XMLContentInvalid]";
        EXPECT_NE(detail.find(tag), std::string::npos) << detail;
        if (c.code == std::string("105"))
            EXPECT_NE(detail.find("no valid signature from " + narrow(server.host()) + ")"), std::string::npos)
                << detail;
        EXPECT_EQ(currentVersion(), root + e2e::kOldDir + L"\\");
    }
}

TEST_F(SignedUpdate, APackageWhoseSha256DiffersThoughItsMd5MatchesIsNotCountedAsDownloaded)
{
    // The signed file names another SHA-256 for the cabinet; its MD5 is still the package's.
    const std::string text = versionFile();
    const size_t at = text.find("PackSHA256=\"");
    ASSERT_NE(at, std::string::npos);
    // `PackSHA256="` is 12 characters long, so this is the first hex digit. It becomes 1 if it was
    // 0 and 0 otherwise, so the hash is sure to differ while keeping its length.
    const char first = text[at + 12];
    ASSERT_NO_FATAL_FAILURE(
        replaceInVersionFile(text.substr(at, 13), "PackSHA256=\"" + std::string(1, first == '0' ? '1' : '0')));
    // Signing again lets the version file pass the check, so the run gets as far as the package
    // and fails on its hash.
    ASSERT_NO_FATAL_FAILURE(sign(release, "publisher"));
    ASSERT_NO_FATAL_FAILURE(startServer());
    EXPECT_EQ(launch(L"-check -timer"), 0u);
    EXPECT_FALSE(downloaded());
    EXPECT_FALSE(targetsWith("/packs/").empty()) << "the package was fetched";
    EXPECT_EQ(reportCodes(), std::vector<std::string>{"204"});
    EXPECT_NE(reportDetail("204").find("[UE_FileVerify] CDownloader::_downloadFile, strRequiredSHA256="),
              std::string::npos)
        << reportDetail("204");
    EXPECT_EQ(currentVersion(), root + e2e::kOldDir + L"\\");
}

TEST_F(SignedUpdate, APackageReplacedInTheDataFolderAfterItsDownloadFailsTheInstallRunWith307)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    EXPECT_EQ(launch(L"-check -timer"), 0u);
    ASSERT_TRUE(downloaded()) << narrow(log());
    // A local user swaps the cabinet and, to pass the MD5 check, its PackMD5 in the state file.
    const std::wstring cab = data + L"updatefiles\\quelo_05010000.cab";
    // Has to be read before the cabinet is overwritten, since it is the text to look for in the
    // state file.
    const std::wstring oldMd5 = Md5OfFile(cab);
    ASSERT_FALSE(oldMd5.empty());
    // The program serves only as a file with other content; it is not run from here.
    ASSERT_TRUE(copyFileTo(binPath(L"quelodiff.exe"), cab));
    std::string state = stateFile();
    const size_t at = state.find(narrow(oldMd5));
    ASSERT_NE(at, std::string::npos);
    // An MD5 is 32 hex digits, so the new value fits exactly over the old one. The signed version
    // file stays untouched and still names the original SHA-256, which the swapped cabinet cannot
    // match.
    state.replace(at, 32, narrow(Md5OfFile(cab)));
    ASSERT_TRUE(writeFile(data + L"updatefiles\\dlstate.xml", state));

    server.clearRequests();
    installRun();
    ASSERT_TRUE(waitFor([&] { return reported("307"); }, kRunMs)) << narrow(log());
    // The report says why.
    const std::string detail = reportDetail("307");
    EXPECT_NE(detail.find("CInstaller::validDownload (package quelo_05010000.cab does not match its signed SHA-256 "
                          "[UE_InvalidPatchFile])"),
              std::string::npos)
        << detail;
    EXPECT_EQ(currentVersion(), root + e2e::kOldDir + L"\\");
    // The swapped cabinet must be refused before extraction, so not even the new version's files
    // may appear beside the old version.
    EXPECT_FALSE(exists(root + e2e::kNewDir + L"\\res\\new.bin")) << "nothing was extracted";
}

TEST_F(SignedUpdate, AFirstHostWithABadSignatureIsSkippedAndTheSecondHostsReleaseInstalls)
{
    // The first download host serves a changed version file beside the true signature.
    const std::wstring forged = work / L"forged\\";
    ASSERT_TRUE(createFolderTree(forged));
    std::string text = versionFile();
    const size_t at = text.find("Quelo update");
    ASSERT_NE(at, std::string::npos);
    // Turns "Quelo" into "Kuelo": one byte differs and the length stays the same, so the copied
    // signature no longer fits.
    text[at] = 'K';
    ASSERT_TRUE(writeFile(forged + L"updateV2.xml", text));
    ASSERT_TRUE(copyFileTo(release + L"updateV2.xml.sig", forged + L"updateV2.xml.sig"));
    UpdateServer first;
    ASSERT_TRUE(first.start({Route::files("/", forged)})) << first.error();
    // The first call starts the server. The second builds the host list from its address, which is
    // evaluated before startServer is entered, so the two calls cannot be merged.
    ASSERT_NO_FATAL_FAILURE(startServer());
    ASSERT_NO_FATAL_FAILURE(startServer(narrow(first.host()) + "|" + narrow(server.host())));

    EXPECT_EQ(launch(L"-check -timer"), 0u);
    ASSERT_TRUE(downloaded()) << narrow(log());
    const auto firstTargets = first.requestTargets();
    // The first host must have been asked for both files, in this order, before the check moves on
    // to the second.
    ASSERT_GE(firstTargets.size(), 2u);
    EXPECT_EQ(firstTargets[0], "/updateV2.xml");
    EXPECT_EQ(firstTargets[1], "/updateV2.xml.sig");
    // The kept file must be the second host's, as the install run verifies it again.
    EXPECT_EQ(readFileOrEmpty(data + L"updatefiles\\updateV2.xml"), readFileOrEmpty(release + L"updateV2.xml"));
    installRun();
    ASSERT_NO_FATAL_FAILURE(expectInstalled());
}

} // namespace

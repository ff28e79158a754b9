// The core's parameters, the product information of the running version and the records
// the core fills for its workers.
#include "updater/state/tests/CoreFixture.h"
#include "updater/state/QueloProductProxy.h"
#include "updater/base/ServerSettings.h"
#include "testsupport/standin/StandinClient.h"

using namespace quelo;
using namespace quelo::test;

namespace {

using ProductInfoTest = CoreTest;

// base and data end with a backslash. Taking it off here and comparing with the originals shows
// that SetParam puts back exactly one.
TEST_F(ProductInfoTest, SetParamAddsTrailingBackslashesToTheFoldersOnly)
{
    UpdateParam p = param();
    p.strBaseVersionPath.pop_back();
    p.strDataPath.pop_back();
    p.strNewVersionPath.clear(); // an empty folder stays empty
    setUp(p);
    EXPECT_EQ(core->params().strBaseVersionPath, base);
    EXPECT_EQ(core->params().strDataPath, data);
    EXPECT_EQ(core->params().strNewVersionPath, L"");
}

// Follows one version module through the core: UniqueVersion becomes the source version in the
// check, install and download records, and ProductName the product id.
TEST_F(ProductInfoTest, ProductModuleAnswersTheKeysAndItsVersionBecomesTheSourceVersion)
{
    // Has to be in place before setUp, because SetParam reads the product information.
    ASSERT_TRUE(standin::installVersionModule(base, L"UniqueVersion=05000001\nFullProductVersion=5.0.0.1\n"
                                                    L"ProductVersionForStat=5.0.0\nProductName=QUELO Beta\n"));
    setUp();
    EXPECT_TRUE(core->productInfoOk());
    EXPECT_EQ(core->sv(), L"05000001");
    EXPECT_TRUE(log->has(L"CUpdateCore::SetParam, strProductVersion=[5.0.0.1, 5.0.0], strBaseVersionPath=" + base))
        << joined(log->lines());

    const CheckParams check = core->MakeCheckParams();
    EXPECT_EQ(check.pid, L"quelo beta"); // ASCII letters lowered
    EXPECT_EQ(core->pid(), L"quelo beta");
    EXPECT_EQ(check.sv, L"05000001");
    EXPECT_EQ(check.dataRoot, data);
    // Two hosts joined by a bar, the default update host first.
    EXPECT_EQ(check.updateHosts, defaultUpdateHost() + L"|" + ruleServerHost());
    EXPECT_EQ(check.downloadHosts, L"");
    EXPECT_EQ(core->MakeInstallParams().currentVersion, L"05000001");
    EXPECT_EQ(core->MakeDownloadParams().sourceVer, L"05000001");
}

// One way in which the base version folder can fail to give product information.
struct ModuleCase {
    const char* name;
    bool install; // put a module into the base version folder
    bool empty;   // the module without the export
    // Settings for the installed module, one per line. Not used when the module is missing or has
    // no export.
    const wchar_t* control;
};

// Test names carry the case name, not a dump of the case.
void PrintTo(const ModuleCase& c, std::ostream* os)
{
    *os << c.name;
}

class MissingProductInfo : public CoreTest, public ::testing::WithParamInterface<ModuleCase> {};

// Whatever the cause, the core goes on with the version 00000000 and the product id "quelo", so
// its workers still get a complete identity.
TEST_P(MissingProductInfo, LeavesTheFallbackIdentity)
{
    const ModuleCase& c = GetParam();
    // This module loads but has no export to ask, so the init fails at a later step than in the
    // other two cases.
    if (c.install && c.empty) {
        ASSERT_TRUE(standin::installEmptyModule(base + L"queloversion.dll"));
    }
    if (c.install && !c.empty) {
        ASSERT_TRUE(standin::installVersionModule(base, c.control));
    }
    setUp();
    EXPECT_FALSE(core->productInfoOk());
    EXPECT_EQ(core->sv(), L"00000000");
    EXPECT_TRUE(log->has(L"queloversion.dll init fail.")) << joined(log->lines());
    EXPECT_TRUE(log->has(L"CUpdateCore::SetParam, strProductVersion=[, ], strBaseVersionPath=" + base));
    // Only a module that cannot be loaded logs the loader's failure.
    EXPECT_EQ(log->hasPrefix(L"QueloProductProxy::init, LoadLibrary failed, strFilePath=" + base +
                             L"queloversion.dll, nErrorCode="),
              !c.empty);
    const CheckParams check = core->MakeCheckParams();
    EXPECT_EQ(check.pid, L"quelo");
    EXPECT_EQ(check.sv, L"00000000");
    EXPECT_EQ(core->MakeInstallParams().currentVersion, L"00000000");
}

// A missing file and a module that refuses to load both end in a LoadLibrary failure, so they
// expect the same log line.
INSTANTIATE_TEST_SUITE_P(Modules, MissingProductInfo,
                         ::testing::Values(ModuleCase{"Missing", false, false, L""},
                                           ModuleCase{"WithoutExport", true, true, L""},
                                           ModuleCase{"RefusesToLoad", true, false, L"fail=load\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Takes the proxy through its states: unready, loaded, released, loaded again. A query on an
// unready proxy gives an empty string and no error.
TEST(QueloProductProxy, ReleaseFreesTheModuleAndInitLoadsItAgain)
{
    TempFolder dir{L"proxy"};
    ASSERT_TRUE(standin::installVersionModule(dir.path(), L"UniqueVersion=07\n"));
    const std::wstring modulePath = dir / L"queloversion.dll";
    // Declared after dir, so it is destroyed before the folder that holds its module. Windows
    // can't delete a DLL that is still loaded.
    QueloProductProxy proxy;
    EXPECT_EQ(proxy.query(L"UniqueVersion"), L""); // not ready yet
    std::wstring folder = dir.path();
    folder.pop_back(); // the proxy adds the backslash
    ASSERT_TRUE(proxy.init(folder));
    // Asks Windows and not the proxy whether the module is in the process. The same question after
    // release() shows that it was really unloaded.
    EXPECT_NE(GetModuleHandleW(modulePath.c_str()), nullptr);
    EXPECT_EQ(proxy.query(L"UniqueVersion"), L"07");
    EXPECT_TRUE(proxy.init(L"Z:\\nowhere\\")); // already ready: the folder is not looked at
    proxy.release();
    EXPECT_FALSE(proxy.ready());
    EXPECT_EQ(GetModuleHandleW(modulePath.c_str()), nullptr);
    EXPECT_EQ(proxy.query(L"UniqueVersion"), L"");
    ASSERT_TRUE(proxy.init(dir.path()));
    EXPECT_EQ(proxy.query(L"UniqueVersion"), L"07");
}

struct FlagCase {
    int bForce, bManual, f;
};

// Force wins over manual: force gives 1 with or without manual, manual alone gives 2, neither
// gives 0.
TEST_F(ProductInfoTest, CheckRequestKindFollowsForceThenManual)
{
    const FlagCase cases[] = {{0, 0, 0}, {0, 1, 2}, {1, 0, 1}, {1, 1, 1}};
    for (const auto& c : cases) {
        UpdateParam p = param();
        p.bForce = c.bForce;
        p.bManual = c.bManual;
        p.uid = 123;
        p.sid = 45;
        // The same core gets new parameters in each round, so nothing from the round before may
        // carry over.
        setUp(p);
        const CheckParams check = core->MakeCheckParams();
        EXPECT_EQ(check.f, c.f) << c.bForce << c.bManual;
        EXPECT_EQ(check.uid, 123);
        // The record's cid is filled from the parameter sid.
        EXPECT_EQ(check.cid, 45);
    }
}

// Both workers must be given the same state file, since it links the download to the install that
// follows.
TEST_F(ProductInfoTest, WorkerRecordsNameTheDownloadStateBelowTheDataFolder)
{
    UpdateParam p = param();
    p.uid = 77;
    p.uPatchMode = kPatchModeFull;
    setUp(p);
    const InstallParams install = core->MakeInstallParams();
    // The doubled backslash comes from data, which already ends with one, plus the one the core
    // adds.
    EXPECT_EQ(install.stateFile, data + L"\\updatefiles\\dlstate.xml");
    EXPECT_EQ(install.newVersionFolder, next);
    EXPECT_EQ(install.baseVersionFolder, base);
    EXPECT_EQ(install.killFlag, 1);
    const DownloadParams download = core->MakeDownloadParams();
    EXPECT_EQ(download.stateFile, install.stateFile);
    EXPECT_EQ(download.UID, 77);
    EXPECT_EQ(download.PatchMode, kPatchModeFull);
}

TEST_F(ProductInfoTest, TheInstallRecordCarriesTheProcessCloserTheCoreWasGiven)
{
    setUp();
    EXPECT_FALSE(core->MakeInstallParams().closeProcesses);
    std::vector<std::wstring> closed;
    core->setProcessCloser([&closed](const std::wstring& name, const std::wstring& folder,
                                     const std::wstring& windowClass, unsigned int message) {
        closed.push_back(name + L"|" + folder + L"|" + windowClass + L"|" + std::to_wstring(message));
    });
    const InstallParams install = core->MakeInstallParams();
    ASSERT_TRUE(install.closeProcesses);
    install.closeProcesses(L"helper.exe", next, L"class", 7);
    EXPECT_EQ(closed, std::vector<std::wstring>{L"helper.exe|" + next + L"|class|7"});
}

// SetStatusCode and setStatus both change what GetStatusCode returns, but just the first writes a
// log line. The 204 is set between the two success codes, so its missing line can't be due to the
// log being off.
TEST_F(ProductInfoTest, SuccessCodesAreLoggedAndWorkerCodesAreNot)
{
    EXPECT_EQ(core->GetStatusCode(), 0u);
    core->SetStatusCode(US_DownloadOk);
    EXPECT_EQ(core->GetStatusCode(), 900u);
    core->setStatus(US_FileVerify);
    EXPECT_EQ(core->GetStatusCode(), 204u);
    core->SetStatusCode(US_InstallOk);
    const auto lines = log->lines();
    EXPECT_TRUE(log->has(L"CUpdateCore::SetStatusCode, uStatusCode=900"));
    EXPECT_TRUE(log->has(L"CUpdateCore::SetStatusCode, uStatusCode=901"));
    EXPECT_FALSE(log->has(L"CUpdateCore::SetStatusCode, uStatusCode=204")) << joined(lines);
}

} // namespace

// With a publisher key, the packages the install run checked are the packages it uses: from
// the check until each has been extracted or applied, no one can write, delete or rename it
// (the data folder is the user's to write while the run may be elevated), and the extraction
// and the diff engine still read it.
#include "common/Md5.h"
#include "common/Handle.h"
#include "common/Path.h"
#include "common/TextConvert.h"
#include "updater/base/Sha256.h"
#include "updater/install/CInstaller.h"
#include "updater/install/tests/InstallFixture.h"
#include <gtest/gtest.h>
#include <sodium.h>

namespace quelo::test {
namespace {

// What a local user tried against each package while the run stood between check and use.
struct SwapAttempt {
    std::vector<std::wstring> packages;
    std::string substitute = "bytes the publisher never signed";
    std::vector<std::string> succeeded; // what got through, e.g. "overwrite part1.cab"
    std::vector<std::wstring> unreadable;
    int calls = 0;
};
SwapAttempt* g_attempt = nullptr;

void trySwap(const std::wstring& downloadFolder)
{
    SwapAttempt& a = *g_attempt;
    ++a.calls;
    for (const std::wstring& name : a.packages) {
        const std::wstring file = downloadFolder + name;
        const std::wstring away = file + L".away", fake = file + L".fake";
        quelo::ScopedHandle h(::CreateFileW(file.c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
        if (!h) a.unreadable.push_back(name);
        h.reset(); // closed before the file is opened again
        h.reset(::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr));
        if (h) {
            DWORD put = 0;
            ::WriteFile(h.get(), a.substitute.data(), static_cast<DWORD>(a.substitute.size()), &put, nullptr);
            ::SetEndOfFile(h.get());
            h.reset();
            a.succeeded.push_back("overwrite " + WideToUtf8(name));
        }
        writeFile(fake, a.substitute);
        if (::MoveFileExW(fake.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING))
            a.succeeded.push_back("replace " + WideToUtf8(name));
        ::DeleteFileW(fake.c_str());
        if (::MoveFileW(file.c_str(), away.c_str())) {
            a.succeeded.push_back("rename " + WideToUtf8(name));
            writeFile(file, a.substitute);
        }
        if (::DeleteFileW(file.c_str())) {
            a.succeeded.push_back("delete " + WideToUtf8(name));
            writeFile(file, a.substitute);
        }
    }
}

std::string hexOf(const unsigned char* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out;
}

class HeldPackages : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(sodium_init() < 0, false);
        root = temp / L"Quelo\\";
        base = root + L"5.0.0.1\\";
        newFolder = root + L"5.1.0.2\\";
        downloads = temp / L"data\\updatefiles\\";
        stateFile = downloads + L"dlstate.xml";
        ASSERT_TRUE(createFolderTree(base));
        ASSERT_TRUE(createFolderTree(downloads));
        ASSERT_TRUE(writeFile(base + L"app.dll", std::string(4000, 'x') + "program v1\n"));
        params = installParamsFor(observer, stateFile, base, newFolder);
        unsigned char seed[crypto_sign_SEEDBYTES];
        for (size_t i = 0; i < sizeof seed; ++i) seed[i] = static_cast<unsigned char>(i * 7 + 1);
        crypto_sign_seed_keypair(publicKey, secretKey, seed);
        params.publisherKey = Utf8ToWide(hexOf(publicKey, sizeof publicKey));
        g_attempt = &attempt;
        CInstaller::SetCheckedHook(&trySwap);
    }
    void TearDown() override
    {
        CInstaller::SetCheckedHook(nullptr);
        g_attempt = nullptr;
    }

    void addPackage(const std::wstring& name)
    {
        state.packs.push_back(packFor(downloads + name, name));
        attempt.packages.push_back(name);
    }
    // The state file, and the kept signed version file naming each package's SHA-256.
    void writeSignedDownload()
    {
        ASSERT_TRUE(writeFile(stateFile, WideToUtf8(state.text())));
        std::string xml = "<?xml version=\"1.0\"?>\n<Product>\n<Version UniVer=\"5.1.0.2\">\n";
        for (const PackInfo& p : state.packs)
            xml += "<Pack Name=\"" + WideToUtf8(p.name) + "\" PackSHA256=\"" + sha256OfFile(downloads + p.name) + "\"/>\n";
        xml += "</Version>\n</Product>\n";
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(xml.data()), xml.size(), secretKey);
        ASSERT_TRUE(writeFile(downloads + L"updateV2.xml", xml));
        ASSERT_TRUE(writeFile(downloads + L"updateV2.xml.sig", hexOf(sig, sizeof sig) + "\n"));
    }

    TempFolder temp{L"held"};
    std::wstring root, base, newFolder, downloads, stateFile;
    StateFile state;
    InstallParams params;
    RecordingObserver observer;
    SwapAttempt attempt;
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
};

// Between the check and the extraction, every way of changing a cabinet is refused, reading
// it still works, and the checked cabinets install.
TEST_F(HeldPackages, CabinetsCannotBeSwappedBetweenTheirCheckAndTheirExtraction)
{
    for (const char* name : {"part1", "part2"}) {
        ASSERT_TRUE(copyFileTo(cabinetPath(name, false), downloads + Utf8ToWide(name) + L".cab"));
        addPackage(Utf8ToWide(name) + L".cab");
    }
    ASSERT_NO_FATAL_FAILURE(writeSignedDownload());
    CInstaller installer;
    installer.Init(params);
    installer.Execute();
    EXPECT_EQ(attempt.calls, 1);
    EXPECT_EQ(attempt.succeeded, std::vector<std::string>{});
    EXPECT_EQ(attempt.unreadable, std::vector<std::wstring>{});
    EXPECT_EQ(observer.events().back(), "installed") << joinedEvents(observer.events());
    EXPECT_EQ(readFileOrEmpty(newFolder + L"app.dll"), "program v2\n");
    EXPECT_EQ(readFileOrEmpty(downloads + L"part1.cab"), cabinetBytes("part1", false));
    // Once used, the packages are no longer held.
    EXPECT_TRUE(::DeleteFileW((downloads + L"part1.cab").c_str()));
}

// The diff package is held from its check through its move into the staging folder until the
// engine has applied it.
TEST_F(HeldPackages, ADiffPackageCannotBeSwappedAndIsAppliedAsChecked)
{
    const std::wstring next = temp / L"next\\";
    ASSERT_TRUE(createFolderTree(next));
    ASSERT_TRUE(writeFile(next + L"app.dll", std::string(4000, 'x') + "program v2\n"));
    ASSERT_TRUE(
        writeFile(next + L"updateverify.xml",
                  verifyListText(L"5.1.0.2", L"5.1.0.2", {{L"app.dll", L"%VERSION%", Md5OfFile(next + L"app.dll")}})));
    ASSERT_EQ(makeDiffPackage(base, next, downloads + L"patch.pkt"), L"");
    addPackage(L"patch.pkt");
    state.patchMode = 1;
    ASSERT_NO_FATAL_FAILURE(writeSignedDownload());
    CInstaller installer;
    installer.Init(params);
    installer.Execute();
    EXPECT_EQ(attempt.calls, 1);
    EXPECT_EQ(attempt.succeeded, std::vector<std::string>{});
    EXPECT_EQ(attempt.unreadable, std::vector<std::wstring>{});
    EXPECT_EQ(observer.events().back(), "installed") << joinedEvents(observer.events());
    EXPECT_EQ(readFileOrEmpty(newFolder + L"app.dll"), std::string(4000, 'x') + "program v2\n");
    EXPECT_FALSE(exists(downloads + L"patch.pkt"));
    EXPECT_TRUE(exists(downloads + L"preInstall\\patch.pkt"));
    EXPECT_TRUE(::DeleteFileW((downloads + L"preInstall\\patch.pkt").c_str()));
}

// A package another program holds open for writing cannot be held for its check: 307, and
// nothing is extracted.
TEST_F(HeldPackages, APackageOpenForWritingElsewhereIs307AndNothingIsExtracted)
{
    ASSERT_TRUE(copyFileTo(cabinetPath("part1", false), downloads + L"part1.cab"));
    addPackage(L"part1.cab");
    ASSERT_NO_FATAL_FAILURE(writeSignedDownload());
    quelo::ScopedHandle writer(::CreateFileW((downloads + L"part1.cab").c_str(), GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer.valid());
    CInstaller installer;
    installer.Init(params);
    installer.Execute();
    writer.reset();
    EXPECT_EQ(joinedEvents(observer.events()), "error 307");
    EXPECT_EQ(installer.GetErrorText(),
              L"CInstaller::validDownload (package part1.cab cannot be held for its check [UE_InvalidPatchFile]).");
    EXPECT_EQ(attempt.calls, 0);
    EXPECT_FALSE(exists(downloads + L"preInstall"));
    EXPECT_FALSE(exists(newFolder));
}

} // namespace
} // namespace quelo::test

#include "common/Md5.h"
#include "common/Handle.h"
#include "common/TextConvert.h"
#include "updater/install/VerifyTask.h"
#include "updater/install/tests/InstallFixture.h"
#include <gtest/gtest.h>

namespace quelo::test {
namespace {

// Changes only a to z, which is enough for hex digits: "c2" becomes "C2". The result does not
// depend on the locale.
std::wstring AsciiUpper(std::wstring s)
{
    for (auto& c : s)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return s;
}

// The three contents differ, so the hash of one file can never pass for that of another.
const std::string kAppBytes = "application module\n";
const std::string kExeBytes = "launcher program\n";
const std::string kSubBytes = "resource in a sub-folder\n";

// A new version folder "5.1.0.2" under an install root with three files in it.
class VerifyFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = temp.path();
        version = root + L"5.1.0.2\\";
        ASSERT_TRUE(::CreateDirectoryW(version.c_str(), nullptr));
        ASSERT_TRUE(::CreateDirectoryW((version + L"res").c_str(), nullptr));
        ASSERT_TRUE(writeFile(version + L"app.dll", kAppBytes));
        ASSERT_TRUE(writeFile(version + L"Quelo4.exe", kExeBytes));
        ASSERT_TRUE(writeFile(version + L"res\\skin.dat", kSubBytes));
        ASSERT_TRUE(writeFile(version + L"empty.txt", ""));
        // The install root's own launcher differs: an item for it must not be checked here.
        ASSERT_TRUE(writeFile(root + L"Quelo.exe", "old launcher\n"));
    }
    std::wstring md5(const std::string& b) { return Md5Hex(b); }
    std::wstring list() { return version + L"updateverify.xml"; }

    TempFolder temp{L"vfy"};
    std::wstring root, version;
};

TEST_F(VerifyFolder, ItemsPassOrFailByTheirRules)
{
    const struct {
        const char* what;
        std::vector<VerifyEntry> items;
        bool passes;
        const wchar_t* failurePrefix;
    } cases[] = {
        {"plain item", {{L"app.dll", L"%VERSION%", md5(kAppBytes)}}, true, L""},
        {"install-root launcher is checked as Quelo4.exe in the version folder",
         {{L"Quelo.exe", L"%INSTALL%", md5(kExeBytes)}},
         true,
         L""},
        {"install variable in another case", {{L"QUELO.EXE", L"%install%", md5(kExeBytes)}}, true, L""},
        {"sub-folder after a slash", {{L"skin.dat", L"%VERSION%/res", md5(kSubBytes)}}, true, L""},
        {"sub-folder after a backslash", {{L"skin.dat", L"%VERSION%\\res\\", md5(kSubBytes)}}, true, L""},
        {"upper-case MD5", {{L"app.dll", L"%VERSION%", AsciiUpper(md5(kAppBytes))}}, true, L""},
        // An empty file is listed with the digest of no bytes.
        {"empty file", {{L"empty.txt", L"%VERSION%", L"d41d8cd98f00b204e9800998ecf8427e"}}, true, L""},
        {"empty file listed with another digest",
         {{L"empty.txt", L"%VERSION%", md5(kAppBytes)}},
         false,
         L"VerifyTask::ProcessFile, strEnvirPath=%VERSION%, "},
        {"the root's own launcher does not count",
         {{L"Quelo.exe", L"%INSTALL%", md5("old launcher\n")}},
         false,
         L"VerifyTask::ProcessFile, strEnvirPath=%INSTALL%, strActualPath="},
        {"wrong MD5 stops at the failing item",
         {{L"app.dll", L"%VERSION%", md5(kAppBytes)},
          {L"skin.dat", L"%VERSION%\\res", md5("other")},
          {L"missing.dll", L"%VERSION%", md5("x")}},
         false,
         L"VerifyTask::ProcessFile, strEnvirPath=%VERSION%\\res, strActualPath="},
        {"missing file",
         {{L"gone.dll", L"%VERSION%", md5(kAppBytes)}},
         false,
         L"VerifyTask::ProcessFile, strEnvirPath="},
        {"single percent sign",
         {{L"app.dll", L"%VERSION", md5(kAppBytes)}},
         false,
         L"VerifyTask::ProcessFile, strEnvirPath=%VERSION, "},
        {"unknown variable",
         {{L"app.dll", L"%PROGRAM%", md5(kAppBytes)}},
         false,
         L"VerifyTask::ProcessFile, strEnvirPath=%PROGRAM%, "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFile(list(), verifyListText(L"5.1.0.2", L"5.1.0.2", c.items)));
        VerifyTask task;
        ASSERT_TRUE(task.Init(version, root, list(), L"5.1.0.2", L"5.1.0.2"));
        EXPECT_EQ(task.Run(), c.passes);
        if (c.passes) {
            EXPECT_EQ(task.resultText(), L"");
        } else {
            EXPECT_EQ(task.resultText().rfind(c.failurePrefix, 0), 0u) << narrow(task.resultText());
        }
    }
}

// A listed file that exists but cannot be read fails, whatever digest the list gives.
TEST_F(VerifyFolder, UnreadableFileFails)
{
    for (const std::wstring& digest : {md5(kAppBytes), std::wstring(L"d41d8cd98f00b204e9800998ecf8427e")}) {
        ASSERT_TRUE(writeFile(list(), verifyListText(L"5.1.0.2", L"5.1.0.2", {{L"app.dll", L"%VERSION%", digest}})));
        quelo::ScopedHandle held(::CreateFileW((version + L"app.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held.valid());
        VerifyTask task;
        ASSERT_TRUE(task.Init(version, root, list(), L"5.1.0.2", L"5.1.0.2"));
        EXPECT_FALSE(task.Run());
        held.reset();
        EXPECT_NE(task.resultText().find(L"bExist=1, strActualMD5=, "), std::wstring::npos)
            << narrow(task.resultText());
    }
}

TEST_F(VerifyFolder, FailureTextNamesFileAndBothHashes)
{
    // The file exists but the list asks for the hash of "x", so the text must show the file as
    // present, with both hashes and as not verified.
    ASSERT_TRUE(writeFile(list(), verifyListText(L"5.1.0.2", L"5.1.0.2", {{L"app.dll", L"%VERSION%", md5("x")}})));
    VerifyTask task;
    ASSERT_TRUE(task.Init(version, root, list(), L"5.1.0.2", L"5.1.0.2"));
    EXPECT_FALSE(task.Run());
    // Ends at "dwErrorCode=", so the number after it is left open.
    const std::wstring expected = L"VerifyTask::ProcessFile, strEnvirPath=%VERSION%, strActualPath=" + version +
                                  L", bAdjust=0, strFilePath=" + version + L"app.dll, bExist=1, strActualMD5=" +
                                  md5(kAppBytes) + L", strRequiredMD5=" + md5("x") + L", bVerified=0, dwErrorCode=";
    EXPECT_EQ(task.resultText().substr(0, expected.size()), expected);
}

TEST_F(VerifyFolder, SummaryMustMatchTheVersionBeingInstalled)
{
    // This item is correct, so the summary alone decides whether a case passes.
    const std::vector<VerifyEntry> ok = {{L"app.dll", L"%VERSION%", md5(kAppBytes)}};
    const struct {
        const char* what;
        std::wstring product, version, path, method, range;
        bool passes;
    } cases[] = {
        {"exact", L"Quelo", L"5.1.0.2", L"5.1.0.2", L"MD5", L"1", true},
        {"letter case of product, method, version and folder", L"QUELO", L"5.1.0.2", L"5.1.0.2", L"md5", L"1", true},
        {"other product", L"Other", L"5.1.0.2", L"5.1.0.2", L"MD5", L"1", false},
        {"other method", L"Quelo", L"5.1.0.2", L"5.1.0.2", L"SHA1", L"1", false},
        {"other range", L"Quelo", L"5.1.0.2", L"5.1.0.2", L"MD5", L"2", false},
        {"other version", L"Quelo", L"5.1.0.3", L"5.1.0.2", L"MD5", L"1", false},
        {"other folder", L"Quelo", L"5.1.0.2", L"5.1.0.9", L"MD5", L"1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFile(list(), verifyListText(c.version, c.path, ok, c.product, c.method, c.range)));
        VerifyTask task;
        // A summary that does not match is no reason for Init to fail; the mismatch comes out of
        // Run.
        ASSERT_TRUE(task.Init(version, root, list(), L"5.1.0.2", L"5.1.0.2"));
        EXPECT_EQ(task.Run(), c.passes);
        if (!c.passes) {
            // The text repeats the product name as the list has it, so the row "other product"
            // expects "Other" here.
            EXPECT_EQ(task.resultText().rfind(L"VerifyTask::Run, IsMatch Failed, strProductName=" + c.product, 0), 0u)
                << narrow(task.resultText());
        }
    }
    // Version and folder name compare ignoring case in the other direction as well.
    ASSERT_TRUE(writeFile(list(), verifyListText(L"5.1.0.2-Beta", L"Beta", ok)));
    VerifyTask task;
    ASSERT_TRUE(task.Init(version, root, list(), L"5.1.0.2-BETA", L"beta"));
    EXPECT_TRUE(task.Run());
}

TEST_F(VerifyFolder, UnusableListsCannotRun)
{
    // Each item breaks one rule: empty name, empty path, a hash that is too short, and one with
    // the right 32 characters of which two are not hex digits. With none left over, the list
    // counts as unusable.
    const std::vector<VerifyEntry> invalidOnly = {
        {L"", L"%VERSION%", md5(kAppBytes)},
        {L"app.dll", L"", md5(kAppBytes)},
        {L"app.dll", L"%VERSION%", L"1234"},
        {L"app.dll", L"%VERSION%", L"zz" + md5(kAppBytes).substr(2)},
    };
    // The hand-written texts cover what `verifyListText` cannot produce. Apart from the truncated
    // one, each has a complete item, so that the data version, the summary or the order of the
    // parts is what makes Init refuse it.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"no valid item", verifyListText(L"5.1.0.2", L"5.1.0.2", invalidOnly)},
        {"not well-formed", "<Verify DataVer=\"1\"><Summary"},
        {"other data version",
         "<Verify DataVer=\"2\"><Summary ProductName=\"Quelo\" ProductVersion=\"5.1.0.2\" "
         "VersionPath=\"5.1.0.2\" VerifyRange=\"1\" VerifyMethod=\"MD5\"/><FileList><Item "
         "FileName=\"a\" Path=\"%VERSION%\" MD5=\"0123456789abcdef0123456789abcdef\"/></FileList></Verify>"},
        {"no summary", "<Verify DataVer=\"1\"><FileList><Item FileName=\"a\" Path=\"%VERSION%\" "
                       "MD5=\"0123456789abcdef0123456789abcdef\"/></FileList></Verify>"},
        {"summary without range", "<Verify DataVer=\"1\"><Summary ProductName=\"Quelo\" ProductVersion=\"5.1.0.2\" "
                                  "VersionPath=\"5.1.0.2\" VerifyMethod=\"MD5\"/><FileList><Item FileName=\"a\" "
                                  "Path=\"%VERSION%\" MD5=\"0123456789abcdef0123456789abcdef\"/></FileList></Verify>"},
        {"file list before the summary", "<Verify DataVer=\"1\"><FileList><Item FileName=\"a\" Path=\"%VERSION%\" "
                                         "MD5=\"0123456789abcdef0123456789abcdef\"/></FileList><Summary "
                                         "ProductName=\"Quelo\" ProductVersion=\"5.1.0.2\" VersionPath=\"5.1.0.2\" "
                                         "VerifyRange=\"1\" VerifyMethod=\"MD5\"/></Verify>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFile(list(), c.text));
        VerifyTask task;
        EXPECT_FALSE(task.Init(version, root, list(), L"5.1.0.2", L"5.1.0.2"));
    }
    // A usable list still needs the expectations and an existing folder.
    ASSERT_TRUE(
        writeFile(list(), verifyListText(L"5.1.0.2", L"5.1.0.2", {{L"app.dll", L"%VERSION%", md5(kAppBytes)}})));
    // The first Init shows that the list itself is usable. The later calls on the same object
    // change only their arguments, so their failures come from the empty version, the empty folder
    // name and the folder that does not exist.
    VerifyTask task;
    EXPECT_TRUE(task.Init(version, root, list(), L"5.1.0.2", L"5.1.0.2"));
    EXPECT_FALSE(task.Init(version, root, list(), L"", L"5.1.0.2"));
    EXPECT_FALSE(task.Init(version, root, list(), L"5.1.0.2", L""));
    EXPECT_FALSE(task.Init(root + L"gone\\", root + L"gone\\", list(), L"5.1.0.2", L"5.1.0.2"));
}

} // namespace
} // namespace quelo::test

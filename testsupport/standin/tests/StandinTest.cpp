// The stand-in client behaves as tests of the launcher, the updater and the uninstaller rely on.
#include "testsupport/TestSupport.h"
#include "common/Handle.h"
#include "testsupport/standin/StandinClient.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <thread>

using namespace quelo;
using namespace quelo::test;

namespace {

using GetProductInfoFn = int(__cdecl*)(const wchar_t*, wchar_t*, int);
using QueloMainFn = int(__cdecl*)(int, char**);

// Asks for one key and returns the text written. The buffer starts zeroed, so a call that writes
// nothing reads back as an empty string. It holds one element more than the default capacity of
// 260, so the text ends in a zero even if the module fills all 260; a larger capacity than 261
// would overrun it.
std::wstring ask(GetProductInfoFn fn, const wchar_t* key, int capacity = 260)
{
    wchar_t buf[261] = {};
    fn(key, buf, capacity);
    return buf;
}

TEST(StandinVersionModule, AnswersFromItsFileAndFallsBackToDefaults)
{
    TempFolder dir(L"sv");
    ASSERT_TRUE(
        standin::installVersionModule(dir.path(), L"UniqueVersion=05010203\r\nProductName=QueloBeta\nrecord=1\n"));
    ScopedModule m(LoadLibraryW((dir / L"queloversion.dll").c_str()));
    ASSERT_TRUE(m.valid());
    auto fn = reinterpret_cast<GetProductInfoFn>(reinterpret_cast<void*>(GetProcAddress(m.get(), "getProductInfo")));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(ask(fn, L"UniqueVersion"), L"05010203");
    EXPECT_EQ(ask(fn, L"ProductName"), L"QueloBeta");
    EXPECT_EQ(ask(fn, L"FullProductVersion"), L"4.0.1.0");
    EXPECT_EQ(ask(fn, L"NoSuchKey"), L"");
    EXPECT_EQ(ask(fn, L"ProductName", 4), L"Que"); // cut to the capacity, the zero included
    // The file is read at each call, so a test may change the answers between calls.
    ASSERT_TRUE(standin::writeUtf8(dir / L"queloversion.txt", L"fail=answer\n"));
    wchar_t buf[261] = {L'x', 0};
    fn(L"UniqueVersion", buf, 260);
    EXPECT_EQ(std::wstring(buf), L"x");
    m.reset();

    auto calls = standin::readRecord(dir / L"queloversion.record.txt");
    EXPECT_EQ(calls.count(L"key"), 5);
    EXPECT_EQ(calls.get(L"key"), L"UniqueVersion");
}

TEST(StandinModules, FailToLoadOrLackTheExportOnRequest)
{
    TempFolder dir(L"sf");
    ASSERT_TRUE(standin::installVersionModule(dir.path(), L"fail=load\n"));
    ASSERT_TRUE(standin::installMainFrame(dir.path(), L"fail=load\n"));
    EXPECT_EQ(LoadLibraryW((dir / L"queloversion.dll").c_str()), nullptr);
    EXPECT_EQ(LoadLibraryW((dir / L"quelomainframe.dll").c_str()), nullptr);

    TempFolder other(L"se");
    ASSERT_TRUE(standin::installEmptyModule(other / L"quelomainframe.dll"));
    ScopedModule m(LoadLibraryW((other / L"quelomainframe.dll").c_str()));
    ASSERT_TRUE(m.valid());
    EXPECT_EQ(GetProcAddress(m.get(), "quelomain"), nullptr);
    EXPECT_EQ(GetProcAddress(m.get(), "getProductInfo"), nullptr);
    m.reset();
}

TEST(StandinMainFrame, RecordsArgumentsEnvironmentAndFolders)
{
    TempFolder dir(L"sm");
    ASSERT_TRUE(standin::installMainFrame(dir.path(), L"exit=7\n"));
    ScopedModule m(LoadLibraryW((dir / L"quelomainframe.dll").c_str()));
    ASSERT_TRUE(m.valid());
    auto fn = reinterpret_cast<QueloMainFn>(reinterpret_cast<void*>(GetProcAddress(m.get(), "quelomain")));
    ASSERT_NE(fn, nullptr);

    SetEnvironmentVariableW(L"APPLICATION_ROOT_PATH", L"C:\\Some Root\\");
    char a0[] = "prog.exe", a1[] = "-l", a2[] = "two words";
    char* argv[] = {a0, a1, a2, nullptr};
    EXPECT_EQ(fn(3, argv), 7);
    SetEnvironmentVariableW(L"APPLICATION_ROOT_PATH", nullptr);

    auto r = standin::readRecord(standin::recordPath(dir.path(), L"quelomainframe.dll"));
    EXPECT_EQ(r.args(), (std::vector<std::wstring>{L"prog.exe", L"-l", L"two words"}));
    EXPECT_EQ(r.get(L"APPLICATION_ROOT_PATH"), L"C:\\Some Root\\");
    EXPECT_EQ(r.get(L"pid"), std::to_wstring(GetCurrentProcessId()));
    EXPECT_TRUE(r.has(L"currentFolder"));
    EXPECT_TRUE(r.has(L"dllDirectory"));
    EXPECT_EQ(r.get(L"return"), L"7");

    // An argument overrides the control file for one call; an unset variable is not recorded.
    char b1[] = "--standin-exit=5";
    char* argv2[] = {a0, b1, nullptr};
    EXPECT_EQ(fn(2, argv2), 5);
    r = standin::readRecord(standin::recordPath(dir.path(), L"quelomainframe.dll"));
    EXPECT_FALSE(r.has(L"APPLICATION_ROOT_PATH"));
    EXPECT_EQ(r.get(L"argc"), L"2");
    m.reset();
}

TEST(StandinMainFrame, WindowEndsTheCallOnTheQuitMessage)
{
    TempFolder dir(L"sw");
    ASSERT_TRUE(standin::installMainFrame(dir.path(), L"window=quit\nexit=3\n"));
    ScopedModule m(LoadLibraryW((dir / L"quelomainframe.dll").c_str()));
    ASSERT_TRUE(m.valid());
    auto fn = reinterpret_cast<QueloMainFn>(reinterpret_cast<void*>(GetProcAddress(m.get(), "quelomain")));
    ASSERT_NE(fn, nullptr);
    int result = -1;
    std::thread product([&] {
        char a0[] = "prog.exe";
        char* argv[] = {a0, nullptr};
        result = fn(1, argv);
    });
    const std::wstring rec = standin::recordPath(dir.path(), L"quelomainframe.dll");
    ASSERT_TRUE(waitFor([&] { return standin::readRecord(rec).has(L"window"); }));
    HWND hwnd = reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::stoull(standin::readRecord(rec).get(L"window"))));
    wchar_t cls[128] = {};
    GetClassNameW(hwnd, cls, 128);
    EXPECT_STREQ(cls, L"VORNEL SPEAK MAIN FRAME | 4D1BB563-E5FC-4771-AD17-6442A4147044");
    EXPECT_EQ(GetAncestor(hwnd, GA_PARENT), GetDesktopWindow());
    PostMessageW(hwnd, 33369, 0, 0);
    product.join();
    EXPECT_EQ(result, 3);
    EXPECT_EQ(standin::readRecord(rec).get(L"message"), L"33369");
    m.reset();
}

// One way to start the product: the test name's suffix, the command line, and whether the quit
// message should end the process.
struct ProductCase {
    const char* name;
    const wchar_t* args;
    bool endsOnMessage;
};

class StandinProduct : public ::testing::TestWithParam<ProductCase> {};

TEST_P(StandinProduct, QuitsOrIgnoresTheQuitMessage)
{
    TempFolder dir(L"sp");
    ASSERT_TRUE(standin::installProduct(dir / L"Quelo.exe"));
    Process p;
    ASSERT_TRUE(startProcess(dir / L"Quelo.exe", GetParam().args, p));
    const std::wstring rec = standin::recordPath(dir.path(), L"Quelo.exe");
    ASSERT_TRUE(waitFor([&] { return standin::readRecord(rec).has(L"window"); }));
    auto r = standin::readRecord(rec);
    EXPECT_EQ(r.get(L"start"), std::to_wstring(p.pid));
    HWND hwnd = reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::stoull(r.get(L"window"))));
    DWORD owner = 0;
    // Checks that the recorded handle belongs to the process just started.
    GetWindowThreadProcessId(hwnd, &owner);
    EXPECT_EQ(owner, p.pid);
    PostMessageW(hwnd, 33369, 0, 0);
    // Waiting for the record of the message first makes the check below meaningful: a process
    // still running has then received the message and not merely missed it so far.
    ASSERT_TRUE(waitFor([&] { return standin::readRecord(rec).has(L"message"); }));
    if (GetParam().endsOnMessage) {
        EXPECT_EQ(p.wait(10000), 0u);
    } else {
        EXPECT_EQ(p.wait(500), static_cast<DWORD>(STILL_ACTIVE));
        // The message has just been shown not to end this process, so it is ended by force.
        p.terminate();
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, StandinProduct,
                         ::testing::Values(ProductCase{"Quits", L"", true},
                                           ProductCase{"Ignores", L"--ignore --timeout=60000", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// One recorder program is installed under two names; each copy has its own exit code and its own
// record file.
TEST(StandinRecorder, RecordsEachStartUnderItsOwnName)
{
    TempFolder dir(L"sr");
    ASSERT_TRUE(standin::installRecorder(dir.path(), L"quelorun.exe", L"exit=3\n"));
    ASSERT_TRUE(standin::installRecorder(dir.path(), L"installstat.exe"));
    EXPECT_EQ(runProcess(dir / L"quelorun.exe", L"-a \"b c\"", 30000, dir.path()), 3u);
    EXPECT_EQ(runProcess(dir / L"quelorun.exe", L"/second", 30000), 3u);
    EXPECT_EQ(runProcess(dir / L"installstat.exe", L"", 30000), 0u);

    auto runs = standin::readRecords(standin::recordPath(dir.path(), L"quelorun.exe"));
    ASSERT_EQ(runs.size(), 2u);
    // "arguments" keeps the command line text with its quotes, while args() gives it split, the
    // program name first: three entries, the last being "b c" without quotes.
    EXPECT_EQ(runs[0].get(L"arguments"), L"-a \"b c\"");
    ASSERT_EQ(runs[0].args().size(), 3u);
    EXPECT_EQ(runs[0].args()[2], L"b c");
    // The recorded folder has no trailing backslash, but dir.path() does.
    EXPECT_EQ(runs[0].get(L"currentFolder") + L"\\", dir.path());
    EXPECT_TRUE(runs[0].has(L"end"));
    EXPECT_EQ(runs[1].get(L"arguments"), L"/second");
    auto stat = standin::readRecords(standin::recordPath(dir.path(), L"installstat.exe"));
    ASSERT_EQ(stat.size(), 1u);
    EXPECT_EQ(stat[0].get(L"arguments"), L"");
}

} // namespace

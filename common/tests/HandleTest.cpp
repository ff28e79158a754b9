/*
 * Checks that the scoped owners of Handle.h release what they hold exactly once and hand it over
 * correctly. The first group uses a fake resource whose closes are counted in static fields, which
 * the fixture clears before each test. The others use real Windows objects: events, a file stream,
 * a child process, GDI bitmaps and COM apartments. The usual pattern is an inner scope that ends
 * the owner's life, followed by checks outside it on what is left.
 */
#include "common/Handle.h"
#include <gtest/gtest.h>
#include <thread>
#include <type_traits>
#include <utility>

using namespace quelo;

namespace {

// A traits type that counts closes, so the owner's bookkeeping can be seen without a kernel.
struct CountingTraits {
    using Value = int;
    static int closes;
    static int lastClosed;
    // 0 means "nothing held", so the tests use non-zero values as resources.
    static Value none() { return 0; }
    static bool isValid(Value v) { return v != 0; }
    static void close(Value v)
    {
        ++closes;
        lastClosed = v;
        ::SetLastError(ERROR_INVALID_HANDLE); // what a failing close would leave behind
    }
};
int CountingTraits::closes = 0;
int CountingTraits::lastClosed = 0;

using Counted = UniqueResource<CountingTraits>;

class UniqueResourceTest : public ::testing::Test {
protected:
    // The counters are static and outlive a test; without this, closes from an earlier test would
    // be counted in the next.
    void SetUp() override
    {
        CountingTraits::closes = 0;
        CountingTraits::lastClosed = 0;
    }
};

// Two copies would both close the same handle.
static_assert(!std::is_copy_constructible_v<ScopedHandle> && !std::is_copy_assignable_v<ScopedHandle>,
              "owners are move-only");
static_assert(std::is_nothrow_move_constructible_v<ScopedFindHandle>, "owners move without throwing");

TEST_F(UniqueResourceTest, ResetWithTheHeldValueKeepsItOpen)
{
    {
        Counted r(7);
        // An owner that closed the old value without comparing would close 7 here and go on
        // holding it.
        r.reset(r.get());
        EXPECT_EQ(CountingTraits::closes, 0);
        EXPECT_EQ(r.get(), 7);
    }
    // The one close is the destructor's.
    EXPECT_EQ(CountingTraits::closes, 1);
}

TEST_F(UniqueResourceTest, ResetClosesTheOldValueOnceAndTakesTheNew)
{
    Counted r(7);
    r.reset(8);
    EXPECT_EQ(CountingTraits::closes, 1);
    EXPECT_EQ(CountingTraits::lastClosed, 7);
    EXPECT_EQ(r.get(), 8);
    r.reset();
    EXPECT_FALSE(r.valid());
    // Resetting an empty owner closes nothing, so the total stays at two: 7 and 8.
    r.reset();
    EXPECT_EQ(CountingTraits::closes, 2);
}

// The fake close() overwrites the last error, so this passes only if the owner puts the caller's
// value back, both in reset() and in the destructor.
TEST_F(UniqueResourceTest, ClosingKeepsTheCallersLastError)
{
    Counted r(7);
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    r.reset(9);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    {
        // Takes 9 out of `r`, so the end of this scope closes it and `r` has nothing left to
        // close. With 7 closed by the reset, that makes two.
        Counted other(std::move(r));
        ::SetLastError(ERROR_ACCESS_DENIED);
    }
    EXPECT_EQ(CountingTraits::closes, 2);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(UniqueResourceTest, MovesHandOverWithoutClosingAndSelfMoveIsHarmless)
{
    Counted a(7);
    Counted b(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b.get(), 7);
    Counted c(5);
    // The target's own 5 must be closed before or after the move, while 7 changes owner unclosed.
    c = std::move(b);
    EXPECT_EQ(CountingTraits::closes, 1); // only 5
    EXPECT_EQ(CountingTraits::lastClosed, 5);
    Counted& alias = c;
    // `alias` is `c` itself, so this is a self-move: 7 must be neither closed nor lost.
    c = std::move(alias);
    EXPECT_EQ(c.get(), 7);
    EXPECT_EQ(CountingTraits::closes, 1);
    // release() gives the value up without closing it.
    EXPECT_EQ(c.release(), 7);
    EXPECT_FALSE(c.valid());
}

TEST(ScopedHandleTest, BothNoneValuesAreInvalidAndARealHandleIsClosed)
{
    // Win32 calls report failure with either null or INVALID_HANDLE_VALUE, depending on the
    // function, so neither may count as held.
    EXPECT_FALSE(ScopedHandle().valid());
    EXPECT_FALSE(ScopedHandle(INVALID_HANDLE_VALUE).valid());
    EXPECT_FALSE(ScopedFindHandle().valid());
    HANDLE raw = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(raw, nullptr);
    // A second handle to the same event, with a value of its own, so each owner below has one to
    // close.
    HANDLE duplicate = nullptr;
    ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), raw, ::GetCurrentProcess(), &duplicate, 0, FALSE,
                                  DUPLICATE_SAME_ACCESS));
    {
        ScopedHandle owner(raw);
        ScopedHandle second(duplicate);
        second.reset(second.get());
        EXPECT_TRUE(::SetEvent(second.get())) << "a self-reset closed the handle";
    }
    DWORD flags = 0;
    // Handle values can be given out again, so the check comes directly after the scope, before
    // another handle is opened.
    EXPECT_FALSE(::GetHandleInformation(raw, &flags)) << "the owner did not close its handle";
}

TEST(ScopedFileTest, ReceiveFillsTheOwnerAndTheStreamIsClosedOnce)
{
    wchar_t folder[MAX_PATH];
    ASSERT_GT(::GetTempPathW(MAX_PATH, folder), 0u);
    // The process id keeps test runs going on at the same time apart.
    const std::wstring path =
        std::wstring(folder) + L"quelo-scopedfile-" + std::to_wstring(::GetCurrentProcessId()) + L".bin";
    {
        ScopedFile file;
        // receive() supplies the address the function writes the stream to, and the owner holds it
        // from then on.
        ASSERT_EQ(_wfopen_s(file.receive(), path.c_str(), L"wb"), 0);
        ASSERT_TRUE(file.valid());
        // Three bytes normally stay in the stream's buffer until it is closed, so the size read
        // below also shows that the close took place.
        ASSERT_EQ(std::fwrite("abc", 1, 3, file.get()), 3u);
    }
    // Closed (and flushed) by the owner: the file can be deleted and held its bytes.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 3u);
    EXPECT_TRUE(::DeleteFileW(path.c_str()));
}

// True while `h` is an open handle of this process.
bool isOpen(HANDLE h)
{
    DWORD flags = 0;
    return ::GetHandleInformation(h, &flags) != FALSE;
}

// The caller owns the result, which is null on failure; the tests assert on it before use.
HANDLE newEvent()
{
    return ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

TEST(ScopedProcessInfoTest, ClosesTheThreadAndTheProcessHandleOrTheOneThereIs)
{
    // Events stand in for the two handles: what matters is that each is closed once.
    const PROCESS_INFORMATION both{newEvent(), newEvent(), 1, 2};
    // With no process handle, the thread handle alone must still count as held and be closed.
    const PROCESS_INFORMATION threadOnly{nullptr, newEvent(), 3, 4};
    ASSERT_TRUE(both.hProcess && both.hThread && threadOnly.hThread);
    {
        ScopedProcessInfo a(both);
        ScopedProcessInfo b(threadOnly);
        a.reset(both); // the same pair again: kept
        EXPECT_TRUE(isOpen(both.hProcess) && isOpen(both.hThread));
        EXPECT_EQ(a.get().dwProcessId, 1u);
        // The thread handle moves to `moved`; `b` is destroyed in the same scope and must leave it
        // alone.
        ScopedProcessInfo moved(std::move(b));
        EXPECT_FALSE(b.valid());
        EXPECT_TRUE(moved.valid());
    }
    EXPECT_FALSE(isOpen(both.hProcess));
    EXPECT_FALSE(isOpen(both.hThread));
    EXPECT_FALSE(isOpen(threadOnly.hThread));
}

// Starts this test program again with an option that lists the tests and exits without running
// them, so the child does not start children of its own.
TEST(ScopedProcessInfoTest, ReceiveFillsItFromCreateProcess)
{
    wchar_t self[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    // Quoted because the path may contain spaces. The string is not const, as CreateProcessW may
    // write to its command line buffer.
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --gtest_list_tests";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION seen{};
    {
        ScopedProcessInfo pi;
        ASSERT_TRUE(::CreateProcessW(self, &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                     nullptr, &si, pi.receive()));
        // A plain copy of the values, which owns nothing, for looking at the handles after `pi` is
        // gone.
        seen = pi.get();
        ASSERT_TRUE(seen.hProcess && seen.hThread);
        // The end of the child does not close these handles; that is still left to the owner.
        EXPECT_EQ(::WaitForSingleObject(seen.hProcess, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    }
    EXPECT_FALSE(isOpen(seen.hProcess));
    EXPECT_FALSE(isOpen(seen.hThread));
}

TEST(ScopedHandleTest, CloseSaysWhetherTheReleaseSucceeded)
{
    ScopedHandle none;
    EXPECT_TRUE(none.close()) << "nothing held: nothing failed";
    HANDLE raw = newEvent();
    ASSERT_NE(raw, nullptr);
    ScopedHandle owner(raw);
    EXPECT_TRUE(owner.close());
    EXPECT_FALSE(owner.valid());
    EXPECT_FALSE(isOpen(raw));
    // A value that is no longer a handle: the failure and its error reach the caller.
    ScopedHandle stale(raw);
    ::SetLastError(0);
    // Unlike the silent close in reset() or a destructor, close() lets its error through to the
    // caller.
    EXPECT_FALSE(stale.close());
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // The owner lets go of the value even when closing it failed.
    EXPECT_FALSE(stale.valid());
}

// Destruction runs in reverse: the selections are undone first, then the bitmaps go, then the DC.
// The order matters because GDI does not delete a bitmap that is still selected into a DC.
TEST(ScopedSelectionTest, SelectsTheObjectUntilTheScopeEndsThenTheOneBefore)
{
    const ScopedMemoryDC dc(::CreateCompatibleDC(nullptr));
    ASSERT_TRUE(dc.valid());
    const ScopedBitmap first(::CreateCompatibleBitmap(dc.get(), 4, 4));
    const ScopedBitmap second(::CreateCompatibleBitmap(dc.get(), 4, 4));
    ASSERT_TRUE(first.valid() && second.valid());
    // A new memory DC comes with a default bitmap selected; the outer selection must bring it
    // back.
    const HGDIOBJ original = ::GetCurrentObject(dc.get(), OBJ_BITMAP);
    {
        const ScopedSelection outer = selectInto(dc.get(), first.get());
        EXPECT_EQ(::GetCurrentObject(dc.get(), OBJ_BITMAP), first.get());
        {
            const ScopedSelection inner = selectInto(dc.get(), second.get());
            EXPECT_EQ(::GetCurrentObject(dc.get(), OBJ_BITMAP), second.get());
        }
        EXPECT_EQ(::GetCurrentObject(dc.get(), OBJ_BITMAP), first.get());
    }
    EXPECT_EQ(::GetCurrentObject(dc.get(), OBJ_BITMAP), original);
}

// Each owner balances only an initialisation that succeeded: one that failed (another
// apartment kind is set on the thread) must not end the thread's own.
TEST(ScopedComInitTest, BalancesOnlyAnInitialisationThatSucceeded)
{
    // Each starting value differs from the result expected below, so a call that was never made
    // fails the test.
    HRESULT afterOwn = E_FAIL, afterFailed = E_FAIL, refused = S_OK;
    // COM is initialised per thread, so a fresh thread starts without an apartment and leaves the
    // test thread's state alone. The join comes before the captured results are read.
    std::thread([&] {
        {
            const ScopedComInit own(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
            EXPECT_TRUE(own.valid());
        }
        // Uninitialised again: another apartment kind may be chosen.
        afterOwn = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        const ScopedComInit apartment(SUCCEEDED(afterOwn));
        {
            refused = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            // Were this owner to uninitialise all the same, it would undo the count held by
            // `apartment`, and the next call would return S_OK instead of S_FALSE.
            const ScopedComInit failed(SUCCEEDED(refused));
            EXPECT_FALSE(failed.valid());
        }
        // The thread's own apartment is still there: initialising it again only counts.
        afterFailed = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // S_FALSE is a success code and has to be balanced as well.
        const ScopedComInit again(SUCCEEDED(afterFailed));
    }).join();
    // S_OK rather than S_FALSE or a refusal shows that `own` had ended its initialisation.
    EXPECT_EQ(afterOwn, S_OK);
    EXPECT_EQ(refused, RPC_E_CHANGED_MODE);
    EXPECT_EQ(afterFailed, S_FALSE);
}

} // namespace

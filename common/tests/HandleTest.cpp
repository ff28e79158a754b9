/*
 * Checks the owning wrappers for handles and streams: when they close, how often, and what they
 * leave in the last error. The generic owner is tested with a traits type that closes nothing real
 * and only counts, so the number and the target of closes are visible. The later tests use real
 * events and a real file to show that the concrete owners release them. The counters are static
 * and shared, which is why the fixture resets them before each test.
 */
#include "common/Handle.h"
#include <gtest/gtest.h>
#include <type_traits>
#include <utility>

using namespace quelo;

namespace {

// A traits type that counts closes, so the owner's bookkeeping can be seen without a kernel.
struct CountingTraits {
    using Value = int;
    static int closes;
    static int lastClosed;
    static Value none() { return 0; }
    // 0 is the empty value, so the tests use other numbers such as 5 and 7 for held resources.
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
    void SetUp() override
    {
        CountingTraits::closes = 0;
        CountingTraits::lastClosed = 0;
    }
};

// Two owners of one handle would close it twice, so a copy must not even compile.
static_assert(!std::is_copy_constructible_v<ScopedHandle> && !std::is_copy_assignable_v<ScopedHandle>,
              "owners are move-only");
static_assert(std::is_nothrow_move_constructible_v<ScopedFindHandle>, "owners move without throwing");

TEST_F(UniqueResourceTest, ResetWithTheHeldValueKeepsItOpen)
{
    {
        Counted r(7);
        // Without a check for the same value, reset would close 7 and then go on holding it. The
        // single close counted below comes from the destructor.
        r.reset(r.get());
        EXPECT_EQ(CountingTraits::closes, 0);
        EXPECT_EQ(r.get(), 7);
    }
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
    // The owner is already empty, so this closes nothing: the total of 2 is 7 and then 8.
    r.reset();
    EXPECT_EQ(CountingTraits::closes, 2);
}

TEST_F(UniqueResourceTest, ClosingKeepsTheCallersLastError)
{
    Counted r(7);
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    // Closing 7 sets ERROR_INVALID_HANDLE through the traits; the owner has to put the earlier
    // code back.
    r.reset(9);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    {
        // Takes 9 from r, so leaving the block closes it in the destructor, which must restore the
        // last error too. Closes are then 7 and 9.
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
    // The target's old value 5 is closed, then 7 moves in; b is left empty and closes nothing.
    c = std::move(b);
    EXPECT_EQ(CountingTraits::closes, 1); // only 5
    EXPECT_EQ(CountingTraits::lastClosed, 5);
    // The reference makes the self-move less obvious to the compiler, which may warn about a
    // direct one.
    Counted& alias = c;
    c = std::move(alias);
    EXPECT_EQ(c.get(), 7);
    EXPECT_EQ(CountingTraits::closes, 1);
    // release hands 7 back without closing it, so the caller would own it from here.
    EXPECT_EQ(c.release(), 7);
    EXPECT_FALSE(c.valid());
}

TEST(ScopedHandleTest, BothNoneValuesAreInvalidAndARealHandleIsClosed)
{
    EXPECT_FALSE(ScopedHandle().valid());
    // Win32 calls report failure with either null or INVALID_HANDLE_VALUE, depending on the
    // function, so the owner treats both as empty.
    EXPECT_FALSE(ScopedHandle(INVALID_HANDLE_VALUE).valid());
    EXPECT_FALSE(ScopedFindHandle().valid());
    HANDLE raw = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(raw, nullptr);
    HANDLE duplicate = nullptr;
    // The duplicate is a second handle to the same event and has to be closed on its own, so each
    // owner below has one to close.
    ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), raw, ::GetCurrentProcess(), &duplicate, 0, FALSE,
                                  DUPLICATE_SAME_ACCESS));
    {
        ScopedHandle owner(raw);
        ScopedHandle second(duplicate);
        second.reset(second.get());
        EXPECT_TRUE(::SetEvent(second.get())) << "a self-reset closed the handle";
    }
    DWORD flags = 0;
    // The query fails for a closed handle, which shows that the owner's destructor released raw.
    EXPECT_FALSE(::GetHandleInformation(raw, &flags)) << "the owner did not close its handle";
}

TEST(ScopedFileTest, ReceiveFillsTheOwnerAndTheStreamIsClosedOnce)
{
    wchar_t folder[MAX_PATH];
    ASSERT_GT(::GetTempPathW(MAX_PATH, folder), 0u);
    const std::wstring path =
        std::wstring(folder) + L"quelo-scopedfile-" + std::to_wstring(::GetCurrentProcessId()) + L".bin";
    {
        ScopedFile file;
        // receive gives the address of the owned FILE pointer, so the C function fills the owner
        // directly.
        ASSERT_EQ(_wfopen_s(file.receive(), path.c_str(), L"wb"), 0);
        ASSERT_TRUE(file.valid());
        // Three bytes stay in the stream's buffer until it is closed, so the size of 3 read below
        // depends on the owner closing the stream.
        ASSERT_EQ(std::fwrite("abc", 1, 3, file.get()), 3u);
    }
    // Closed (and flushed) by the owner: the file can be deleted and held its bytes.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 3u);
    EXPECT_TRUE(::DeleteFileW(path.c_str()));
}

} // namespace

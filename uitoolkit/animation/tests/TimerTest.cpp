/*
 * Runs timers against real Windows messages, and in the last test fires the callbacks by hand. A
 * pump helper dispatches the thread's messages until a condition holds or a time limit passes;
 * given a condition that is never true, it serves as a wait that still delivers timeouts. Checks
 * for a null service window need every other timer in the process to be stopped.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>

#include "uitoolkit/animation/LuTimer.h"

namespace {

// Dispatches this thread's messages until `done` holds or `ms` pass.
template <class F>
bool pumpUntil(F done, DWORD ms)
{
    const ULONGLONG end = ::GetTickCount64() + ms;
    // The condition is checked between batches of messages, with waits of at most 5 ms, so it is
    // noticed soon even when no message comes.
    while (!done()) {
        if (::GetTickCount64() > end) return false;
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return true;
}

TEST(Timer, FiresThroughOneHiddenServiceWindow)
{
    LuTimer a, b;
    int hitsA = 0, hitsB = 0;
    a.connectTimeout(&hitsA, [&] { ++hitsA; });
    b.connectTimeout(&hitsB, [&] { ++hitsB; });
    EXPECT_EQ(LuTimer::serviceWindow(), nullptr);
    EXPECT_EQ(a.timerId(), -1);
    EXPECT_EQ(a.interval(), -1);
    ASSERT_TRUE(a.start(15));
    ASSERT_TRUE(b.start(25));
    EXPECT_NE(a.timerId(), b.timerId());
    HWND service = static_cast<HWND>(LuTimer::serviceWindow());
    ASSERT_NE(service, nullptr);
    wchar_t cls[64] = {};
    ::GetClassNameW(service, cls, 64);
    EXPECT_STREQ(cls, L"LuTimerServiceWindow");
    EXPECT_FALSE(::IsWindowVisible(service));
    EXPECT_TRUE(pumpUntil([&] { return hitsA >= 3 && hitsB >= 2; }, 3000));
    a.stop();
    EXPECT_TRUE(::IsWindow(service)) << "still serving b";
    b.stop();
    EXPECT_FALSE(::IsWindow(service)) << "destroyed with the last timer";
    EXPECT_EQ(LuTimer::serviceWindow(), nullptr);
    const int seen = hitsA;
    // A 15 ms timer would fire several times in 60 ms if the stop had left it running.
    pumpUntil([] { return false; }, 60);
    EXPECT_EQ(hitsA, seen) << "a stopped timer stays quiet";
}

TEST(Timer, StartingAgainWithTheSameIntervalKeepsThePeriod)
{
    LuTimer t;
    int hits = 0;
    t.connectTimeout(&hits, [&] { ++hits; });
    const ULONGLONG begin = ::GetTickCount64();
    ASSERT_TRUE(t.start(400));
    const int id = t.timerId();
    // Started again three times with the same interval: a reset period would fire no sooner
    // than 700 ms after the first start, the kept one at about 400 ms.
    for (int i = 0; i < 3; ++i) {
        pumpUntil([] { return false; }, 100);
        ASSERT_TRUE(t.start(400));
        EXPECT_EQ(t.timerId(), id);
    }
    ASSERT_TRUE(pumpUntil([&] { return hits > 0; }, 3000));
    const ULONGLONG firstAt = ::GetTickCount64() - begin;
    EXPECT_LT(firstAt, 650u) << "the period was reset";

    // A different interval restarts it.
    ASSERT_TRUE(t.start(40));
    EXPECT_EQ(t.interval(), 40);
    // Hits from the 400 ms period must not count, only those after the restart.
    hits = 0;
    EXPECT_TRUE(pumpUntil([&] { return hits > 0; }, 1000));
}

TEST(Timer, CallbacksMayStopOrDestroyTheTimer)
{
    auto t = std::make_unique<LuTimer>();
    int first = 0, second = 0;
    t->connectTimeout(&first, [&] {
        // Counted before the reset, which destroys the timer while it is still calling this
        // function. The timer runs a copy of its callback list, so the function itself stays
        // alive.
        ++first;
        t.reset();
    });
    t->connectTimeout(&second, [&] { ++second; });
    ASSERT_TRUE(t->start(10));
    EXPECT_TRUE(pumpUntil([&] { return first == 1; }, 2000));
    pumpUntil([] { return false; }, 50);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0) << "nothing runs on a destroyed timer";
    EXPECT_EQ(LuTimer::serviceWindow(), nullptr);

    LuTimer s;
    int n = 0;
    s.connectTimeout(&n, [&] {
        // A stop from inside the callback must hold: the extra wait below would otherwise bring a
        // third hit.
        if (++n == 2) s.stop();
    });
    ASSERT_TRUE(s.start(10));
    EXPECT_TRUE(pumpUntil([&] { return !s.isActive(); }, 2000));
    pumpUntil([] { return false; }, 50);
    EXPECT_EQ(n, 2);
}

TEST(Timer, CallbacksRunInConnectionOrderAndDisconnectByOwner)
{
    LuTimer t;
    std::string order;
    int ownerA = 0, ownerB = 0;
    t.connectTimeout(&ownerA, [&] { order += 'a'; });
    t.connectTimeout(&ownerB, [&] { order += 'b'; });
    t.connectTimeout(&ownerA, [&] { order += 'c'; });
    t.emitTimeout();
    EXPECT_EQ(order, "abc");
    // One disconnect drops both callbacks of this owner, so the next emit adds a single b.
    t.disconnectTimeout(&ownerA);
    t.emitTimeout();
    EXPECT_EQ(order, "abcb");

    struct Counter {
        int n = 0;
        void tick() { ++n; }
    } counter;
    // The member form registers the object's own address as the owner, so the same pointer would
    // disconnect it.
    t.connectTimeout(&counter, &Counter::tick);
    t.emitTimeout();
    EXPECT_EQ(counter.n, 1);
}

} // namespace

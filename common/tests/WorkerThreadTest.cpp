/*
 * Checks the life of a WorkerThread: starting with an argument, starting suspended, waiting,
 * stopping and starting again. Two small subclasses supply run(): one loops until it is asked to
 * stop, the other ends at once. The tests watch them through atomic members, since worker and test
 * thread use these at the same time.
 */
#include "common/WorkerThread.h"
#include <gtest/gtest.h>
#include <atomic>

namespace {

// Loops until asked to stop, counting its rounds; records the argument it was given.
class Looper : public quelo::WorkerThread {
public:
    std::atomic<int> rounds{0};
    std::atomic<void*> seenArg{nullptr};

protected:
    DWORD run() override
    {
        seenArg = argument();
        // The loop ends only through this flag, so a run() that did not ask for it would keep
        // going after a stop request.
        while (!stopRequested()) {
            ++rounds;
            Sleep(1);
        }
        return 7;
    }
};

class OneShot : public quelo::WorkerThread {
public:
    std::atomic<bool> ran{false};

protected:
    DWORD run() override
    {
        ran = true;
        return 0;
    }
};

TEST(WorkerThread, StartPassesArgumentAndStopEndsTheLoop)
{
    Looper t;
    int arg = 0;
    ASSERT_TRUE(t.start(&arg));
    // wait returns false when the time runs out, here after 50 ms with the loop still going.
    EXPECT_FALSE(t.wait(50)); // still looping
    t.stop();
    EXPECT_FALSE(t.started());
    // Also proves that run() was entered, since the member starts as null.
    EXPECT_EQ(t.seenArg.load(), &arg);
    EXPECT_GT(t.rounds.load(), 0);
}

TEST(WorkerThread, SuspendedThreadDoesNotRunUntilWaitResumesIt)
{
    OneShot t;
    // The second argument starts the thread suspended, so run() does not begin yet.
    ASSERT_TRUE(t.start(nullptr, true));
    Sleep(50);
    EXPECT_FALSE(t.ran.load());
    // wait has to resume the thread first, or it would sit out the full 5 seconds and return
    // false.
    EXPECT_TRUE(t.wait(5000));
    EXPECT_TRUE(t.ran.load());
    // Preset to 99 so that the 0 must come from the thread. The handle is still usable after wait;
    // stop is called last.
    DWORD code = 99;
    GetExitCodeThread(t.handle(), &code);
    EXPECT_EQ(code, 0u);
    t.stop();
}

TEST(WorkerThread, CannotStartTwiceWhileRunningButCanRestartAfterEnd)
{
    Looper t;
    ASSERT_TRUE(t.start());
    // A second start is refused while the first thread is held, and stop frees the object for
    // another.
    EXPECT_FALSE(t.start());
    t.stop();
    ASSERT_TRUE(t.start());
    // A flag left set would make the new loop end before its first round.
    EXPECT_FALSE(t.stopRequested()); // the flag is cleared by a new start
    t.stop();
}

TEST(WorkerThread, WaitWithoutThreadIsImmediate)
{
    OneShot t;
    // With no thread there is nothing to wait for, so even a wait of 0 ms counts as finished, and
    // stop may be called as well.
    EXPECT_TRUE(t.wait(0));
    t.stop();
}

} // namespace

#include "engine/SpinFlagLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include <pthread.h>
#include <time.h>

namespace
{
// The CPU time a thread has run: it grows only while the thread runs, so a
// wait on it lasts however late the thread is scheduled.
std::chrono::nanoseconds cpuTimeOf (std::thread& thread)
{
    clockid_t clock {};
    timespec time {};
    if (pthread_getcpuclockid (thread.native_handle(), &clock) != 0 || clock_gettime (clock, &time) != 0)
        return std::chrono::nanoseconds::max(); // gone: it has run all it will
    return std::chrono::seconds (time.tv_sec) + std::chrono::nanoseconds (time.tv_nsec);
}
} // namespace

TEST (SpinFlagLock, SecondTakerWaitsUntilTheFirstReleases)
{
    std::atomic<int> flag { 0 };
    std::atomic<bool> firstHolds { true };
    std::atomic<bool> secondEntered { false };
    std::atomic<bool> enteredWhileHeld { false };

    std::optional<SpinFlagLock> first;
    first.emplace (flag);
    EXPECT_EQ (flag.load(), 1);
    // Still taken, but a value no taker writes: the second taker's exchange
    // shows when it has tried.
    flag.store (2);

    std::thread second ([&]
    {
        const SpinFlagLock lock (flag);
        enteredWhileHeld = firstHolds.load();
        secondEntered = true;
    });

    while (flag.load() == 2)
        std::this_thread::yield();

    // A taker let in by mistake is in within microseconds of its own time;
    // one that spins keeps running without entering.
    const auto tried = cpuTimeOf (second);
    while (! secondEntered.load() && tried != std::chrono::nanoseconds::max()
           && cpuTimeOf (second) - tried < std::chrono::milliseconds (5))
        std::this_thread::yield();
    EXPECT_FALSE (secondEntered.load());

    firstHolds = false;
    first.reset();
    second.join();
    EXPECT_TRUE (secondEntered.load());
    EXPECT_FALSE (enteredWhileHeld.load());
    EXPECT_EQ (flag.load(), 0);
}

TEST (SpinFlagLock, GuardsPlainDataAcrossThreads)
{
    std::atomic<int> flag { 0 };
    long long unguarded = 0; // only touched under the flag
    constexpr int perThread = 200000;

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&]
        {
            for (int i = 0; i < perThread; ++i)
            {
                SpinFlagLock lock (flag);
                ++unguarded;
            }
        });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (unguarded, 4LL * perThread);
}

TEST (SpinFlagLock, TheTryingFormNeverWaitsAndLeavesAHeldFlagAlone)
{
    std::atomic<int> flag { 0 };
    {
        const SpinFlagLock first (flag, SpinFlagLock::TryOnly{});
        EXPECT_TRUE (first.isLocked());
        {
            const SpinFlagLock second (flag, SpinFlagLock::TryOnly{});
            EXPECT_FALSE (second.isLocked());
        }
        EXPECT_EQ (flag.load(), 1); // still the first holder's
    }
    EXPECT_EQ (flag.load(), 0);
}

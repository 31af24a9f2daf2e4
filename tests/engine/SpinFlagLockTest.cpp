#include "engine/SpinFlagLock.h"

#include <gtest/gtest.h>
#include <thread>

TEST (SpinFlagLock, SecondTakerWaitsUntilTheFirstReleases)
{
    std::atomic<int> flag { 0 };
    std::atomic<bool> secondEntered { false };

    std::thread second;
    {
        SpinFlagLock first (flag);
        EXPECT_EQ (flag.load(), 1);
        second = std::thread ([&]
        {
            SpinFlagLock lock (flag);
            secondEntered = true;
        });
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        EXPECT_FALSE (secondEntered.load());
    }
    second.join();
    EXPECT_TRUE (secondEntered.load());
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

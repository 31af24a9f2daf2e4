/*
 * Checks that trigger() calls made before a tick are merged into one callback, that the callback
 * runs on the message thread, and that destroying the invoker drops a waiting request. The tests
 * trigger first and pump messages afterwards, because the callback needs the message loop to run.
 */
#include "core/RealtimeSafeAsyncFunctionInvoker.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>
#include <thread>

TEST (RealtimeSafeAsyncFunctionInvoker, ManyTriggersBetweenTicksRunOnce)
{
    int calls = 0;
    RealtimeSafeAsyncFunctionInvoker invoker ([&] { ++calls; }, 30);

    // No messages are pumped inside the loop, so all ten requests are waiting when the first tick
    // comes; one callback per request would give 10 instead of 1.
    for (int i = 0; i < 10; ++i)
        invoker.trigger();
    testing_support::pumpMessagesUntil ([&] { return calls > 0; }, 1000);
    EXPECT_EQ (calls, 1);

    ASSERT_TRUE (testing_support::pumpClockPasses (6)); // two of its 30 ms periods
    EXPECT_EQ (calls, 1); // nothing pending, nothing runs
}

TEST (RealtimeSafeAsyncFunctionInvoker, TriggerFromAnotherThreadRunsOnTheMessageThread)
{
    std::atomic<bool> ranOnMessageThread { false };
    std::atomic<int> calls { 0 };
    RealtimeSafeAsyncFunctionInvoker invoker ([&]
    {
        ranOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        ++calls;
    }, 30);

    std::thread audio ([&] { invoker.trigger(); });
    audio.join();

    const auto start = juce::Time::getMillisecondCounter();
    testing_support::pumpMessagesUntil ([&] { return calls > 0; }, 1000);

    EXPECT_EQ (calls.load(), 1);
    EXPECT_TRUE (ranOnMessageThread.load());
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 500u);
}

TEST (RealtimeSafeAsyncFunctionInvoker, DestroyedWithAPendingRequestRunsNothing)
{
    // Captured by value, so a late callback would still count into live memory.
    auto calls = std::make_shared<int> (0);
    {
        RealtimeSafeAsyncFunctionInvoker invoker ([calls] { ++*calls; }, 30);
        invoker.trigger();
    }
    ASSERT_TRUE (testing_support::pumpClockPasses (6)); // a tick would have come within three
    EXPECT_EQ (*calls, 0);
}

#include "core/RealtimeSafeAsyncFunctionInvoker.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace

TEST (RealtimeSafeAsyncFunctionInvoker, ManyTriggersBetweenTicksRunOnce)
{
    int calls = 0;
    RealtimeSafeAsyncFunctionInvoker invoker ([&] { ++calls; }, 30);

    for (int i = 0; i < 10; ++i)
        invoker.trigger();
    runMessageLoop (100);
    EXPECT_EQ (calls, 1);

    runMessageLoop (60);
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
    while (calls == 0 && juce::Time::getMillisecondCounter() - start < 1000)
        runMessageLoop (5);

    EXPECT_EQ (calls.load(), 1);
    EXPECT_TRUE (ranOnMessageThread.load());
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 500u);
}

TEST (RealtimeSafeAsyncFunctionInvoker, DestroyedWithAPendingRequestRunsNothing)
{
    auto calls = std::make_shared<int> (0);
    {
        RealtimeSafeAsyncFunctionInvoker invoker ([calls] { ++*calls; }, 30);
        invoker.trigger();
    }
    runMessageLoop (100);
    EXPECT_EQ (*calls, 0);
}

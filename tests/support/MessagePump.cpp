#include "tests/support/MessagePump.h"
#include "core/MessageThreadClock.h"

#include <atomic>
#include <juce_events/juce_events.h>
#include <memory>

namespace testing_support
{
namespace
{
constexpr int sliceMs = 2;
}

bool pumpMessagesUntil (std::function<bool()> condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (;;)
    {
        if (condition())
            return true;

        const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0.0)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (juce::jlimit (1, sliceMs, (int) left));
    }
}

void pumpMessagesFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool pumpQueuedMessages (int timeoutMs)
{
    // The queue is first in, first out: this one's delivery comes after the rest.
    auto delivered = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([delivered] { delivered->store (true); });
    return pumpMessagesUntil ([delivered] { return delivered->load(); }, timeoutMs);
}

namespace
{
// Added last, so each pass visits it after every client that was there before.
struct PassCounter final : MessageThreadClock::Client
{
    PassCounter() : Client (MessageThreadClock::tickMilliseconds) { startTicking(); }
    ~PassCounter() override { stopTicking(); }
    void clockTicked() override { ++passes; }
    int passes = 0;
};

// Started last with the longest interval, so it is due after every timer
// running now has been due once; the timer thread calls due timers in order.
struct TimerSentinel final : juce::Timer
{
    explicit TimerSentinel (int intervalMs) { startTimer (intervalMs); }
    ~TimerSentinel() override { stopTimer(); }
    void timerCallback() override
    {
        fired = true;
        stopTimer();
    }
    bool fired = false;
};
} // namespace

bool pumpClockPasses (int passes, int timeoutMs)
{
    PassCounter counter;
    return pumpMessagesUntil ([&counter, passes] { return counter.passes >= passes; }, timeoutMs);
}

bool pumpTimerInterval (int intervalMs, int timeoutMs)
{
    TimerSentinel sentinel (intervalMs);
    return pumpMessagesUntil ([&sentinel] { return sentinel.fired; }, timeoutMs);
}
} // namespace testing_support

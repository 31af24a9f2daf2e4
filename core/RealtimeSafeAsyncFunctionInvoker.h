#pragma once

#include <juce_events/juce_events.h>
#include <atomic>
#include <functional>

/** Runs a stored function on the message thread once any thread has asked.

    The caller only raises a flag; a timer (30 ms for every owner) notices it,
    so `trigger` neither locks, allocates nor posts a message and is safe on the
    audio thread. Many triggers between two ticks give one call. */
class RealtimeSafeAsyncFunctionInvoker : private juce::Timer
{
public:
    RealtimeSafeAsyncFunctionInvoker (std::function<void()> functionToRun, int intervalMilliseconds);
    ~RealtimeSafeAsyncFunctionInvoker() override;

    void trigger() noexcept; // any thread

private:
    void timerCallback() override;

    std::function<void()> function;
    std::atomic<bool> pending { false };

    JUCE_DECLARE_NON_COPYABLE (RealtimeSafeAsyncFunctionInvoker)
};

#pragma once

#include "core/MessageThreadClock.h"
#include <atomic>
#include <functional>

/** Runs a stored function on the message thread once any thread has asked.

    The caller only raises a flag; the process's MessageThreadClock looks at
    it every intervalMilliseconds (rounded up to the clock's tick), so
    `trigger` neither locks, allocates nor posts a message and is safe on the
    audio thread. Many triggers between two looks give one call. */
class RealtimeSafeAsyncFunctionInvoker : private MessageThreadClock::Client
{
public:
    RealtimeSafeAsyncFunctionInvoker (std::function<void()> functionToRun, int intervalMilliseconds);
    ~RealtimeSafeAsyncFunctionInvoker() override;

    void trigger() noexcept; // any thread

    /** Any thread: no call after it returns (one under way is waited for). */
    void stop() { stopTicking(); }

private:
    void clockTicked() override;

    std::function<void()> function;
    std::atomic<bool> pending { false };

    JUCE_DECLARE_NON_COPYABLE (RealtimeSafeAsyncFunctionInvoker)
};

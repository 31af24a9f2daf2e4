#include "core/MessageThreadClock.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>
#include <functional>
#include <thread>

namespace
{
struct CountingClient : MessageThreadClock::Client
{
    explicit CountingClient (int periodMs, std::function<void()> onCall = {})
        : MessageThreadClock::Client (periodMs), call (std::move (onCall))
    {
        startTicking();
    }

    ~CountingClient() override { stopTicking(); }

    void clockTicked() override
    {
        ++calls;
        if (call)
            call();
    }

    std::atomic<int> calls { 0 };
    std::function<void()> call;
};
} // namespace

// Each client at its own period on the one tick, periods rounded up to it.
TEST (MessageThreadClock, ClientsAreCalledAtTheirOwnPeriods)
{
    struct Case { int askedMs; int ticks; };
    for (const auto c : { Case { 0, 1 }, Case { 10, 1 }, Case { 25, 3 }, Case { 30, 3 }, Case { 200, 20 } })
        EXPECT_EQ (CountingClient (c.askedMs).getPeriodTicks(), c.ticks) << c.askedMs << " ms";

    CountingClient fast (10), labels (30), takeOver (200);
    testing_support::pumpMessagesUntil ([&] { return takeOver.calls >= 2; }, 5000);

    // Ticks that come late are not made up, so only the ratios are firm.
    ASSERT_GE (takeOver.calls.load(), 2);
    EXPECT_NEAR ((double) fast.calls / labels.calls, 3.0, 0.5);
    EXPECT_NEAR ((double) labels.calls / takeOver.calls, 200.0 / 30.0, 1.5);
}

// A call that stops its own client and the next one: the pass goes on with
// the rest and never reaches the stopped ones again.
TEST (MessageThreadClock, ACallMayStopClientsDuringThePass)
{
    std::unique_ptr<CountingClient> self, next;
    CountingClient before (10);
    self = std::make_unique<CountingClient> (10, [&] { self->stopTicking(); next.reset(); });
    next = std::make_unique<CountingClient> (10);
    CountingClient after (10);

    testing_support::pumpMessagesUntil ([&] { return after.calls >= 5; }, 5000);
    EXPECT_EQ (self->calls.load(), 1);
    EXPECT_EQ (next, nullptr);
    EXPECT_GE (before.calls.load(), 5);
    EXPECT_GE (after.calls.load(), 5);
}

// A host deletes an instance on a thread of its own: stopping a client whose
// call is running waits for that call, so the call never runs on a freed object.
TEST (MessageThreadClock, StoppingFromAnotherThreadWaitsForTheRunningCall)
{
    std::atomic<bool> inside { false }, callFinished { false };
    CountingClient slow (10, [&]
    {
        if (slow.calls > 1)
            return;
        inside = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        callFinished = true;
    });

    std::atomic<bool> finishedWhenStopped { false }, stopped { false };
    std::thread host ([&]
    {
        while (! inside)
            std::this_thread::yield();
        slow.stopTicking();
        finishedWhenStopped = callFinished.load();
        stopped = true;
    });

    testing_support::pumpMessagesUntil ([&] { return stopped.load(); }, 5000);
    host.join();
    EXPECT_TRUE (finishedWhenStopped.load());

    const auto calls = slow.calls.load();
    testing_support::pumpMessagesFor (60);
    EXPECT_EQ (slow.calls.load(), calls);
}

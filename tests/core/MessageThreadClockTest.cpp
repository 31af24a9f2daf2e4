#include "core/MessageThreadClock.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <tuple>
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

    // Counted between the take-over client's first and fourth calls, so the
    // start (the first call waits for the period's own tick) is left out.
    CountingClient fast (10), labels (30);
    int fastAtFirst = 0, labelsAtFirst = 0, fastAtFourth = 0, labelsAtFourth = 0;
    std::unique_ptr<CountingClient> takeOver;
    takeOver = std::make_unique<CountingClient> (200, [&]
    {
        if (takeOver->calls == 1)
            std::tie (fastAtFirst, labelsAtFirst) = std::make_tuple (fast.calls.load(), labels.calls.load());
        if (takeOver->calls == 4)
            std::tie (fastAtFourth, labelsAtFourth) = std::make_tuple (fast.calls.load(), labels.calls.load());
    });
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return takeOver->calls >= 4; }, 8000));

    // Three periods of 200 ms: 60 ticks, 20 of them the 30 ms client's.
    // Clients of one tick run in the order they started, so both counts are
    // exact whatever ticks the timer coalesced.
    EXPECT_EQ (fastAtFourth - fastAtFirst, 60);
    EXPECT_EQ (labelsAtFourth - labelsAtFirst, 20);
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
TEST (MessageThreadClockThreads, StoppingFromAnotherThreadWaitsForTheRunningCall)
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
    ASSERT_TRUE (testing_support::pumpClockPasses (6)); // six of its periods
    EXPECT_EQ (slow.calls.load(), calls);
}

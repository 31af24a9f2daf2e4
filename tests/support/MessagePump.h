#pragma once

#include <functional>

/** Waiting in tests: the message loop runs in short slices until what the
    test waits for has happened, so a test waits no longer than it must and a
    slow machine gets the whole deadline rather than a guessed sleep. */
namespace testing_support
{
/** Runs the message loop until `condition` holds or `timeoutMs` have passed;
    returns whether it held. The condition is checked on the message thread,
    before the first slice and after each one. */
bool pumpMessagesUntil (std::function<bool()> condition, int timeoutMs);

/** Runs the message loop for a fixed time: only for code that needs the loop
    to run meanwhile, never as a wait before an assertion. */
void pumpMessagesFor (int milliseconds);

/** Barriers for checking that something did NOT happen. Each runs the loop
    until an event known to come after the awaited one has been handled;
    false when even that did not come in time. */

/** Every message posted before the call (async calls, async updates, a
    button's posted click) has been delivered. */
bool pumpQueuedMessages (int timeoutMs = 5000);

/** The process's MessageThreadClock has made `passes` passes since the call,
    visiting every client that was ticking then: one whose period is N ticks
    has been called since, once `passes` reaches N, for work triggered
    before the call too. */
bool pumpClockPasses (int passes, int timeoutMs = 5000);

/** Every juce::Timer running at the call with an interval up to
    `intervalMs` has been called at least once since. */
bool pumpTimerInterval (int intervalMs, int timeoutMs = 5000);
} // namespace testing_support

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

/** Runs the message loop for a fixed time: only for checking that something
    does not happen within it, which no condition can wait for. */
void pumpMessagesFor (int milliseconds);
} // namespace testing_support

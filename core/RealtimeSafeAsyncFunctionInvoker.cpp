/*
 * Triggers raise an atomic flag; a later tick clears it and calls the stored function.
 */
#include "core/RealtimeSafeAsyncFunctionInvoker.h"

RealtimeSafeAsyncFunctionInvoker::RealtimeSafeAsyncFunctionInvoker (std::function<void()> functionToRun,
                                                                    int intervalMilliseconds)
    : MessageThreadClock::Client (intervalMilliseconds),
      function (std::move (functionToRun))
{
    jassert (function != nullptr);
    startTicking();
}

RealtimeSafeAsyncFunctionInvoker::~RealtimeSafeAsyncFunctionInvoker()
{
    // Ticks must end before function is destroyed.
    stopTicking();
}

void RealtimeSafeAsyncFunctionInvoker::trigger() noexcept
{
    // Pairs with the exchange in clockTicked, so function sees what the caller wrote before.
    pending.store (true, std::memory_order_release);
}

// Clears the flag before calling, so a trigger during function brings another call.
void RealtimeSafeAsyncFunctionInvoker::clockTicked()
{
    // A load first: the idle case stays a read of a cache line nobody writes.
    if (pending.load (std::memory_order_relaxed) && pending.exchange (false, std::memory_order_acq_rel))
        function();
}

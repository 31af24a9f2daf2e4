#include "core/RealtimeSafeAsyncFunctionInvoker.h"

RealtimeSafeAsyncFunctionInvoker::RealtimeSafeAsyncFunctionInvoker (std::function<void()> functionToRun,
                                                                    int intervalMilliseconds)
    : function (std::move (functionToRun))
{
    jassert (function != nullptr);
    startTimer (intervalMilliseconds);
}

RealtimeSafeAsyncFunctionInvoker::~RealtimeSafeAsyncFunctionInvoker()
{
    stopTimer();
}

void RealtimeSafeAsyncFunctionInvoker::trigger() noexcept
{
    pending.store (true, std::memory_order_release);
}

void RealtimeSafeAsyncFunctionInvoker::timerCallback()
{
    auto expected = true;
    if (pending.compare_exchange_strong (expected, false, std::memory_order_acq_rel))
        function();
}

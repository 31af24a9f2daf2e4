#include "tests/support/MessagePump.h"

#include <juce_events/juce_events.h>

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
} // namespace testing_support

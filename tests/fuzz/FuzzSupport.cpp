#include "tests/fuzz/FuzzSupport.h"

#include "tests/support/TestEnvironment.h"
#include <juce_events/juce_events.h>

namespace fuzzing
{
void startFramework()
{
    testing_support::installSandboxEnvironment();
    // Never shut down: the targets keep their objects until the process ends.
    juce::initialiseJuce_GUI();
    juce::MessageManager::getInstance();
}
} // namespace fuzzing

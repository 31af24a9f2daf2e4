/*
 * Runs the tests in a sandboxed environment, with X errors reported and JUCE alive around them.
 */
#include "tests/support/TestEnvironment.h"
#include "tests/support/XErrorReport.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    testing_support::installSandboxEnvironment();
    ::testing::InitGoogleTest (&argc, argv);
    // Ahead of JUCE, because XInitThreads must precede other Xlib calls.
    testing_support::reportXErrors();
    juce::ScopedJuceInitialiser_GUI juce;
    const auto result = RUN_ALL_TESTS();
    juce::DeletedAtShutdown::deleteAll();
    return result;
}

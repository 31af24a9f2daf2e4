#pragma once

#include <juce_core/juce_core.h>

/** Reads what has been written to the process's log file since this object
    was made, so a test can check the exact lines its code logged. */
namespace testing_support
{
class LogTail
{
public:
    LogTail();

    /** Messages logged since construction, without their time stamps. */
    juce::StringArray messages() const;

    int count (const juce::String& message) const;
    bool contains (const juce::String& message) const { return count (message) > 0; }

private:
    juce::int64 start;
};
} // namespace testing_support

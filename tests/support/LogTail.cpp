/*
 * Remembers the log file's size at construction and reads from that offset on each query, so lines
 * written earlier stay out.
 */
#include "tests/support/LogTail.h"

#include "core/LogFile.h"

namespace testing_support
{
LogTail::LogTail()
{
    LogFile::getInstance();
    start = LogFile::getLogFileLocation().getSize();
}

juce::StringArray LogTail::messages() const
{
    juce::FileInputStream in (LogFile::getLogFileLocation());
    if (! in.openedOk())
        return {};

    in.setPosition (start);
    juce::StringArray lines;
    lines.addLines (in.readEntireStreamAsString());

    // "13 Dec 2026 22:01:17: message": the stamp ends at the first ": ".
    juce::StringArray result;
    // Lines without ": " are dropped, and only the first one is cut: "22:01:17: a: b" gives "a:
    // b".
    for (const auto& line : lines)
        if (line.contains (": "))
            result.add (line.fromFirstOccurrenceOf (": ", false, false));
    return result;
}

int LogTail::count (const juce::String& message) const
{
    int n = 0;
    for (const auto& line : messages())
        n += line == message ? 1 : 0;
    return n;
}
} // namespace testing_support

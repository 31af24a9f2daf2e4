#pragma once

#include <juce_core/juce_core.h>
#include <condition_variable>
#include <mutex>
#include <thread>

/** A running test host's editor command (QuorvaneTestHost editor PLUGIN
    OPTIONS), its output read line by line as it comes, so a test can act
    while the editor is open. Every wait has a limit: a host that hangs is
    killed and the test fails with what it printed. */
class EditorRun
{
public:
    /** `launcher` runs the host (e.g. valgrind and its options); none by default. */
    EditorRun (const char* plugin, juce::StringArray options, const juce::String& launcher = {});
    ~EditorRun();

    /** The next line that starts with `prefix`; empty once the host ended or
        timeoutMs passed (then the host is killed, and text() says so). */
    juce::String waitForLine (const juce::String& prefix, int timeoutMs = defaultTimeoutMs);

    /** Reads the host's output to its end and returns its exit code; -2 if it
        did not end within timeoutMs (then it is killed, and text() says so),
        -3 if it ended without printing its closing lines (a signal ended it). */
    int finish (int timeoutMs = defaultTimeoutMs);

    juce::StringArray lines() const { return juce::StringArray::fromLines (text()); }

    /** Everything the host printed so far, and the note of a time limit that passed. */
    juce::String text() const;

    /** Lines of the form "shown: editor W x H at X Y, window W x H, rss KB". */
    juce::StringArray shown() const;

    static constexpr int defaultTimeoutMs = 240000;

private:
    void read();
    void giveUp (const juce::String& why);

    juce::ChildProcess child;
    bool started = false;
    std::thread reader;

    mutable std::mutex mutex;
    std::condition_variable arrived;
    juce::String output; // all that was read
    int consumed = 0;     // how much of it waitForLine has looked at
    bool ended = false;   // the host closed its output
    bool killed = false;  // by giveUp

    JUCE_DECLARE_NON_COPYABLE (EditorRun)
};

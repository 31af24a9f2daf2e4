#pragma once

#include <juce_core/juce_core.h>
#include <vector>

/** What the plug-in needs to know about the child processes it starts.

    JUCE's child process on Linux reports a successful start as soon as fork()
    succeeds, never waits for the child, and only notices its death through
    the channel's ping watchdog, which reports on the message thread. A scan
    may run on that very thread, so the scan master watches its Torvisk by
    process id itself, and reaps it so that no zombie is left behind. */
namespace platform
{
/** True for a regular file that this process is allowed to execute. */
bool isExecutableFile (const juce::File& file);

/** Process ids of this process's own children (running or ended and not yet
    reaped) whose program has the given file name. */
std::vector<int> findChildProcesses (const juce::String& programFileName);

struct ChildProcessStatus
{
    bool hasEnded = false;
    bool crashed = false; // ended by a signal
    int exitCode = 0;     // when it ended normally
};

/** Does not block. Reaps the child when it has ended; a pid that is not (or
    no longer) a child of ours counts as ended. */
ChildProcessStatus pollChildProcess (int pid);

/** Waits up to `graceMilliseconds` for the child to end by itself, then
    kills it; the child is reaped either way. */
ChildProcessStatus endChildProcess (int pid, int graceMilliseconds);
} // namespace platform

#pragma once

#include "tools/testhost/ActionCondition.h"
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

/** The "when" steps of a script: each watches its screen condition on a
    thread of its own and then captures or presses keys, whatever the
    message thread is doing (a plug-in's modal menu may hold it). */
class ActionWatchers
{
public:
    ActionWatchers() = default;
    ~ActionWatchers();

    /** Watches `condition` for up to withinMs, then runs `command` afterMs
        after it held. If it did not hold in time the command still runs (a
        key that closes a menu must come, or the menu's loop holds the host)
        and the run fails. A command runs only once those of the watchers
        added before it whose afterMs was no longer have run: a capture due
        before a key that closes what it captures comes first, however slow
        its tool starts. */
    void add (ActionCondition condition, int withinMs, int afterMs, juce::StringArray command);

    /** Waits for every watcher; the first failure, or empty. */
    juce::String finish();

    /** Lets the watchers still waiting stop at once (the script failed). */
    void abandon();

private:
    void waitUntilClosed (const ActionCondition& condition, const juce::StringArray& command);
    void report (const juce::String& message);

    static constexpr int closeWithinMs = 20000;

    std::vector<std::thread> threads;
    std::atomic<bool> stop { false };
    std::mutex mutex;
    juce::String failure;
    std::condition_variable commandRan;
    std::vector<int> delays;       // each watcher's afterMs, in the order added
    std::vector<bool> ranCommand;  // whether its command has run

    JUCE_DECLARE_NON_COPYABLE (ActionWatchers)
};

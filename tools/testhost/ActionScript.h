#pragma once

#include "tools/testhost/ActionTargets.h"
#include "tools/testhost/ActionWatchers.h"
#include <memory>
#include <vector>

/** The --actions script, step by step, on the message thread: the loop runs
    between steps, so the editor sees each pointer event as a user's. The
    steps and conditions are those of the usage. */
class ActionScript
{
public:
    explicit ActionScript (const ActionTargets& targets);

    /** Runs every step, then waits for what "when" and "later" started and
        lets go of any button still down; false with `error` set by the first
        step or watcher that failed. */
    bool run (const juce::String& script, juce::String& error);

private:
    bool runStep (const juce::StringArray& words, const juce::String& step, juce::String& error);
    bool waitUntil (const juce::StringArray& words, int index, int fallbackMs, juce::String& error);
    static bool isInput (const juce::String& verb); // a click, a press, a release or a key
    void keepScreenBeforeInput();                   // for a "window" condition right after it

    const ActionTargets& targets;
    ActionWatchers watchers;
    std::vector<std::unique_ptr<juce::ChildProcess>> laterSteps;
    juce::StringArray heldButtons; // pressed by "down" and not let go yet

    JUCE_DECLARE_NON_COPYABLE (ActionScript)
};

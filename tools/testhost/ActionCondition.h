#pragma once

#include "tools/testhost/ActionTargets.h"

/** What a script waits for, as it named it ("window", "param Key=E", ...;
    see the usage). A screen condition asks only the X server, so a "when"
    step's thread may watch it. */
struct ActionCondition
{
    juce::String name;
    std::function<bool()> holds;
    std::function<juce::String()> seen = [] { return juce::String(); }; // for the failure message
    bool onScreen = false;

    /** Reads the condition at words[index] and moves index past it; false
        with `error` set when it names none. Message thread. */
    static bool parse (const juce::StringArray& words, int& index, const ActionTargets& targets,
                       ActionCondition& condition, juce::String& error);

    /** "within MS" at words[index], if it is there (and moves past it), else `fallback`. */
    static int deadlineAt (const juce::StringArray& words, int& index, int fallback);

    /** A whole number of digits only: a script's milliseconds and pixels. */
    static bool isNumber (const juce::String& word);

    /** The failure of a wait for this condition that took `ms`. */
    juce::String timedOut (int ms) const;
};

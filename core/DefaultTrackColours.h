#pragma once

#include <juce_core/juce_core.h>

/** The 14 ARGB colours from which each instance takes its two track colours
    (entries 2k and 2k + 1 for k = instance number mod 7). Built on first use,
    read-only afterwards. */
const juce::StringArray& getDefaultTrackColours();

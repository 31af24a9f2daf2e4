#pragma once

#include <juce_core/juce_core.h>

/** Names the chord symbol ("maj7", "min11", ...) of a chord from its ten tone
    slots: each entry the distance in semitones above the chord root, or -1 for
    a tone not in the chord (see ChordTones.h). A 2nd and a 9th, a 4th and an
    11th, a 6th and a 13th name the same; the lower one wins when both sound.

    The dictionary is built on the first call and only read afterwards; a
    lookup allocates nothing. */
const juce::String& getChordSymbol (const juce::Array<int>& chordTones);

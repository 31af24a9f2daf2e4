#pragma once

#include <juce_core/juce_core.h>

/** The name of a pitch class (or of a note number 0..127, by its pitch class)
    in a key 0..11 and scale: sharp or flat names as the key and scale ask,
    with enharmonic replacements such as "Cb", "B#", "Fb" or "E#" where the
    scale needs them. Empty text for a key outside 0..11 or a note outside
    0..127. Chord names and melody key labels use it.

    The spelling table is built on the first call and only read afterwards;
    a lookup allocates nothing. */
const juce::String& spellChordNote (int key, int scale, int pitchClass);

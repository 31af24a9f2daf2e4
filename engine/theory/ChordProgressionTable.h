#pragma once

#include <juce_core/juce_core.h>
#include <vector>

/** ChordProgressionTable: the 44 progressions the "chordProgression"
    parameter chooses. Entry 0 ("All Chords") holds the seven degrees 0..6;
    entries 1..43 hold four 0-based scale degrees each, sorted by their
    degrees (22 and 23 are equal, which keeps the parameter range 0..43).

    Built once on first use and read-only afterwards; the getters return
    references and allocate nothing once built. */

constexpr int numChordProgressions = 44;

const std::vector<juce::Array<int>>& getChordProgressions();

/** A negative index gives entry 0, an index past the end the last entry. */
const juce::Array<int>& getChordProgression (int index);

/** The parameter's text: "All Chords" for entry 0, otherwise the Roman
    numerals of the degrees in this key and scale, joined by two spaces
    ("I  IV  V  vi" in C Major). Message thread; builds a new string. */
juce::String getChordProgressionName (int index, int key, int scale);

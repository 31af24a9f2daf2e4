#pragma once

#include <juce_core/juce_core.h>
#include <array>

/** The small shared vocabularies: arpeggio pattern names, chord sizes with
    the chord slots they hold, and the Roman numerals of the scale degrees.

    Built once on first use and read-only afterwards; the getters return
    references into the lists and allocate nothing once built, so the audio
    thread may read chord sizes per note. */

constexpr int numArpPatterns = 14;
constexpr int numChordSizes = 6;

/** ArpPatternNames, index = pattern value ("Off" .. "Note Repeat"). */
const juce::StringArray& getArpPatternNames();
const juce::String& getArpPatternName (int index);   // empty outside 0..13

/** ChordSizeNames ("5ths" .. "13ths") and ChordSizeDegrees, the chord slots
    of each size (0 root, 2 third, 4 fifth, 6 seventh, 7 ninth, 8 eleventh,
    9 thirteenth). */
const juce::StringArray& getChordSizeNames();
const juce::String& getChordSizeName (int index);          // empty outside 0..5
const juce::Array<int>& getChordSizeDegrees (int index);   // empty outside 0..5

inline constexpr std::array<const char*, 7> RomanNumerals { "I", "II", "III", "IV", "V", "VI", "VII" };

/** The numeral of a degree 0..6 for a triad quality (see getTriadQuality):
    major "V", minor "vi", diminished "vii*", augmented "III+", other "-".
    Empty text for a degree outside 0..6. */
const juce::String& getRomanNumeral (int degree, int quality);

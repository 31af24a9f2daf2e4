#pragma once

#include "engine/theory/ChordGroupTable.h"
#include "engine/theory/ChordTones.h"

#include <juce_core/juce_core.h>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace theory_test
{
/** Ten tone slots from (degree number, semitones above the root) pairs; the
    other slots are absent (-1). */
inline juce::Array<int> tones (std::initializer_list<std::pair<int, int>> degreesAndIntervals)
{
    juce::Array<int> slots;
    slots.insertMultiple (0, -1, numChordTones);
    for (const auto& [degree, interval] : degreesAndIntervals)
        slots.set (getChordToneSlot (degree), interval);
    return slots;
}

/** "0 0 1 0 ..." so failures show the codes. */
inline std::string codes (const juce::Array<float>& row)
{
    juce::StringArray text;
    for (const auto value : row)
        text.add (juce::String (value));
    return text.joinIntoString (" ").toStdString();
}

/** The diatonic chord on a degree with the scale's step accidentals applied,
    then the given octave codes, as the chord generator plays it. */
inline ChordNotes alteredChord (int key, int scale, int degree, const juce::Array<float>& octaves = {})
{
    auto notes = buildDiatonicChord (key, scale, degree, 4);
    const auto& accidentals = getStepAccidentals (scale, degree);
    for (int slot = 0; slot < numChordTones; ++slot)
    {
        auto& note = notes[(size_t) slot];
        note = applyAccidentalCode (note, (int) accidentals[slot]);
        note = applyOctaveCode (note, (int) octaves[slot]);
    }
    return notes;
}

/** The notes a chord group sounds on a degree: only the slots its shape
    switches on. */
inline std::vector<int> soundingNotes (int key, int scale, int chordGroup, int degree)
{
    const auto notes = alteredChord (key, scale, degree, getChordGroupOctaves (chordGroup, degree));
    const auto& steps = getChordGroupSteps (chordGroup);
    std::vector<int> sounding;
    for (int slot = 0; slot < numChordTones; ++slot)
        if (steps[slot] > 0.0f)
            sounding.push_back (notes[(size_t) slot]);
    return sounding;
}

/** The tone slots as getChordSymbol reads them: intervals above the root of
    the slots switched on, -1 for the others. */
inline juce::Array<int> intervalsOf (const ChordNotes& notes, const juce::Array<float>& steps)
{
    juce::Array<int> intervals;
    for (int slot = 0; slot < numChordTones; ++slot)
        intervals.add (steps[slot] > 0.0f ? notes[(size_t) slot] - notes[0] : -1);
    return intervals;
}
} // namespace theory_test

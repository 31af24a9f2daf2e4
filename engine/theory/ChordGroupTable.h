#pragma once

#include <juce_core/juce_core.h>
#include <array>

/** The constant knowledge the chord-step parameters are filled from: the 13
    chord shapes of the chord keyboard's menu, the 35 chord groups (voicing
    sets) with their shape and their octave codes per chord degree, and the
    accidentals each modal scale applies to the chord on each degree.

    Every row has ten values in slot order (see ChordTones.h): on/off as 1 or
    0, octave and accidental codes as defined there. Tables are built once on
    first use and only read afterwards; the getters return references into
    them (an empty array for arguments outside the tables) and allocate
    nothing once built. */

constexpr int numChordGroups = 35;
constexpr int numChordShapes = 13;

/** ChordGroupNames: the values of the "chordGroup0".."chordGroup5" parameters. */
const juce::StringArray& getChordGroupNames();

/** The names of the 13 chord shapes ("Root", "5th", ... "7Sus4"). */
const juce::StringArray& getChordShapeNames();

/** ChordShapeTable row. */
const juce::Array<float>& getChordShapeSteps (int shape);

/** The ChordShapeTable row of the group's shape (ChordGroupStepTable). */
const juce::Array<float>& getChordGroupSteps (int chordGroup);

/** ChordGroupOctaveTable: the octave codes of the chord on degree 0..6. */
const juce::Array<float>& getChordGroupOctaves (int chordGroup, int degree);

/** StepAccidentalTable: the accidental codes of the chord on degree 0..6;
    scales 28 and above have none (ten zeros). */
const juce::Array<float>& getStepAccidentals (int scale, int degree);

/** getStepAccidentals of one scale for the seven degrees, each row ten
    values with what it lacks 0, so that a caller deriving every key of a
    scale copies rows without asking for their sizes. A scale outside 0..34
    gives zeros. */
using StepAccidentalRows = std::array<std::array<float, 10>, 7>;
const StepAccidentalRows& getStepAccidentalRows (int scale);

/*
 * Checks how a chord is built on a scale degree, how accidental and octave codes move its notes,
 * and how the result is named. buildDiatonicChord is compared first with fixed notes and then,
 * over a wide range of inputs, with getScaleNote. The naming tests go on from there: triad
 * qualities become Roman numerals, and notes become symbols through getChordSymbol.
 */
#include "engine/theory/ChordTones.h"

#include "engine/theory/ChordDictionary.h"
#include "engine/theory/NameLists.h"
#include "engine/theory/NoteSpelling.h"
#include "engine/theory/ScaleTable.h"
#include "tests/engine/theory/ChordTestHelpers.h"

#include <gtest/gtest.h>

TEST (ChordTones, BuildsTheTenTonesOfADegree)
{
    struct Case { int root, scale, degree, octave; ChordNotes notes; };
    // Slots 0 to 6 climb the scale one step at a time, and slots 7 to 9 are the 9th, 11th and
    // 13th. In the third row the root is 60 + 12 for octave 1 + 10 for the seventh degree of
    // natural minor = 82.
    const Case cases[] = {
        { 48, 0, 0, 0, { 48, 50, 52, 53, 55, 57, 59, 62, 65, 69 } },
        { 48, 0, 4, 0, { 55, 57, 59, 60, 62, 64, 65, 69, 72, 76 } },
        { 60, 5, 6, 1, { 82, 84, 86, 87, 89, 91, 92, 96, 99, 103 } },
        { 48, 40, 0, 0, { 48, 48, 48, 48, 48, 48, 48, 60, 60, 60 } },   // no such scale
        { 0, 0, 7, 4, { 60, 62, 64, 65, 67, 69, 71, 74, 77, 81 } },     // degree 7 is I an octave up
    };
    for (const auto& c : cases)
        EXPECT_EQ (buildDiatonicChord (c.root, c.scale, c.degree, c.octave), c.notes)
            << c.root << " " << c.scale << " " << c.degree << " " << c.octave;
}

// Each tone is the scale note of its step, for every scale, degree (those
// beyond the row's seven and below 0 too) and octave.
TEST (ChordTones, EveryToneIsTheScaleNoteOfItsStep)
{
    // Runs from one below the first scale to one past the last, so the fallback for unknown scales
    // must agree in both functions too.
    for (int scale = -1; scale <= numScales; ++scale)
        for (int degree = -8; degree < 15; ++degree)
            for (int octave = 0; octave < 6; ++octave)
            {
                const auto notes = buildDiatonicChord (5, scale, degree, octave);
                // The last three slots take their step from the next octave: on C, slot 7 is D at
                // 62, not 50. ASSERT stops at the first mismatch instead of reporting thousands.
                for (size_t slot = 0; slot < notes.size(); ++slot)
                    ASSERT_EQ (notes[slot], getScaleNote (5, scale, degree + chordToneSteps[slot], octave + (slot >= 7 ? 1 : 0)))
                        << scale << " " << degree << " " << octave << " slot " << slot;
            }
}

TEST (ChordTones, AccidentalAndOctaveCodesStayInsideTheMidiRange)
{
    struct Case { int note, code, accidental, octave; };
    // The two functions treat the limits differently. An accidental is clamped, so 126 + 2 gives
    // 127 and 1 - 2 gives 0. An octave move that would leave 0 to 127 is dropped whole: 104 + 24
    // is too high and stays 104, while 103 + 24 = 127 just fits.
    const Case cases[] = {
        { 60, 0, 60, 60 }, { 60, 1, 61, 48 }, { 60, 2, 62, 72 }, { 60, 3, 59, 36 }, { 60, 4, 58, 84 },
        { 127, 1, 127, 115 }, { 126, 2, 127, 126 }, { 0, 3, 0, 0 }, { 1, 4, 0, 25 },
        { 11, 1, 12, 11 }, { 23, 3, 22, 23 }, { 104, 4, 102, 104 }, { 103, 4, 101, 127 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (applyAccidentalCode (c.note, c.code), c.accidental) << c.note << " code " << c.code;
        EXPECT_EQ (applyOctaveCode (c.note, c.code), c.octave) << c.note << " code " << c.code;
    }
}

TEST (ChordTones, RomanNumeralsOfTheMajorAndMinorScales)
{
    struct Case { int scale; const char* numerals; };
    // On scale 30, degree 4 stacks 7, 10, 15, which is 0 3 8 above its root, and degree 6 stacks
    // 10, 15, 18, which is 0 5 8. Neither is a major, minor, diminished or augmented triad, so
    // both show "-".
    const Case cases[] = {
        { 0,  "I ii iii IV V vi vii*" },       // major
        { 5,  "i ii* III iv v VI VII" },       // natural minor
        { 7,  "i ii* III+ iv V VI vii*" },     // harmonic minor
        { 14, "i ii III+ IV V vi* vii*" },     // melodic minor
        { 30, "I ii* iii* iv* - vi -" },        // Hungarian major: two triads fit no quality
    };

    for (const auto& c : cases)
        for (int key = 0; key < 12; ++key)
        {
            juce::StringArray numerals;
            for (int degree = 0; degree < 7; ++degree)
                numerals.add (getRomanNumeral (degree, getTriadQuality (key, c.scale, degree)));
            EXPECT_EQ (numerals.joinIntoString (" "), c.numerals) << "scale " << c.scale << " key " << key;
        }
}

TEST (ChordTones, DiatonicSeventhChordsOfCMajorAndCMinor)
{
    // Switches on slots 0, 2, 4 and 6: root, 3rd, 5th and 7th.
    const juce::Array<float> seventh { 1, 0, 1, 0, 1, 0, 1, 0, 0, 0 };

    struct Case { int scale; std::array<const char*, 7> chords; };
    const Case cases[] = {
        { 0, { "C maj7", "D min7", "E min7", "F maj7", "G dom7", "A min7", "B hdim7" } },
        { 5, { "C min7", "D hdim7", "Eb maj7", "F min7", "G min7", "Ab maj7", "Bb dom7" } },
    };

    for (const auto& c : cases)
        for (int degree = 0; degree < 7; ++degree)
        {
            // The scale's step accidentals never touch the seventh chord of these two scales.
            const auto notes = theory_test::alteredChord (0, c.scale, degree);
            // The % 12 turns the root into a pitch class for the speller. Degree 4 of C Major has
            // root class 7, spelled G, and intervals 0 4 7 10, which gives "G dom7".
            const auto name = spellChordNote (0, c.scale, notes[0] % 12) + " "
                              + getChordSymbol (theory_test::intervalsOf (notes, seventh));
            EXPECT_EQ (name, c.chords[(size_t) degree]) << "scale " << c.scale << " degree " << degree;
        }
}

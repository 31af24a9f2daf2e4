/*
 * Checks the scale rows and the lookups based on them: notes, degrees, key names and piano key
 * colours. The first 28 scales are four families of seven modes, and the tests derive these rows
 * by rotating four parent scales. The named rows then pin well-known scales, including the seven
 * that belong to no family. Rows are compared as text from describe, so a failure prints both in
 * full.
 */
#include "engine/theory/ScaleTable.h"

#include <gtest/gtest.h>

namespace
{
// Starts the parent at the given mode and measures each note from that new tonic; adding 12 lifts
// the notes that wrapped past the octave. Major from mode 5 starts on 9, so 9 11 0 2 4 5 7 becomes
// 0 2 3 5 7 8 10, the natural minor scale.
juce::Array<int> rotate (const juce::Array<int>& parent, int mode)
{
    juce::Array<int> row;
    for (int i = 0; i < 7; ++i)
        row.add ((parent[(mode + i) % 7] - parent[mode] + 12) % 12);
    return row;
}

juce::String describe (const juce::Array<int>& row)
{
    juce::StringArray s;
    for (auto v : row)
        s.add (juce::String (v));
    return s.joinIntoString (" ");
}
} // namespace

TEST (ScaleTable, ModalScalesAreTheRotationsOfTheirParentScales)
{
    const juce::Array<int> parents[] = {
        { 0, 2, 4, 5, 7, 9, 11 },   // major
        { 0, 2, 3, 5, 7, 8, 11 },   // harmonic minor
        { 0, 2, 3, 5, 7, 9, 11 },   // melodic minor
        { 0, 2, 4, 5, 7, 8, 11 },   // harmonic major
    };

    for (int family = 0; family < 4; ++family)
        for (int mode = 0; mode < 7; ++mode)
        {
            // Index = 7 * family + mode, so the parents themselves sit at 0, 7, 14 and 21.
            const auto scale = 7 * family + mode;
            SCOPED_TRACE (scale);
            EXPECT_EQ (describe (getScaleIntervals (scale)), describe (rotate (parents[family], mode)));
        }
}

TEST (ScaleTable, RowsAndNamesMatchTheScalesMusiciansKnow)
{
    struct Case { int scale; const char* name; juce::Array<int> row; };
    // Three scales share the name "Minor" (5, 7 and 14), so the index identifies a scale and the
    // name does not. Rows 28 to 34 are not rotations of the four parents, and this list is where
    // their intervals are checked.
    const Case cases[] = {
        { 0,  "Major",              { 0, 2, 4, 5, 7, 9, 11 } },
        { 1,  "Dorian",             { 0, 2, 3, 5, 7, 9, 10 } },
        { 3,  "Lydian",             { 0, 2, 4, 6, 7, 9, 11 } },
        { 5,  "Minor",              { 0, 2, 3, 5, 7, 8, 10 } },   // natural minor
        { 6,  "Locrian",            { 0, 1, 3, 5, 6, 8, 10 } },
        { 7,  "Minor",              { 0, 2, 3, 5, 7, 8, 11 } },   // harmonic minor
        { 11, "Phrygian Dominant",  { 0, 1, 4, 5, 7, 8, 10 } },
        { 13, "Super Locrian bb7",  { 0, 1, 3, 4, 6, 8, 9 } },
        { 14, "Minor",              { 0, 2, 3, 5, 7, 9, 11 } },   // melodic minor
        { 17, "Lydian b7",          { 0, 2, 4, 6, 7, 9, 10 } },
        { 20, "Super Locrian",      { 0, 1, 3, 4, 6, 8, 10 } },
        { 21, "Major b6",           { 0, 2, 4, 5, 7, 8, 11 } },
        { 27, "Locrian Diminished", { 0, 1, 3, 5, 6, 8, 9 } },
        { 28, "Arabic",             { 0, 1, 4, 5, 7, 8, 11 } },
        { 29, "Enigmatic",          { 0, 1, 4, 6, 8, 10, 11 } },
        { 30, "Hungarian Major",    { 0, 3, 4, 6, 7, 9, 10 } },
        { 31, "Hungarian Minor",    { 0, 2, 3, 6, 7, 8, 11 } },
        { 32, "Neapolitan Major",   { 0, 1, 3, 5, 7, 9, 11 } },
        { 33, "Neapolitan Minor",   { 0, 1, 3, 5, 7, 8, 11 } },
        { 34, "Persian",            { 0, 1, 4, 5, 6, 8, 11 } },
    };

    ASSERT_EQ (getScaleNames().size(), numScales);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        EXPECT_EQ (getScaleNames()[c.scale], c.name);
        EXPECT_EQ (describe (getScaleIntervals (c.scale)), describe (c.row));
    }

    EXPECT_TRUE (getScaleIntervals (35).isEmpty());
    EXPECT_TRUE (getScaleIntervals (-1).isEmpty());
}

TEST (ScaleTable, ScaleNotesAndDegrees)
{
    // Degree 9 is 7 + 2, so one octave is added to the third: 48 + 4 + 12 = 64.
    EXPECT_EQ (getScaleNote (48, 0, 9, 0), 64);    // the third, an octave up
    EXPECT_EQ (getScaleNote (48, 0, 6, 1), 71);
    // The octave carried by degree 9 still counts, which gives 48 + 0 + 12 = 60.
    EXPECT_EQ (getScaleNote (48, 40, 9, 0), 60);   // no such scale: offsets count 0
    // Degree -1 wraps to the seventh note one octave lower: 48 + 11 - 12 = 47.
    EXPECT_EQ (getScaleNote (48, 0, -1, 0), 47);   // below the tonic: the leading tone

    struct Case { int pitchClass, scale, degree; };
    // A pitch between two scale notes takes the lower one: 6 in Major falls to the 5 of degree 3,
    // while Lydian has 6 itself there. An unknown scale gives 0. The input is not wrapped, so 13
    // lies above the whole row and gives 6, where a wrapped 1 would give 0.
    const Case cases[] = { { 1, 0, 0 }, { 6, 0, 3 }, { 6, 3, 3 }, { 11, 0, 6 }, { 10, 0, 5 }, { 2, 12, 0 }, { 9, 40, 0 }, { 13, 0, 6 } };
    for (const auto& c : cases)
        EXPECT_EQ (getScaleDegreeAtOrBelow (c.pitchClass, c.scale), c.degree) << c.pitchClass << " in " << c.scale;
    // Nothing in the row is at or below -3, so the result falls back to degree 0.
    EXPECT_EQ (getScaleDegreeAtOrBelow (-3, 0), 0);
}

TEST (ScaleTable, WhiteAndBlackKeys)
{
    // A black key takes the index of the white key below it: F# (6) shares index 3 with F (5).
    const int whiteIndex[] = { 0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6 };
    const bool black[] = { false, true, false, true, false, false, true, false, true, false, true, false };
    for (int pc = 0; pc < 12; ++pc)
    {
        EXPECT_EQ (getWhiteKeyIndex (pc), whiteIndex[pc]) << pc;
        EXPECT_EQ (isBlackKey (pc), black[pc]) << pc;
        EXPECT_EQ (isBlackKey (pc + 60), black[pc]) << pc;
    }
    // Wrapped upwards, -11 would be pitch class 1, a black key, but negative notes count as not
    // black.
    EXPECT_FALSE (isBlackKey (-11));

    // Degree 7 gives 0, not 12, so a caller has to add the octave.
    const int semitones[] = { 0, 2, 4, 5, 7, 9, 11, 0 };
    for (int degree = 0; degree < 8; ++degree)
        EXPECT_EQ (getMajorScaleSemitone (degree), semitones[degree]) << degree;
}

TEST (ScaleTable, KeyNamesFollowTheScaleGroup)
{
    struct Case { int pitchClass, scale; const char* name; int letterOffset; };
    // The letter offset is (7 - letter) % 7 with letters counted from C = 0: G is 4, which gives
    // 3, and F is 3, which gives 4. Sharps and flats can mix within one scale, as F# and Ab do in
    // scale 4, and a scale past the end still has a name.
    const Case cases[] = {
        { 6, 0, "Gb", 3 },   { 6, 1, "F#", 4 },  { 1, 21, "C#", 6 }, { 3, 30, "D#", 6 },
        { 1, 7, "C#", 0 },   { 10, 1, "Bb", 1 }, { 10, 5, "Bb", 1 }, { 8, 4, "Ab", 2 },
        { 6, 4, "F#", 4 },   { 1, 18, "C#", 0 }, { 8, 14, "Ab", 2 }, { 3, 17, "Eb", 5 },
        { 0, 12, "C", 0 },   { 11, 3, "B", 1 },  { 8, 40, "G#", 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.pitchClass) + " in " + juce::String (c.scale));
        EXPECT_EQ (getKeyName (c.pitchClass, c.scale), c.name);
        EXPECT_EQ (getKeyLetterOffset (c.pitchClass, c.scale), c.letterOffset);
    }
    EXPECT_EQ (getKeyName (12, 30), "");
    EXPECT_EQ (getKeyName (-1, 0), "");

    // The shown name and the letter agree everywhere except C#/Db in "Major b6".
    for (int scale = 0; scale < numScales; ++scale)
        for (int pc = 0; pc < 12; ++pc)
        {
            const auto letter = juce::String ("CDEFGAB").indexOfChar (getKeyName (pc, scale)[0]);
            // The outer % 7 turns the 7 of letter C into 0. The special case expects 6, the offset
            // of the letter D, although the name shown is C#.
            const auto expected = scale == 21 && pc == 1 ? 6 : (7 - letter) % 7;
            EXPECT_EQ (getKeyLetterOffset (pc, scale), expected) << pc << " in " << scale;
        }
}

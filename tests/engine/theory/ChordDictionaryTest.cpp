/*
 * Checks how a chord's tones, given as scale degree and semitones above the root, are turned into
 * a chord symbol, with "-" for a set that matches none. A table covers the symbols along with sets
 * that leave out the root or the fifth. Two smaller tests settle what happens when a degree
 * appears in both octaves and when the list is shorter than expected.
 */
#include "engine/theory/ChordDictionary.h"

#include "tests/engine/theory/ChordTestHelpers.h"

#include <gtest/gtest.h>

using theory_test::tones;

TEST (ChordDictionary, NamesChordsByTheirIntervals)
{
    struct Case { const char* symbol; juce::Array<int> tones; };
    // A degree an octave up counts as the lower one: { 9, 14 } reads as a second of 14 - 12 = 2, {
    // 13, 21 } as a sixth of 9. The seventh decides much: a sixth of 9 makes "maj6" alone but
    // "maj13" beside a seventh of 11, and a ninth on a major triad has no name without one. An
    // interval that fits no chord, such as a seventh of 13, spoils the match instead of being
    // skipped.
    const Case cases[] = {
        { "maj",      tones ({ { 1, 0 }, { 3, 4 }, { 5, 7 } }) },
        { "min",      tones ({ { 1, 0 }, { 3, 3 }, { 5, 7 } }) },
        { "dim",      tones ({ { 1, 0 }, { 3, 3 }, { 5, 6 } }) },
        { "aug",      tones ({ { 1, 0 }, { 3, 4 }, { 5, 8 } }) },
        { "5",        tones ({ { 1, 0 }, { 5, 7 } }) },
        { "sus2",     tones ({ { 1, 0 }, { 2, 2 }, { 5, 7 } }) },
        { "sus2",     tones ({ { 1, 0 }, { 5, 7 }, { 9, 14 } }) },   // a ninth names as a second
        { "sus4",     tones ({ { 1, 0 }, { 4, 5 }, { 5, 7 } }) },
        { "maj6",     tones ({ { 1, 0 }, { 3, 4 }, { 5, 7 }, { 6, 9 } }) },
        { "min6",     tones ({ { 1, 0 }, { 3, 3 }, { 5, 7 }, { 13, 21 } }) },
        { "maj7",     tones ({ { 1, 0 }, { 3, 4 }, { 5, 7 }, { 7, 11 } }) },
        { "maj7",     tones ({ { 3, 4 }, { 5, 7 }, { 7, 11 } }) },   // rootless
        { "min7",     tones ({ { 1, 0 }, { 3, 3 }, { 5, 7 }, { 7, 10 } }) },
        { "dom7",     tones ({ { 1, 0 }, { 3, 4 }, { 5, 7 }, { 7, 10 } }) },
        { "m/maj7",   tones ({ { 1, 0 }, { 3, 3 }, { 5, 7 }, { 7, 11 } }) },
        { "dim7",     tones ({ { 1, 0 }, { 3, 3 }, { 5, 6 }, { 7, 9 } }) },
        { "hdim7",    tones ({ { 1, 0 }, { 3, 3 }, { 5, 6 }, { 7, 10 } }) },
        { "aug7",     tones ({ { 1, 0 }, { 3, 4 }, { 5, 8 }, { 7, 10 } }) },
        { "aug7",     tones ({ { 1, 0 }, { 3, 4 }, { 5, 8 }, { 7, 9 } }) },
        { "7sus4",    tones ({ { 1, 0 }, { 4, 5 }, { 5, 7 }, { 7, 10 } }) },
        { "maj7sus2", tones ({ { 1, 0 }, { 5, 7 }, { 7, 11 }, { 9, 14 } }) },
        { "maj9",     tones ({ { 1, 0 }, { 3, 4 }, { 5, 7 }, { 7, 11 }, { 9, 14 } }) },
        { "min9",     tones ({ { 3, 3 }, { 7, 10 }, { 9, 14 } }) },   // rootless, no fifth
        { "dom9",     tones ({ { 1, 0 }, { 3, 4 }, { 7, 10 }, { 9, 14 } }) },
        { "maj11",    tones ({ { 1, 0 }, { 3, 4 }, { 5, 7 }, { 7, 11 }, { 9, 14 }, { 11, 17 } }) },
        { "min11",    tones ({ { 1, 0 }, { 3, 3 }, { 7, 10 }, { 9, 14 }, { 11, 17 } }) },
        { "dom11",    tones ({ { 1, 0 }, { 5, 7 }, { 7, 10 }, { 9, 14 }, { 11, 17 } }) },   // no third: min11 or dom11
        { "min11",    tones ({ { 1, 0 }, { 3, 3 }, { 7, 10 }, { 11, 17 } }) },
        { "maj13",    tones ({ { 1, 0 }, { 3, 4 }, { 5, 7 }, { 6, 9 }, { 7, 11 } }) },   // a sixth with a seventh
        { "min13",    tones ({ { 1, 0 }, { 3, 3 }, { 5, 7 }, { 7, 10 }, { 9, 14 }, { 11, 17 }, { 13, 21 } }) },
        { "dom13",    tones ({ { 3, 4 }, { 7, 10 }, { 13, 21 } }) },
        { "-",        tones ({ { 1, 0 }, { 3, 4 }, { 5, 7 }, { 9, 14 } }) },   // added ninth, no seventh
        { "-",        tones ({ { 1, 0 }, { 3, 4 }, { 5, 7 }, { 11, 17 } }) },
        { "-",        tones ({ { 1, 0 }, { 5, 7 }, { 6, 9 }, { 7, 10 } }) },   // sixth and seventh, no third
        { "-",        tones ({ { 1, 0 } }) },
        { "-",        tones ({}) },
        { "-",        tones ({ { 1, 0 }, { 3, 4 }, { 5, 7 }, { 7, 13 } }) },
    };

    // Symbols occur more than once in the table, so a failure is reported by its index.
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (getChordSymbol (cases[i].tones), cases[i].symbol) << "case " << i;
}

TEST (ChordDictionary, TheLowerOfTwoEquivalentTonesDecides)
{
    // A 2nd of 1 with a 9th of 14: the 2nd is read, so no chord matches.
    EXPECT_EQ (getChordSymbol (tones ({ { 1, 0 }, { 2, 1 }, { 5, 7 }, { 9, 14 } })), "-");
    // The other way round: the second of 2 is read and the ninth of 13, which would be a second of
    // 1, is ignored.
    EXPECT_EQ (getChordSymbol (tones ({ { 1, 0 }, { 2, 2 }, { 5, 7 }, { 9, 13 } })), "sus2");
}

TEST (ChordDictionary, ShortListsReadMissingEntriesAsZero)
{
    // Root, 2nd absent, third, 4th absent, fifth; the rest missing reads as 0.
    EXPECT_EQ (getChordSymbol ({ 0, -1, 4, -1, 7 }), "-");
    // Differs from tones ({}) in the table: there the degrees are absent, here the missing entries
    // read as 0, and neither may give a name.
    EXPECT_EQ (getChordSymbol ({}), "-");
}

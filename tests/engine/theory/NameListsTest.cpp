/*
 * Checks the names and small lookup lists for arpeggio patterns, chord sizes, Roman numerals and
 * note lengths. The name lookups take any index and return an empty string outside their range.
 * Chord sizes are lists of tone slots that ChordToneDegrees translates into degrees. The three
 * rate lists share one series of values, so the strum list is checked by arithmetic and the other
 * two against it.
 */
#include "engine/theory/NameLists.h"

#include "engine/theory/ChordTones.h"
#include "engine/theory/NoteLengths.h"

#include <gtest/gtest.h>

TEST (NameLists, ArpPatternNames)
{
    ASSERT_EQ (getArpPatternNames().size(), numArpPatterns);
    struct Case { int index; const char* name; };
    const Case cases[] = { { 0, "Off" }, { 1, "Linear Down" }, { 6, "Boomerang Out" }, { 7, "Boomerang In" },
                           { 12, "Linear Up" }, { 13, "Note Repeat" }, { 14, "" }, { -1, "" } };
    for (const auto& c : cases)
        EXPECT_EQ (getArpPatternName (c.index), c.name) << c.index;
}

TEST (NameLists, ChordSizesStackThirdsUpToTheirNamedDegree)
{
    struct Case { const char* name; std::vector<int> degrees; };
    // The position of a row is the chord size index used by the loop below.
    const Case cases[] = {
        { "5ths", { 1, 5 } },
        { "Triads", { 1, 3, 5 } },
        { "7ths", { 1, 3, 5, 7 } },
        { "9ths", { 1, 3, 5, 7, 9 } },
        { "11ths", { 1, 3, 5, 7, 9, 11 } },
        { "13ths", { 1, 3, 5, 7, 9, 11, 13 } },
    };

    ASSERT_EQ (getChordSizeNames().size(), numChordSizes);
    for (int size = 0; size < numChordSizes; ++size)
    {
        EXPECT_EQ (getChordSizeName (size), cases[size].name);
        std::vector<int> degrees;
        // The values returned are slot indices, not degree numbers: a triad is slots 0, 2 and 4,
        // which map to degrees 1, 3 and 5, and the 9th sits in slot 7.
        for (const auto slot : getChordSizeDegrees (size))
            degrees.push_back (ChordToneDegrees[(size_t) slot]);
        EXPECT_EQ (degrees, cases[size].degrees) << cases[size].name;
    }
    EXPECT_EQ (getChordSizeName (6), "");
    EXPECT_EQ (getChordSizeName (-1), "");
    EXPECT_TRUE (getChordSizeDegrees (6).isEmpty());
}

TEST (NameLists, RomanNumeralsShowTheTriadQuality)
{
    struct Case { int degree, quality; const char* numeral; };
    // Quality 0 is minor, 1 major, 2 diminished and 3 augmented, while 4 replaces the whole
    // numeral by "-". Quality 5 falls back to the plain lower-case form, and a degree outside 0 to
    // 6 gives an empty string.
    const Case cases[] = { { 4, 1, "V" }, { 5, 0, "vi" }, { 6, 2, "vii*" }, { 2, 3, "III+" }, { 0, 4, "-" },
                           { 1, 5, "ii" }, { 3, 1, "IV" }, { 0, 0, "i" }, { 7, 1, "" }, { -1, 0, "" } };
    for (const auto& c : cases)
        EXPECT_EQ (getRomanNumeral (c.degree, c.quality), c.numeral) << c.degree << " " << c.quality;
}

TEST (NoteLengths, RatesAreNoteValuesInQuarterNotes)
{
    // Straight values halve, dotted ones are 3/2 and triplets 2/3 of them.
    const double half = 2.0;
    // One quarter note is 1.0. A dotted quarter is 2 * 3 / 4 = 1.5, and an eighth triplet is 2 / 4
    // * 2 / 3 = 1/3.
    const double expected[] = { half, half * 3 / 4, half / 2, half * 3 / 8, half / 4, half / 4 * 2 / 3, half / 8,
                                half / 8 * 2 / 3, half / 16, half / 16 * 2 / 3, half / 32, half / 32 * 2 / 3,
                                half / 64, half / 64 * 2 / 3, half / 128 };
    for (size_t i = 0; i < StrumDurations.size(); ++i)
        EXPECT_DOUBLE_EQ (StrumDurations[i], expected[i]) << i;
    // Exact equality, which is stricter than the few rounding steps EXPECT_DOUBLE_EQ allows.
    EXPECT_EQ (StrumDurations[5], 1.0 / 3.0);

    for (size_t i = 0; i < ArpRates.size(); ++i)
    {
        EXPECT_EQ (ArpRates[i], StrumDurations[i]);
        // The repeat list is the arp list moved up by one place, because its entry 0 is the extra
        // value 0.0.
        EXPECT_EQ (RepeatRates[i + 1], ArpRates[i]);
    }
    EXPECT_EQ (ArpRates.back(), 1.0 / 16.0);
    EXPECT_EQ (RepeatRates[0], 0.0);
    EXPECT_EQ (RepeatRates[1], 2.0);
}

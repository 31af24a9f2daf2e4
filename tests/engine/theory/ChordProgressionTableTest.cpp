/*
 * Checks the stored chord progressions and the names built from them. Each progression is a list
 * of scale degrees; entry 0 lists all seven and the rest hold four. A name is made from the
 * degrees and the triad qualities of the scale, so the tests split it into numerals and map each
 * one back to its degree with degreeOfNumeral.
 */
#include "engine/theory/ChordProgressionTable.h"

#include "engine/theory/ChordTones.h"
#include "engine/theory/NameLists.h"

#include <gtest/gtest.h>

namespace
{
// "vii*" -> 6, "III+" -> 2.
int degreeOfNumeral (const juce::String& numeral)
{
    // The quality marks and the letter case carry no degree, so both are removed before the
    // comparison with the plain numerals.
    const auto bare = numeral.removeCharacters ("*+").toUpperCase();
    for (size_t d = 0; d < RomanNumerals.size(); ++d)
        if (bare == RomanNumerals[d])
            return (int) d;
    // Equals no degree in the table, so an unknown numeral fails the comparison in the caller.
    return -1;
}
} // namespace

TEST (ChordProgressionTable, HoldsAllChordsThenSortedFourChordProgressionsFromTheTonic)
{
    const auto& progressions = getChordProgressions();
    ASSERT_EQ ((int) progressions.size(), numChordProgressions);
    EXPECT_EQ (progressions[0], (juce::Array<int> { 0, 1, 2, 3, 4, 5, 6 }));

    for (int i = 1; i < numChordProgressions; ++i)
    {
        const auto& entry = progressions[(size_t) i];
        ASSERT_EQ (entry.size(), 4) << i;
        EXPECT_EQ (entry[0], 0) << i;
        for (const auto degree : entry)
            EXPECT_TRUE (degree >= 0 && degree < 7) << i;
        // Entry 1 has no sorted neighbour before it: entry 0 starts 0 1, while entry 1 is 0 0 0 3
        // and would count as out of order.
        if (i > 1)
        {
            const auto& previous = progressions[(size_t) i - 1];
            // Asks that an entry is not less than the one before it, which lets equal neighbours
            // such as 22 and 23 pass.
            EXPECT_FALSE (std::lexicographical_compare (entry.begin(), entry.end(), previous.begin(), previous.end())) << i;
        }
    }
    EXPECT_EQ (progressions[22], progressions[23]);
    EXPECT_EQ (progressions[43], (juce::Array<int> { 0, 5, 4, 3 }));
}

TEST (ChordProgressionTable, OutOfRangeIndicesTakeTheNearestEntry)
{
    // Compares addresses, so the lookup must return the stored entry itself, not an equal copy.
    EXPECT_EQ (&getChordProgression (-5), &getChordProgressions().front());
    EXPECT_EQ (&getChordProgression (100), &getChordProgressions().back());
    EXPECT_EQ (getChordProgressionName (-5, 0, 0), "All Chords");
    EXPECT_EQ (getChordProgressionName (100, 0, 0), "I  vi  V  IV");
}

TEST (ChordProgressionTable, NamesAgreeWithTheirDegrees)
{
    // Key C: Major, natural minor and harmonic minor triads by degree.
    struct Case { int scale; const char* numerals[7]; };
    const Case cases[] = {
        { 0, { "I", "ii", "iii", "IV", "V", "vi", "vii*" } },
        { 5, { "i", "ii*", "III", "iv", "v", "VI", "VII" } },
        { 7, { "i", "ii*", "III+", "iv", "V", "VI", "vii*" } },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (getChordProgressionName (0, 0, c.scale), "All Chords");
        for (int i = 1; i < numChordProgressions; ++i)
        {
            const auto name = getChordProgressionName (i, 0, c.scale);
            juce::StringArray parts;
            parts.addTokens (name, " ", {});
            // Splitting at single spaces leaves an empty token inside each double space, and these
            // would spoil the count of four.
            parts.removeEmptyStrings();
            ASSERT_EQ (parts.size(), 4) << name;
            EXPECT_EQ (parts.joinIntoString ("  "), name);   // joined by two spaces
            for (int n = 0; n < 4; ++n)
            {
                const auto degree = getChordProgression (i)[n];
                EXPECT_EQ (degreeOfNumeral (parts[n]), degree) << name;
                EXPECT_EQ (parts[n], c.numerals[degree]) << name;
            }
        }
    }

    // Entry 1 is degrees 0 0 0 3, and the natural minor triads on both are minor, hence lower
    // case.
    EXPECT_EQ (getChordProgressionName (1, 0, 5), "i  i  i  iv");
    EXPECT_EQ (getChordProgressionName (31, 7, 0), "I  IV  V  vi");   // names follow degrees, not the key
    EXPECT_EQ (getChordProgressionName (22, 0, 0), getChordProgressionName (23, 0, 0));
}

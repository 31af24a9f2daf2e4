/*
 * Checks that the theory lookups allocate no memory once their tables exist. lookUpEverything
 * walks through the lookups and adds up what they return. The test calls it once to fill the
 * tables and again under an allocation guard, so the order of the two calls matters: with the
 * guard first, building the tables would be counted.
 */
#include "engine/theory/ChordDictionary.h"
#include "engine/theory/ChordGroupTable.h"
#include "engine/theory/ChordProgressionTable.h"
#include "engine/theory/ChordTones.h"
#include "engine/theory/NameLists.h"
#include "engine/theory/NoteLengths.h"
#include "engine/theory/NoteSpelling.h"
#include "engine/theory/ScaleTable.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace
{
// Everything the engines look up per trigger or per note; returns a checksum
// so nothing is optimised away.
int lookUpEverything (const juce::Array<int>& tones)
{
    int sum = 0;
    for (int scale = 0; scale < numScales; ++scale)
        for (int degree = 0; degree < 7; ++degree)
        {
            sum += getScaleIntervals (scale).size() + getScaleNote (0, scale, degree, 4)
                   + getScaleDegreeAtOrBelow (degree, scale) + getKeyLetterOffset (degree, scale);
            sum += buildDiatonicChord (48, scale, degree, 0)[9] + getTriadQuality (0, scale, degree);
            // The scale index doubles as a group index and the degree as a shape index, simply to
            // reach many rows.
            sum += getStepAccidentals (scale, degree).size() + getChordGroupOctaves (scale, degree).size()
                   + getChordGroupSteps (scale).size() + getChordShapeSteps (degree).size();
            // The remainder keeps the codes within 0 to 4, the five that the code functions
            // distinguish.
            sum += applyOctaveCode (applyAccidentalCode (60, degree % 5), degree % 5);
            sum += getKeyName (degree, scale).length() + spellChordNote (degree, scale, 60 + degree).length();
            const juce::String kept = spellChordNote (degree, scale, degree);   // a copy shares the text
            sum += kept.length() + getRomanNumeral (degree, scale % 5).length();
            sum += getWhiteKeyIndex (scale) + (isBlackKey (scale) ? 1 : 0) + getMajorScaleSemitone (degree);
        }

    // The index runs past the arp pattern and chord size names, so the path that returns an empty
    // name is covered as well.
    for (int i = 0; i < numChordProgressions; ++i)
        sum += getChordProgression (i).size() + getArpPatternName (i).length() + getChordSizeDegrees (i % 6).size()
               + getChordSizeName (i).length();

    sum += getChordSymbol (tones).length() + (int) (StrumDurations[3] + ArpRates[3] + RepeatRates[3]);
    return sum;
}
} // namespace

TEST (TheoryTables, LookupsAllocateNothingOnceBuilt)
{
    // Root, 3rd, 5th and 7th of a major seventh chord, with -1 for absent slots. The array
    // allocates its own storage, so it is created before counting starts.
    const juce::Array<int> tones { 0, -1, 4, -1, 7, -1, 11, -1, -1, -1 };
    const auto expected = lookUpEverything (tones);   // builds every table

    testing_support::ScopedAllocationGuard counter;
    // The matching sum also shows that a second pass over the built tables returns the same totals
    // as the first.
    EXPECT_EQ (lookUpEverything (tones), expected);
    EXPECT_EQ (counter.getCount(), 0u);
}

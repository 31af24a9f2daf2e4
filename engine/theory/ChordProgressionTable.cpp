/*
 * Holds the fixed list of chord progressions and turns an entry into display text. The list is
 * built on the first call and shared by reference from then on. The single-entry getter clamps its
 * index into that list, and the name builder reads the degrees through this getter, then looks up
 * each triad's quality in the key and scale to choose its numeral.
 */
#include "engine/theory/ChordProgressionTable.h"

#include "engine/theory/ChordTones.h"
#include "engine/theory/NameLists.h"

const std::vector<juce::Array<int>>& getChordProgressions()
{
    static const auto progressions = []
    {
        // Written as 1-based degrees, the way musicians count them.
        std::vector<juce::Array<int>> list {
            { 1, 2, 3, 4, 5, 6, 7 },
            { 1, 1, 1, 4 }, { 1, 1, 1, 5 }, { 1, 1, 2, 5 }, { 1, 1, 3, 4 }, { 1, 1, 3, 6 },
            { 1, 1, 4, 5 }, { 1, 1, 4, 7 }, { 1, 1, 5, 2 }, { 1, 1, 5, 3 }, { 1, 1, 5, 4 },
            { 1, 2, 2, 5 }, { 1, 2, 4, 5 }, { 1, 2, 5, 1 }, { 1, 2, 5, 4 }, { 1, 2, 5, 6 },
            { 1, 2, 6, 5 }, { 1, 3, 2, 5 }, { 1, 3, 3, 4 }, { 1, 3, 3, 5 }, { 1, 3, 4, 5 },
            { 1, 3, 4, 7 }, { 1, 3, 5, 4 }, { 1, 3, 5, 4 }, { 1, 3, 6, 5 }, { 1, 4, 2, 5 },
            { 1, 4, 3, 5 }, { 1, 4, 3, 6 }, { 1, 4, 4, 5 }, { 1, 4, 5, 1 }, { 1, 4, 5, 2 },
            { 1, 4, 5, 6 }, { 1, 4, 6, 5 }, { 1, 5, 2, 1 }, { 1, 5, 4, 1 }, { 1, 5, 4, 2 },
            { 1, 5, 4, 6 }, { 1, 5, 4, 7 }, { 1, 5, 5, 2 }, { 1, 5, 5, 4 }, { 1, 5, 6, 3 },
            { 1, 5, 6, 4 }, { 1, 6, 4, 5 }, { 1, 6, 5, 4 }
        };

        // getTriadQuality and getRomanNumeral count degrees from 0, so { 1, 4, 5, 6 } is stored as
        // 0, 3, 4, 5.
        for (auto& entry : list)
            for (auto& degree : entry)
                --degree;
        return list;
    }();
    return progressions;
}

const juce::Array<int>& getChordProgression (int index)
{
    const auto& progressions = getChordProgressions();
    return progressions[(size_t) juce::jlimit (0, (int) progressions.size() - 1, index)];
}

juce::String getChordProgressionName (int index, int key, int scale)
{
    if (index <= 0)
        return "All Chords";

    // An index past the end is clamped by the getter and so shows the last entry's numerals.
    juce::StringArray numerals;
    for (const auto degree : getChordProgression (index))
        numerals.add (getRomanNumeral (degree, getTriadQuality (key, scale, degree)));
    return numerals.joinIntoString ("  ");
}

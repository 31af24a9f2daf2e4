/*
 * Serves fixed names and chord slot lists by index, handing out references to function-local
 * statics. The name getters for patterns and sizes share one bounds check that falls back to a
 * common empty string. Roman numerals are prepared for each degree in four spellings, so a lookup
 * only selects one of them.
 */
#include "engine/theory/NameLists.h"

#include <vector>

namespace
{
const juce::String& noName()
{
    // Static because callers receive a reference, which must outlive the call.
    static const juce::String none;
    return none;
}

const juce::String& nameAt (const juce::StringArray& names, int index)
{
    return juce::isPositiveAndBelow (index, names.size()) ? names.getReference (index) : noName();
}
} // namespace

const juce::StringArray& getArpPatternNames()
{
    static const juce::StringArray names {
        "Off", "Linear Down", "Converge Down", "Diverge Down", "Stutter Down", "Zigzag Down", "Boomerang Out",
        "Boomerang In", "Zigzag Up", "Stutter Up", "Diverge Up", "Converge Up", "Linear Up", "Note Repeat"
    };
    return names;
}

const juce::String& getArpPatternName (int index)
{
    return nameAt (getArpPatternNames(), index);
}

const juce::StringArray& getChordSizeNames()
{
    static const juce::StringArray names { "5ths", "Triads", "7ths", "9ths", "11ths", "13ths" };
    return names;
}

const juce::String& getChordSizeName (int index)
{
    return nameAt (getChordSizeNames(), index);
}

const juce::Array<int>& getChordSizeDegrees (int index)
{
    // Values are slot indices, not degree numbers: entry 3 ends in slot 7, the ninth. Entry 0
    // leaves out slot 2 and so has no third. The order must match getChordSizeNames.
    static const std::vector<juce::Array<int>> slots {
        { 0, 4 }, { 0, 2, 4 }, { 0, 2, 4, 6 }, { 0, 2, 4, 6, 7 }, { 0, 2, 4, 6, 7, 8 }, { 0, 2, 4, 6, 7, 8, 9 }
    };
    static const juce::Array<int> none;

    return juce::isPositiveAndBelow (index, (int) slots.size()) ? slots[(size_t) index] : none;
}

const juce::String& getRomanNumeral (int degree, int quality)
{
    // Per degree: major, augmented, diminished and minor (every other quality).
    struct Numerals { juce::String major, augmented, diminished, minor; };

    static const auto numerals = []
    {
        std::array<Numerals, RomanNumerals.size()> table;
        for (size_t d = 0; d < table.size(); ++d)
        {
            // Degree 6 yields "VII", "VII+", "vii*" and "vii"; the initialiser order must follow
            // the members of Numerals.
            const juce::String upper (RomanNumerals[d]);
            table[d] = { upper, upper + "+", upper.toLowerCase() + "*", upper.toLowerCase() };
        }
        return table;
    }();
    static const juce::String otherTriad ("-");

    if (! juce::isPositiveAndBelow (degree, (int) numerals.size()))
        return noName();

    const auto& n = numerals[(size_t) degree];
    switch (quality)
    {
        // The cases are the codes of getTriadQuality; 0 and any unknown code fall through to the
        // minor numeral.
        case 1: return n.major;
        case 2: return n.diminished;
        case 3: return n.augmented;
        case 4: return otherTriad;
        default: return n.minor;
    }
}

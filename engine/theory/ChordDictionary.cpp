/*
 * Finds a chord's symbol by exact match. The ten tone slots are reduced to a pattern of seven
 * parts, where second and ninth, fourth and eleventh, sixth and thirteenth share a place, and that
 * pattern is the key into a map built on the first call. A pattern that is not in the map gives
 * "-".
 */
#include "engine/theory/ChordDictionary.h"

#include <array>
#include <map>

namespace
{
constexpr int absent = -1;

// root, third, fifth, seventh, second-or-ninth, fourth-or-eleventh, sixth-or-thirteenth
using Pattern = std::array<int, 7>;

std::map<Pattern, juce::String> buildDictionary()
{
    std::map<Pattern, juce::String> dictionary;
    // Adding a pattern again replaces its earlier name, so the order of the calls decides which
    // name a shared pattern keeps.
    const auto add = [&dictionary] (const char* symbol, Pattern pattern) { dictionary[pattern] = symbol; };
    constexpr int x = absent;

    // Triads, power chord and sixths: root present, no seventh.
    add ("5",    { 0, x, 7, x, x, x, x });
    add ("maj",  { 0, 4, 7, x, x, x, x });
    add ("min",  { 0, 3, 7, x, x, x, x });
    add ("aug",  { 0, 4, 8, x, x, x, x });
    add ("dim",  { 0, 3, 6, x, x, x, x });
    add ("sus2", { 0, x, 7, x, 2, x, x });
    add ("sus4", { 0, x, 7, x, x, 5, x });
    add ("maj6", { 0, 4, 7, x, x, x, 9 });
    add ("min6", { 0, 3, 7, x, x, x, 9 });
    add ("aug6", { 0, 4, 8, x, x, x, 9 });
    add ("dim6", { 0, 3, 6, x, x, x, 9 });

    // From here on each chord is entered with and without its root: 4, 7, 10 alone is still
    // "dom7". The triads above need the root.
    for (const auto root : { 0, x })
    {
        // Seventh chords.
        add ("maj7",     { root, 4, 7, 11, x, x, x });
        add ("min7",     { root, 3, 7, 10, x, x, x });
        add ("dom7",     { root, 4, 7, 10, x, x, x });
        add ("m/maj7",   { root, 3, 7, 11, x, x, x });
        add ("dim7",     { root, 3, 6, 9,  x, x, x });
        add ("hdim7",    { root, 3, 6, 10, x, x, x });
        add ("aug7",     { root, 4, 8, 10, x, x, x });
        add ("aug7",     { root, 4, 8, 9,  x, x, x });
        add ("7sus2",    { root, x, 7, 10, 2, x, x });
        add ("7sus4",    { root, x, 7, 10, x, 5, x });
        add ("maj7sus2", { root, x, 7, 11, 2, x, x });
        add ("maj7sus4", { root, x, 7, 11, x, 5, x });

        // Ninth chords, with or without the fifth.
        for (const auto fifth : { 7, x })
        {
            add ("maj9", { root, 4, fifth, 11, 2, x, x });
            add ("min9", { root, 3, fifth, 10, 2, x, x });
            add ("dom9", { root, 4, fifth, 10, 2, x, x });
        }

        // Eleventh chords. Without the third "min11" and "dom11" coincide;
        // "dom11" is added last and keeps that pattern.
        const std::pair<const char*, std::pair<int, int>> elevenths[] {
            { "maj11", { 4, 11 } }, { "min11", { 3, 10 } }, { "dom11", { 4, 10 } }
        };
        for (const auto& [symbol, thirdAndSeventh] : elevenths)
        {
            // The five voicings are: complete, no third, no fifth, no ninth, and neither fifth nor
            // ninth.
            const auto [third, seventh] = thirdAndSeventh;
            add (symbol, { root, third, 7, seventh, 2, 5, x });
            add (symbol, { root, x,     7, seventh, 2, 5, x });
            add (symbol, { root, third, x, seventh, 2, 5, x });
            add (symbol, { root, third, 7, seventh, x, 5, x });
            add (symbol, { root, third, x, seventh, x, 5, x });
        }

        // Thirteenth chords: every combination of fifth, ninth and eleventh.
        const std::pair<const char*, std::pair<int, int>> thirteenths[] {
            { "maj13", { 4, 11 } }, { "min13", { 3, 10 } }, { "dom13", { 4, 10 } }
        };
        for (const auto& [symbol, thirdAndSeventh] : thirteenths)
        {
            // Third and seventh are required here, as together they tell the three symbols apart.
            const auto [third, seventh] = thirdAndSeventh;
            for (const auto fifth : { 7, x })
                for (const auto ninth : { 2, x })
                    for (const auto eleventh : { 5, x })
                        add (symbol, { root, third, fifth, seventh, ninth, eleventh, 9 });
        }
    }

    // 11 rooted chords, plus 56 for each of the two root choices: 12 sevenths, 6 ninths, 14
    // elevenths (15 less the shared one) and 24 thirteenths. An added pattern changes this count.
    jassert (dictionary.size() == 123);
    return dictionary;
}

// A slot past the end reads as 0, not as absent. No pattern has 0 outside the root's place, so an
// empty array ends as "-".
int toneAt (const juce::Array<int>& tones, int slot)
{
    return slot < tones.size() ? tones.getUnchecked (slot) : 0;
}

// The lower tone wins; the upper one is folded into the octave.
int lowerOrUpper (const juce::Array<int>& tones, int lowerSlot, int upperSlot)
{
    if (const auto lower = toneAt (tones, lowerSlot); lower != absent)
        return lower;
    // 14, 17 and 21 become 2, 5 and 9, the values the patterns use.
    if (const auto upper = toneAt (tones, upperSlot); upper != absent)
        return upper % 12;
    return absent;
}
} // namespace

const juce::String& getChordSymbol (const juce::Array<int>& chordTones)
{
    static const auto dictionary = buildDictionary();
    // Static because the function returns a reference to it.
    static const juce::String unknown ("-");

    // For example 0, -1, 4, -1, 7, -1, 10, 14, -1, -1 becomes { 0, 4, 7, 10, 2, -1, -1 }, which is
    // "dom9".
    const Pattern pattern { toneAt (chordTones, 0),
                            toneAt (chordTones, 2),
                            toneAt (chordTones, 4),
                            toneAt (chordTones, 6),
                            lowerOrUpper (chordTones, 1, 7),
                            lowerOrUpper (chordTones, 3, 8),
                            lowerOrUpper (chordTones, 5, 9) };

    const auto found = dictionary.find (pattern);
    return found != dictionary.end() ? found->second : unknown;
}

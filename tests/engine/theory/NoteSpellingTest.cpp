/*
 * Checks that spellChordNote gives each pitch class a name that fits the key and scale. One test
 * looks at letters, another at sound and the last at single names, because a spelling can have the
 * right letter and the wrong pitch, or the reverse. soundOf reads a name back into a pitch class,
 * independently of the speller's own table.
 */
#include "engine/theory/NoteSpelling.h"

#include "engine/theory/ScaleTable.h"

#include <gtest/gtest.h>
#include <set>

namespace
{
// The pitch class a spelled name sounds, from its letter and accidentals.
int soundOf (const juce::String& name)
{
    const int letters[] = { 0, 2, 4, 5, 7, 9, 11 };
    auto pc = letters[juce::String ("CDEFGAB").indexOfChar (name[0])];
    // Each character after the letter counts, so double accidentals add up.
    for (int i = 1; i < name.length(); ++i)
        pc += name[i] == '#' ? 1 : -1;
    // Adding 12 first handles names that fall below C: "Cb" is 0 - 1 = -1 and becomes 11, and "B#"
    // is 12 and becomes 0.
    return (pc + 12) % 12;
}
} // namespace

TEST (NoteSpelling, ModalScalesUseEveryLetterOnceInEveryKey)
{
    for (int scale = 0; scale < numModalScales; ++scale)
        for (int key = 0; key < 12; ++key)
        {
            std::set<juce::juce_wchar> letters;
            juce::StringArray spelled;
            for (const auto offset : getScaleIntervals (scale))
            {
                const auto& name = spellChordNote (key, scale, (key + offset) % 12);
                spelled.add (name);
                letters.insert (name[0]);
            }
            // A modal scale has seven notes, so seven different first letters mean that none is
            // repeated or left out.
            EXPECT_EQ (letters.size(), 7u) << getScaleNames()[scale] << " on " << key << ": " << spelled.joinIntoString (" ");
        }

    juce::StringArray fSharpMajor;
    for (const auto offset : getScaleIntervals (0))
        fSharpMajor.add (spellChordNote (6, 0, (6 + offset) % 12));
    // Pitch class 11 has to be Cb here, since Bb already uses the letter B.
    EXPECT_EQ (fSharpMajor.joinIntoString (" "), "Gb Ab Bb Cb Db Eb F");
}

TEST (NoteSpelling, EveryNameSoundsItsPitchClass)
{
    for (int scale = 0; scale < numScales; ++scale)
        for (int key = 0; key < 12; ++key)
            for (int pc = 0; pc < 12; ++pc)
            {
                const auto& name = spellChordNote (key, scale, pc);
                // Must hold before soundOf, which reads the first character as a letter.
                ASSERT_TRUE (name.isNotEmpty());
                EXPECT_EQ (soundOf (name), pc) << name << " scale " << scale << " key " << key;
            }
}

TEST (NoteSpelling, NamesByKeyAndScale)
{
    struct Case { int key, scale, pitchClass; const char* name; };
    // The pitch may be a full MIDI note and is reduced to its class, so 61 reads as 1; 128 and -1
    // are outside the range and give an empty name, as does a key outside 0 to 11. A scale past
    // the end still gets a name that depends on the key.
    const Case cases[] = {
        { 6, 0, 11, "Cb" }, { 0, 13, 0, "B#" },  { 0, 0, 6, "Gb" },   { 1, 0, 6, "Gb" },
        { 4, 12, 4, "Fb" }, { 0, 35, 1, "Db" },  { 1, 35, 1, "C#" },  { 0, 0, 61, "Db" },
        { 12, 0, 1, "" },   { -1, 0, 1, "" },    { 0, 0, 128, "" },   { 0, 0, -1, "" },
        // single-pattern scales, whose letters repeat
        { 1, 28, 0, "B#" }, { 1, 28, 5, "E#" },  { 10, 29, 6, "F#" }, { 10, 29, 11, "Cb" },
        { 5, 30, 8, "G#" }, { 9, 34, 3, "Eb" },  { 9, 34, 10, "Bb" }, { 0, 29, 1, "Db" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (spellChordNote (c.key, c.scale, c.pitchClass), c.name) << c.key << " " << c.scale << " " << c.pitchClass;
}

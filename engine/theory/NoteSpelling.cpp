/*
 * Chooses the written name of a pitch class for a key and scale. Each compact text cell gives a
 * sharp or flat base spelling plus replacement names; on first use the cells are parsed into small
 * numbers that index one shared list of names. A lookup then goes from scale, key and pitch class
 * to a number and from there to the name. Scales outside the table skip all this and use a plain
 * sharp or flat list chosen by key.
 */
#include "engine/theory/NoteSpelling.h"

#include "engine/theory/ScaleTable.h"

#include <array>
#include <cstdint>

namespace
{
using KeyCells = std::array<const char*, 12>;

// Per scale and key (C..B): "#" sharp or "b" flat base names, then the names
// that replace the base name of the pitch class they sound.
constexpr std::array<KeyCells, numScales> spellingCells {{
    /*  0 */ { "b", "b", "#", "b", "#", "b", "b Cb", "#", "b", "#", "b", "#" },
    /*  1 */ { "b", "#", "#", "b", "#", "b", "#", "b", "# E#", "#", "b", "#" },
    /*  2 */ { "b", "#", "b", "#", "#", "b", "#", "b", "#", "b", "# E#", "#" },
    /*  3 */ { "#", "b", "#", "b", "#", "b", "b", "#", "b", "#", "b", "# E#" },
    /*  4 */ { "b", "b Cb", "#", "b", "#", "b", "#", "#", "b", "#", "b", "#" },
    /*  5 */ { "b", "#", "b", "b Cb", "#", "b", "#", "b", "#", "#", "b", "#" },
    /*  6 */ { "b", "#", "b", "#", "b", "b Cb", "#", "b", "#", "b", "#", "#" },
    /*  7 */ { "b", "# B#", "# Bb", "b Cb", "#", "b", "# E#", "b F#", "b Fb Cb", "#", "b", "#" },
    /*  8 */ { "b", "#", "b", "# B#", "# Bb", "b Cb", "#", "b", "# E#", "b F#", "b Fb Cb", "#" },
    /*  9 */ { "#", "b", "#", "b", "# B#", "b C#", "b Cb", "#", "b", "# E#", "b F#", "b Fb Cb" },
    /* 10 */ { "b F#", "b Fb Cb", "#", "b", "#", "b", "# B#", "# Bb", "b Cb", "#", "b", "# E#" },
    /* 11 */ { "b", "# E#", "# Eb Bb", "b Fb Cb", "#", "b", "#", "b", "# B#", "# Bb", "b Cb", "#" },
    /* 12 */ { "#", "b", "# E#", "b F#", "b Fb Cb", "#", "b", "#", "b", "# B#", "b C#", "b Cb" },
    /* 13 */ { "# B#", "# Bb", "b Cb", "#", "b", "# E#", "b F#", "b Fb Cb", "#", "b", "#", "b" },
    /* 14 */ { "b", "# B#", "#", "b", "#", "b", "# E#", "# Bb", "b Cb", "#", "b", "#" },
    /* 15 */ { "b", "#", "b", "# B#", "#", "b", "#", "b", "# E#", "# Bb", "b Cb", "#" },
    /* 16 */ { "#", "b", "#", "b", "b Fb", "#", "b", "#", "b", "# E#", "b F#", "b Cb" },
    /* 17 */ { "b F#", "b Cb", "#", "b", "#", "b", "b Fb", "#", "b", "#", "b", "# E#" },
    /* 18 */ { "b", "# E#", "# Bb", "b Cb", "#", "b", "#", "b", "b Fb", "#", "b", "#" },
    /* 19 */ { "b", "#", "b", "# E#", "# Bb", "b Cb", "#", "b", "#", "b", "b Fb", "#" },
    /* 20 */ { "b Fb", "#", "b", "#", "b", "# E#", "# Bb", "b Cb", "#", "b", "#", "b" },
    /* 21 */ { "b", "# B# E#", "# Bb", "b Cb", "#", "b", "# E#", "# Eb", "b Fb", "#", "b", "#" },
    /* 22 */ { "b", "#", "b", "# B# E#", "# Bb", "b Cb", "#", "b", "# E#", "# Eb", "b Fb", "#" },
    /* 23 */ { "b Fb", "#", "b", "#", "b", "# B# E#", "# Bb", "b Cb", "#", "b", "# E#", "# Eb" },
    /* 24 */ { "b F#", "b Fb", "#", "b", "#", "b", "# B# E#", "# Bb", "b Cb", "#", "b", "# E#" },
    /* 25 */ { "b", "# E#", "b F#", "b Fb", "#", "b", "#", "b", "# B# E#", "# Bb", "b Cb", "#" },
    /* 26 */ { "#", "b", "# E#", "b F#", "b Fb", "#", "b", "#", "b", "# B# E#", "# Bb", "b Cb" },
    /* 27 */ { "# B# E#", "# Bb", "b Cb", "#", "b", "# E#", "# Eb", "b Fb", "#", "b", "#", "b" },
    /* 28 */ { "b", "# B# E#", "b C# F#", "b Fb Cb", "#", "b", "# E#", "b F#", "# B#", "# Bb", "b Cb", "#" },
    /* 29 */ { "# Db", "#", "# B# Eb", "b C# Fb", "# Eb", "# Gb", "#", "# E# Ab", "#", "# Ab Bb", "b F# G# Cb", "# Bb" },
    /* 30 */ { "# Bb", "b Cb", "# E#", "b F#", "b Fb Cb", "b G#", "b Fb", "#", "b", "# B#", "b C#", "b" },
    /* 31 */ { "b F#", "b Fb", "# Bb", "b", "#", "b", "# B# E#", "# Eb Bb", "b Fb Cb", "#", "b", "# E#" },
    /* 32 */ { "b", "# B#", "# Eb", "b Fb", "#", "b", "# E#", "b F#", "# E#", "# Bb", "b Cb", "#" },
    /* 33 */ { "b", "# B#", "b C#", "b Fb Cb", "#", "b", "# E#", "b F#", "#", "# Bb", "b Cb", "#" },
    /* 34 */ { "b", "# B# E#", "b C# F#", "b Fb", "# Bb", "b Cb", "# E#", "b F#", "# B#", "# Eb Bb", "b Fb Cb", "#" },}};

// The pitch class a name sounds: "Fb" 4, "B#" 0.
int soundingPitchClass (const char* name) noexcept
{
    // Semitones of the natural letters, in the same order as the letters string below; the two
    // must stay in step.
    constexpr std::array<int, 7> letterPitchClasses { 0, 2, 4, 5, 7, 9, 11 };
    constexpr const char* letters = "CDEFGAB";
    auto letter = 0;
    // A letter that is not found leaves the counter at 7; the % 7 further down then keeps the
    // array index in range where jassert is compiled out.
    while (letter < 7 && letters[letter] != name[0])
        ++letter;
    jassert (letter < 7);
    const auto accidental = name[1] == '#' ? 1 : name[1] == 'b' ? -1 : 0;
    // Adding 12 before the remainder keeps the flat of C from going negative: "Cb" is 0 - 1 + 12 =
    // 11, and "B#" is 11 + 1 + 12 = 24, which wraps to 0.
    return (letterPitchClasses[(size_t) (letter % 7)] + accidental + 12) % 12;
}

// The names a spelling uses, each kept once: the table holds their numbers,
// so building it copies no strings. Sharp names 0..11, flat names 12..23,
// then the other names as the cells list them.
struct SpellingTable
{
    juce::StringArray names;
    std::array<std::array<std::array<std::uint8_t, 12>, 12>, numScales> numbers {};
};

// Read by hand: the 420 cells are read when the first instance is made.
void parseCell (const char* cell, juce::StringArray& names, std::array<std::uint8_t, 12>& spelling)
{
    // A cell must open with its base sign. Anything other than 'b' would be read as sharp where
    // jassert is compiled out.
    jassert (cell[0] == '#' || cell[0] == 'b');
    // Relies on the list starting with twelve sharp names followed by twelve flat ones, so pitch
    // class 3 becomes 3 ("D#") or 15 ("Eb").
    const auto base = cell[0] == 'b' ? 12 : 0;
    for (size_t pc = 0; pc < spelling.size(); ++pc)
        spelling[pc] = (std::uint8_t) (base + (int) pc);

    // Then names of a letter and an accidental, one space before each.
    for (auto* c = cell + 1; c[0] == ' ' && c[1] != 0 && c[2] != 0; c += 3)
    {
        // Exactly two characters are taken, which is why the loop advances by three and why a
        // replacement cannot be a bare letter. The loop condition tests the characters from left
        // to right, so it stops at the terminator without reading past it.
        const juce::String name (c + 1, 2);
        // Replacements often exist already: "Bb" in a sharp cell is found at 22, its place among
        // the flat names. Only names in neither list, such as "Cb", are appended, from 24 on.
        auto number = names.indexOf (name);
        if (number < 0)
        {
            number = names.size();
            names.add (name);
        }
        // The name replaces the entry of the pitch class it sounds, so "b Cb" changes entry 11
        // from "B" to "Cb" and leaves the other eleven flat. If two names in a cell sounded alike,
        // the later one would win.
        spelling[(size_t) soundingPitchClass (c + 1)] = (std::uint8_t) number;
    }
}

const SpellingTable& getSpellingTable()
{
    static const auto table = []
    {
        SpellingTable made;
        // Sharp names must go in before flat names, because parseCell computes its base numbers
        // from this order.
        made.names = getKeyNames();
        made.names.addArray (getFlatKeyNames());
        for (size_t scale = 0; scale < made.numbers.size(); ++scale)
            for (size_t key = 0; key < 12; ++key)
                parseCell (spellingCells[scale][key], made.names, made.numbers[scale][key]);
        // Numbers are stored in eight bits, so a list longer than 256 names would wrap and point
        // at wrong entries.
        jassert (made.names.size() <= 256);
        return made;
    }();
    return table;
}
} // namespace

const juce::String& spellChordNote (int key, int scale, int pitchClass)
{
    static const juce::String none;

    // The key is checked before the scale, so an invalid key gives empty text even for a scale
    // outside the table.
    if (key < 0 || key > 11 || pitchClass < 0 || pitchClass > 127)
        return none;

    // Folds a note number to its pitch class: 127 becomes 7.
    const auto pc = pitchClass % 12;

    // A scale outside the table spells the keys C, Eb, F, Ab and Bb flat.
    if (scale < 0 || scale >= numScales)
    {
        const auto flat = key == 0 || key == 3 || key == 5 || key == 8 || key == 10;
        return (flat ? getFlatKeyNames() : getKeyNames()).getReference (pc);
    }

    const auto& table = getSpellingTable();
    // Example: key 6 in scale 0 has the cell "b Cb", so pitch class 11 reads the number of "Cb"
    // and pitch class 10 reads 22, "Bb".
    return table.names.getReference (table.numbers[(size_t) scale][(size_t) key][(size_t) pc]);
}

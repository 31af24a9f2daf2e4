#pragma once

#include <juce_core/juce_core.h>
#include <array>

/** The scale vocabulary: the 35 scales the scale parameters select, their
    display names, the key names and the pitch-class helpers that move between
    pitch classes, white keys and scale degrees.

    Every table is built once, on first use, under the thread-safe start-up of
    function-local statics, and only read afterwards, so any thread may call
    these functions. Once built, nothing here allocates: rows and names come
    back as references into the tables. An engine calls them once while it is
    constructed, so that the audio thread never builds a table. */

constexpr int numScales = 35;
constexpr int numModalScales = 28;   // scales 0..27: four parent scales in seven rotations each
constexpr int numScaleDegrees = 7;

/** ScaleTable: per scale 7 ascending semitone offsets from the tonic. */
const std::array<juce::Array<int>, numScales>& getScaleTable();

/** ScaleNames, in index order. Names repeat ("Minor" at 5, 7 and 14): the
    index is the identity of a scale. */
const juce::StringArray& getScaleNames();

/** The 12 key names by pitch class, sharp ("C", "C#", ... "B") and flat
    ("C", "Db", ... "B"). */
const juce::StringArray& getKeyNames();
const juce::StringArray& getFlatKeyNames();

/** The scale's row; an empty array for a scale outside 0..34. */
const juce::Array<int>& getScaleIntervals (int scale);

/** key + 12 * (octave + degree div 7) + row[degree mod 7]; a missing row
    entry counts 0. */
int getScaleNote (int key, int scale, int degree, int octave);

/** getScaleNote with the scale's row (getScaleIntervals) looked up already,
    for a caller that asks for many notes of one scale. */
inline int getScaleNote (int key, const juce::Array<int>& row, int degree, int octave) noexcept
{
    const auto octaves = degree >= 0 ? degree / numScaleDegrees : -((numScaleDegrees - 1 - degree) / numScaleDegrees);
    const auto step = degree - octaves * numScaleDegrees;
    return key + 12 * (octave + octaves) + (step < row.size() ? row.getUnchecked (step) : 0);
}

/** The degree whose pitch class is pitchClass, or the nearest one below. */
int getScaleDegreeAtOrBelow (int pitchClass, int scale);

/** C 0, D 1, E 2, F 3, G 4, A 5, B 6; a black key gives the white key below
    it. Any note number is taken by its pitch class. Inline: every shift and
    many notes derive it. */
constexpr int getWhiteKeyIndex (int pitchClass) noexcept
{
    constexpr std::array<int, 12> indices { 0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6 };
    // The shifts' derivations ask key by key: a pitch class needs no modulo.
    if (pitchClass >= 0 && pitchClass < 12)
        return indices[(size_t) pitchClass];
    const auto r = pitchClass % 12;
    return indices[(size_t) (r < 0 ? r + 12 : r)];
}

/** Semitones of a major-scale degree 1..6 above the tonic; 0 for any other. */
int getMajorScaleSemitone (int degree);

/** C#, D#, F#, G# and A#, of a pitch class 0..11. */
constexpr bool isBlackPitchClass (int pitchClass) noexcept
{
    return pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;
}

/** A note number on a black key (no negative one is). */
constexpr bool isBlackKey (int note) noexcept
{
    return note >= 0 && isBlackPitchClass (note % 12);
}

/** The key's name as the key parameters show it: sharp or flat by the scale's
    group; empty for a pitch class outside 0..11. */
const juce::String& getKeyName (int pitchClass, int scale);

/** (7 - letter) mod 7, letter 0..6 (C..B) of the key's own spelling. */
int getKeyLetterOffset (int keyPitchClass, int scale);

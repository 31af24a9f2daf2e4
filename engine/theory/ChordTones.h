#pragma once

#include <array>

/** The layout of a chord's ten tone slots and the construction of a chord's
    notes from a scale. Every chord has slots 0..9 for the degrees 1, 2, 3, 4,
    5, 6, 7, 9, 11, 13; per-slot lists and the "Step1".."Step13" parameters use
    this order.

    Pure functions over the scale table: once that table exists they allocate
    nothing, so the audio thread builds chords with them on every trigger. */

constexpr int numChordTones = 10;

/** Note numbers (or intervals) of a chord, slot order. */
using ChordNotes = std::array<int, numChordTones>;

/** ChordToneDegrees: the degree number of each slot. */
inline constexpr std::array<int, numChordTones> ChordToneDegrees { 1, 2, 3, 4, 5, 6, 7, 9, 11, 13 };

/** Scale steps of each slot above the chord root; slots 7..9 lie one octave
    higher than that. */
inline constexpr std::array<int, numChordTones> chordToneSteps { 0, 1, 2, 3, 4, 5, 6, 1, 3, 5 };

/** The slot of a degree number (1 -> 0 ... 13 -> 9), or -1 for no chord degree. */
int getChordToneSlot (int degreeNumber) noexcept;

/** The ten notes of the chord on a scale degree (0 = I; larger degrees wrap
    into the next octave) above rootNote, shifted by whole octaves. */
ChordNotes buildDiatonicChord (int rootNote, int scale, int degree, int octave) noexcept;

/** Accidental codes: 0 none, 1 one semitone up, 2 two up, 3 one down, 4 two
    down; the note stays within 0..127. Inline: the melody applies one to
    nearly every note it maps. */
constexpr int applyAccidentalCode (int note, int code) noexcept
{
    switch (code)
    {
        case 1: return note + 1 < 127 ? note + 1 : 127;
        case 2: return note + 2 < 127 ? note + 2 : 127;
        case 3: return note - 1 > 0 ? note - 1 : 0;
        case 4: return note - 2 > 0 ? note - 2 : 0;
        default: return note;
    }
}

/** Octave codes: 0 none, 1 one octave down, 2 one up, 3 two down, 4 two up; a
    move that would leave 0..127 leaves the note unchanged. */
int applyOctaveCode (int note, int code) noexcept;

/** The triad on a degree: 0 minor, 1 major, 2 diminished, 3 augmented, 4 any
    other triad. */
int getTriadQuality (int root, int scale, int degree) noexcept;

/*
 * Builds the ten notes of a chord by stacking scale steps on a degree, and classifies or shifts
 * the results. A table worked out at compile time gives each slot's step and octave for the usual
 * degrees, while other input takes a general route through getScaleNote. The triad test builds a
 * whole chord and measures two of its intervals.
 */
#include "engine/theory/ChordTones.h"

#include "engine/theory/ScaleTable.h"

#include <algorithm>

int getChordToneSlot (int degreeNumber) noexcept
{
    const auto it = std::find (ChordToneDegrees.begin(), ChordToneDegrees.end(), degreeNumber);
    return it == ChordToneDegrees.end() ? -1 : (int) (it - ChordToneDegrees.begin());
}

namespace
{
// Each slot's step in a full row and its octave above the chord's, per
// degree: the common chord is then one look-up per tone.
struct SlotStep
{
    juce::uint8 step, semitones;
};

constexpr auto slotSteps = []
{
    std::array<std::array<SlotStep, numChordTones>, numScaleDegrees> table {};
    for (size_t degree = 0; degree < table.size(); ++degree)
        for (size_t slot = 0; slot < numChordTones; ++slot)
        {
            // Degree 4, slot 9: step 4 + 5 = 9 wraps to step 2 one octave up, and the upper slot
            // adds another, giving 24 semitones. In C Major from note 60 that is 60 + 24 + 4 = 88,
            // the E of a G13.
            const auto step = (int) degree + chordToneSteps[slot];
            const auto octaves = step / numScaleDegrees + (slot >= 7 ? 1 : 0);
            table[degree][slot] = { (juce::uint8) (step % numScaleDegrees), (juce::uint8) (12 * octaves) };
        }
    return table;
}();
} // namespace

ChordNotes buildDiatonicChord (int rootNote, int scale, int degree, int octave) noexcept
{
    const auto& row = getScaleIntervals (scale);
    ChordNotes notes {};

    // Nearly every chord: a degree of a full row (a trigger builds its chord,
    // a shift builds it again).
    if (degree >= 0 && degree < numScaleDegrees && row.size() == numScaleDegrees)
    {
        const auto* intervals = row.begin();
        const auto base = rootNote + 12 * octave;
        const auto& steps = slotSteps[(size_t) degree];
        for (size_t slot = 0; slot < notes.size(); ++slot)
            notes[slot] = base + steps[slot].semitones + intervals[steps[slot].step];
        return notes;
    }

    // Degrees outside the table and scales without a full row, such as the empty row of an unknown
    // scale, are worked out note by note.
    for (size_t slot = 0; slot < notes.size(); ++slot)
        notes[slot] = getScaleNote (rootNote, row, degree + chordToneSteps[slot], octave + (slot >= 7 ? 1 : 0));
    return notes;
}

int applyOctaveCode (int note, int code) noexcept
{
    // A two-octave move is all or nothing: note 20 with code 3 stays 20 and does not settle for 8.
    switch (code)
    {
        case 1: return note >= 12 ? note - 12 : note;
        case 2: return note + 12 <= 127 ? note + 12 : note;
        case 3: return note >= 24 ? note - 24 : note;
        case 4: return note + 24 <= 127 ? note + 24 : note;
        default: return note;
    }
}

int getTriadQuality (int root, int scale, int degree) noexcept
{
    // Only differences between slots 0, 2 and 4 are used, so the octave passed here cancels out.
    // Degree 6 of C Major measures 3 and 6, diminished.
    const auto chord = buildDiatonicChord (root, scale, degree, 4);
    const auto third = chord[2] - chord[0];
    const auto fifth = chord[4] - chord[0];

    if (third == 3 && fifth == 7) return 0;
    if (third == 4 && fifth == 7) return 1;
    if (third == 3 && fifth == 6) return 2;
    if (third == 4 && fifth >= 8) return 3;
    return 4;
}

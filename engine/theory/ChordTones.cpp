#include "engine/theory/ChordTones.h"

#include "engine/theory/ScaleTable.h"

#include <algorithm>

int getChordToneSlot (int degreeNumber) noexcept
{
    const auto it = std::find (ChordToneDegrees.begin(), ChordToneDegrees.end(), degreeNumber);
    return it == ChordToneDegrees.end() ? -1 : (int) (it - ChordToneDegrees.begin());
}

ChordNotes buildDiatonicChord (int rootNote, int scale, int degree, int octave) noexcept
{
    const auto& row = getScaleIntervals (scale);
    ChordNotes notes {};

    // Nearly every chord: a degree of a full row, so each tone's step is at
    // most one octave on (a trigger builds its chord, a shift builds it again).
    if (degree >= 0 && degree < numScaleDegrees && row.size() == numScaleDegrees)
    {
        const auto* intervals = row.begin();
        for (size_t slot = 0; slot < notes.size(); ++slot)
        {
            auto step = degree + chordToneSteps[slot];
            auto noteOctave = octave + (slot >= 7 ? 1 : 0);
            if (step >= numScaleDegrees)
            {
                step -= numScaleDegrees;
                ++noteOctave;
            }
            notes[slot] = rootNote + 12 * noteOctave + intervals[step];
        }
        return notes;
    }

    for (size_t slot = 0; slot < notes.size(); ++slot)
        notes[slot] = getScaleNote (rootNote, row, degree + chordToneSteps[slot], octave + (slot >= 7 ? 1 : 0));
    return notes;
}

int applyAccidentalCode (int note, int code) noexcept
{
    switch (code)
    {
        case 1: return std::min (note + 1, 127);
        case 2: return std::min (note + 2, 127);
        case 3: return std::max (note - 1, 0);
        case 4: return std::max (note - 2, 0);
        default: return note;
    }
}

int applyOctaveCode (int note, int code) noexcept
{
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
    const auto chord = buildDiatonicChord (root, scale, degree, 4);
    const auto third = chord[2] - chord[0];
    const auto fifth = chord[4] - chord[0];

    if (third == 3 && fifth == 7) return 0;
    if (third == 4 && fifth == 7) return 1;
    if (third == 3 && fifth == 6) return 2;
    if (third == 4 && fifth >= 8) return 3;
    return 4;
}

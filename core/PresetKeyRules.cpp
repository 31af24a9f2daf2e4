/*
 * Turns black keys into preset shifts and melody keys into arpeggio presets by pitch class, so the
 * octave plays no part. shiftedValue takes the shift that shiftFor chose plus the target's current
 * value, which the caller keeps.
 */
#include "core/PresetKeyRules.h"

PresetKeyRules::Shift PresetKeyRules::shiftFor (int noteNumber, bool chordGroups) noexcept
{
    // Key 63 is pitch class 3: {1, 1} without chord groups, {2, 2} with them.
    const auto pc = noteNumber % 12;
    int value = 0;
    switch (pc)
    {
        case 1:  value = 1; break;
        case 3:  value = chordGroups ? 2 : 1; break;
        case 6:  value = chordGroups ? 3 : 2; break;
        case 8:  value = chordGroups ? 4 : 2; break;
        case 10: value = chordGroups ? 5 : 3; break;
        default: return {};
    }
    if (chordGroups)
        return { 2, value };
    return { (pc == 3 || pc == 8) ? 1 : 0, value };
}

int PresetKeyRules::shiftedValue (const Shift& shift, int current, bool isPress, bool toggle) noexcept
{
    if (toggle)
        return isPress ? (current == shift.value ? 0 : shift.value) : -1;
    if (isPress)
        return shift.value;
    // Press value 2, then 3: releasing the first gives -1, so 3 stays.
    return current == shift.value ? 0 : -1; // a later shift is not undone
}

int PresetKeyRules::arpPresetFor (int noteNumber) noexcept
{
    switch (noteNumber % 12)
    {
        case 1:  return 0;
        case 3:  return 1;
        case 6:  return 2;
        case 8:  return 3;
        case 10: return 4;
        default: return 5;
    }
}

#pragma once

/** What a black key of the chord range does to the presets, and which
    arpeggio preset a melody key chooses: plain rules, allocation-free, for
    the model's audio-side shifts and its message-thread handling alike.
    Inline: the audio side asks with every black key and melody key. */
struct PresetKeyRules
{
    struct Shift
    {
        int target = -1; // 0 "scalePreset", 1 "keyPreset", 2 "chordGroupPreset"; -1 none
        int value = 0;
    };

    /** The shift a key's pitch class asks for; chordGroups when black keys choose chord groups. */
    static Shift shiftFor (int noteNumber, bool chordGroups) noexcept
    {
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

    /** The target's next value, or -1 when the key leaves it as it is. */
    static int shiftedValue (const Shift& shift, int current, bool isPress, bool toggle) noexcept
    {
        if (toggle)
            return isPress ? (current == shift.value ? 0 : shift.value) : -1;
        if (isPress)
            return shift.value;
        return current == shift.value ? 0 : -1; // a later shift is not undone
    }

    /** Black keys choose presets 0..4 in order, white keys 5. */
    static int arpPresetFor (int noteNumber) noexcept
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
};

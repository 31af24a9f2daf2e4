#pragma once

/** What a black key of the chord range does to the presets, and which
    arpeggio preset a melody key chooses: plain rules, allocation-free, for
    the model's audio-side shifts and its message-thread handling alike. */
struct PresetKeyRules
{
    struct Shift
    {
        int target = -1; // 0 "scalePreset", 1 "keyPreset", 2 "chordGroupPreset"; -1 none
        int value = 0;
    };

    /** The shift a key's pitch class asks for; chordGroups when black keys choose chord groups. */
    static Shift shiftFor (int noteNumber, bool chordGroups) noexcept;

    /** The target's next value, or -1 when the key leaves it as it is. */
    static int shiftedValue (const Shift& shift, int current, bool isPress, bool toggle) noexcept;

    /** Black keys choose presets 0..4 in order, white keys 5. */
    static int arpPresetFor (int noteNumber) noexcept;
};

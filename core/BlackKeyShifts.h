#pragma once

#include "core/ModelEngineValues.h"
#include "engine/theory/ScaleTable.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <atomic>

/** The black keys of the chord range as preset shifts (scale, key or chord
    group preset), applied on the audio side to the engines' values and
    mirrored into the host parameters by the message thread.

    The audio thread queues a block's black keys (up to 256; more are
    dropped) and applies them in order after the engines ran the block, with
    what they derive (`ModelEngineValues::deriveValues` under the claim, then
    one `announce` for the block). It marks the targets it changed; `mirror`
    on the message thread takes the marks. */
class BlackKeyShifts
{
public:
    /** `toggle`: "Toggle" instead of "Standard" shifts; `selectChordGroups`:
        black keys choose chord-group presets. Both read at each shift. */
    BlackKeyShifts (ModelEngineValues& engineValues, const std::atomic<bool>& toggle,
                    const std::atomic<bool>& selectChordGroups) noexcept;

    /** Audio thread: queues a black key's press or release; false for a
        white key. Inline: the road hands over every black key. */
    bool queue (int note, bool isPress) noexcept
    {
        if (! isBlackPitchClass (note % 12))
            return false;

        if (numQueued < (int) queued.size())
            queued[(size_t) numQueued++] = { (juce::uint8) note, isPress };
        return true;
    }

    /** Audio thread: applies the queued shifts in order and empties the
        queue; keeps them for the next block while another thread derives.
        Inline: most blocks queue none, and pay no call then. */
    void applyQueued() noexcept
    {
        if (numQueued != 0)
            applyAll();
    }

    /** Message thread: calls `write (plainValue, id)` for each target a shift
        changed since the last call, with the engines' value. */
    template <typename Write>
    void mirror (Write&& write)
    {
        const auto targets = toMirror.exchange (0, std::memory_order_acq_rel);
        for (int target = 0; target < 3; ++target)
            if ((targets & (1u << target)) != 0)
                write (targetValue (target).load (std::memory_order_acquire), targetId (target));
    }

    /** The parameter of a target: 0 "scalePreset", 1 "keyPreset", 2 "chordGroupPreset". */
    static const juce::Identifier& targetId (int target);

private:
    struct QueuedShift
    {
        juce::uint8 note = 0;
        bool isPress = false;
    };

    void applyAll() noexcept;
    int apply (const QueuedShift& shift) noexcept; // the target it changed, or -1
    std::atomic<float>& targetValue (int target) noexcept;

    ModelEngineValues& engineValues;
    const std::atomic<bool>& toggle;
    const std::atomic<bool>& selectChordGroups;

    std::array<QueuedShift, 256> queued {}; // the audio thread's own
    int numQueued = 0;
    std::atomic<juce::uint32> toMirror { 0 }; // bits: scalePreset, keyPreset, chordGroupPreset

    JUCE_DECLARE_NON_COPYABLE (BlackKeyShifts)
};

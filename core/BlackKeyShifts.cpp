#include "core/BlackKeyShifts.h"

#include "core/ParameterIds.h"
#include "core/PresetKeyRules.h"

BlackKeyShifts::BlackKeyShifts (ModelEngineValues& values, const std::atomic<bool>& toggleShifts,
                                const std::atomic<bool>& chordGroups) noexcept
    : engineValues (values), toggle (toggleShifts), selectChordGroups (chordGroups)
{
}

// The accidentals follow the scale alone, so a block's scale shifts derive
// them once, after its last one; key and chord-group shifts derive in order
// (each key shift moves the white-key offsets on). What the engines read is
// published once for the block. While another thread derives (the message
// thread, when it found no block running), the shifts wait for the next block.
void BlackKeyShifts::applyAll() noexcept
{
    using Derivation = ModelEngineValues::Derivation;
    const ModelEngineValues::Claim claim (engineValues);
    if (! claim.isHeld())
        return;

    const auto anyRequested = engineValues.deriveRequestedValues();
    auto anyShift = false;
    auto scaleChanged = false;

    for (int i = 0; i < numQueued; ++i)
    {
        const auto target = apply (queued[(size_t) i]);
        if (target < 0)
            continue;

        anyShift = true;
        if (target == 0)
            scaleChanged = true;
        else
            engineValues.deriveValues (target == 1 ? Derivation::key : Derivation::chordGroup);
    }
    numQueued = 0;

    if (scaleChanged)
        engineValues.deriveValues (Derivation::scale);
    // What another thread asked for publishes all it may have changed.
    if (anyRequested)
        engineValues.announce();
    else if (anyShift)
        engineValues.announceShifts();
}

int BlackKeyShifts::apply (const QueuedShift& queuedShift) noexcept
{
    const auto shift = PresetKeyRules::shiftFor (queuedShift.note, selectChordGroups);
    if (shift.target < 0)
        return -1;

    auto& value = targetValue (shift.target);
    const auto current = juce::roundToInt (value.load (std::memory_order_acquire));
    const auto next = PresetKeyRules::shiftedValue (shift, current, queuedShift.isPress, toggle);
    if (next < 0 || next == current)
        return -1;

    value.store ((float) next, std::memory_order_release);
    engineValues.songInputsChanged();
    toMirror.fetch_or (1u << shift.target, std::memory_order_acq_rel);
    return shift.target;
}

std::atomic<float>& BlackKeyShifts::targetValue (int target) noexcept
{
    return target == 0 ? engineValues.scalePreset() : target == 1 ? engineValues.keyPreset() : engineValues.chordGroupPreset();
}

const juce::Identifier& BlackKeyShifts::targetId (int target)
{
    return target == 0 ? ParameterIds::scalePreset() : target == 1 ? ParameterIds::keyPreset() : ParameterIds::chordGroupPreset();
}

#include "core/BlackKeyShifts.h"

#include "core/ParameterIds.h"
#include "core/PresetKeyRules.h"

namespace
{
bool isBlackPitchClass (int pitchClass) noexcept
{
    switch (pitchClass)
    {
        case 1: case 3: case 6: case 8: case 10: return true;
        default: return false;
    }
}
} // namespace

BlackKeyShifts::BlackKeyShifts (ModelEngineValues& values, const std::atomic<bool>& toggleShifts,
                                const std::atomic<bool>& chordGroups) noexcept
    : engineValues (values), toggle (toggleShifts), selectChordGroups (chordGroups)
{
}

bool BlackKeyShifts::queue (const juce::MidiMessage& note) noexcept
{
    if (! isBlackPitchClass (note.getNoteNumber() % 12))
        return false;

    if (numQueued < (int) queued.size())
        queued[(size_t) numQueued++] = { (juce::uint8) note.getNoteNumber(), note.isNoteOn() };
    return true;
}

void BlackKeyShifts::applyQueued() noexcept
{
    for (int i = 0; i < numQueued; ++i)
        apply (queued[(size_t) i]);
    numQueued = 0;
}

void BlackKeyShifts::apply (const QueuedShift& queuedShift) noexcept
{
    const auto shift = PresetKeyRules::shiftFor (queuedShift.note, selectChordGroups);
    if (shift.target < 0)
        return;

    auto& value = targetValue (shift.target);
    const auto next = PresetKeyRules::shiftedValue (shift, juce::roundToInt (value.load (std::memory_order_acquire)), queuedShift.isPress, toggle);
    if (next < 0 || next == juce::roundToInt (value.load (std::memory_order_acquire)))
        return;

    value.store ((float) next, std::memory_order_release);
    toMirror.fetch_or (1u << shift.target, std::memory_order_acq_rel);

    using Derivation = ModelEngineValues::Derivation;
    engineValues.derive (shift.target == 0 ? Derivation::scale : shift.target == 1 ? Derivation::key : Derivation::chordGroup);
}

std::atomic<float>& BlackKeyShifts::targetValue (int target) noexcept
{
    return target == 0 ? engineValues.scalePreset() : target == 1 ? engineValues.keyPreset() : engineValues.chordGroupPreset();
}

const juce::Identifier& BlackKeyShifts::targetId (int target)
{
    return target == 0 ? ParameterIds::scalePreset() : target == 1 ? ParameterIds::keyPreset() : ParameterIds::chordGroupPreset();
}

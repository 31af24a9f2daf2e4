#include "core/SharedStateSync.h"

#include "core/ParameterIds.h"

SharedStateSync::SharedStateSync (juce::AudioProcessorValueTreeState& s, const ModelChangeHandlers& h, const bool& syncEnabled)
    : state (s), handlers (h), enabled (syncEnabled)
{
}

void SharedStateSync::bind (const ModelValues& v, Receiver r)
{
    values = v;
    receiver = std::move (r);
}

int SharedStateSync::rounded (const std::atomic<float>* value) noexcept
{
    return value != nullptr ? juce::roundToInt (value->load (std::memory_order_relaxed)) : 0;
}

// The record takes a host's change at once, on the host's thread: a take-over
// that runs before the model's deferred handling then re-applies the same
// value instead of a stale one.
void SharedStateSync::publish (Kind kind, int index, float newValue) noexcept
{
    if (! enabled)
        return;

    auto& shared = *record;
    switch (kind)
    {
        case Kind::scale:
            if (juce::isPositiveAndBelow (index, ParameterIds::numScales))
                shared.scales[(size_t) index].store (newValue, std::memory_order_relaxed);
            break;
        case Kind::key:
            if (juce::isPositiveAndBelow (index, ParameterIds::numKeys))
                shared.keys[(size_t) index].store (newValue, std::memory_order_relaxed);
            break;
        case Kind::scalePreset:      shared.scalePreset.store (juce::roundToInt (newValue), std::memory_order_relaxed); break;
        case Kind::keyPreset:        shared.keyPreset.store (juce::roundToInt (newValue), std::memory_order_relaxed); break;
        case Kind::chordProgression: shared.chordProgression.store (juce::roundToInt (newValue), std::memory_order_relaxed); break;
        case Kind::keyMapping:
            if (juce::isPositiveAndBelow (index, ParameterIds::numKeyMappings))
                shared.keyMapping[(size_t) index].store (juce::roundToInt (newValue), std::memory_order_relaxed);
            break;
        case Kind::chordGroupPreset:
        case Kind::chordGroup:
        case Kind::mapping:
        case Kind::accidental:
        case Kind::active:
        case Kind::hosted:
        case Kind::none:
            return;
    }
    shared.markDirty();
}

void SharedStateSync::publishScales (int index)
{
    if (! enabled)
        return;

    for (int i = 0; i < ParameterIds::numScales; ++i)
        if (index < 0 || i == index)
            record->scales[(size_t) i].store (values.scales[(size_t) i]->load(), std::memory_order_relaxed);
    record->markDirty();
}

void SharedStateSync::publishKeys (int index)
{
    if (! enabled)
        return;

    for (int i = 0; i < ParameterIds::numKeys; ++i)
        if (index < 0 || i == index)
            record->keys[(size_t) i].store (values.keys[(size_t) i]->load(), std::memory_order_relaxed);
    record->markDirty();
}

void SharedStateSync::publishAccidentals()
{
    if (enabled)
        copyAccidentals();
}

void SharedStateSync::copyAccidentals()
{
    auto& shared = *record;
    for (int k = 0; k < SharedModelState::numKeys; ++k)
        for (int j = 0; j < SharedModelState::numDegrees; ++j)
            if (auto* value = state.getRawParameterValue (ParameterIds::chordStepAccidental (0, k, SharedModelState::degrees[(size_t) j]).toString()))
                shared.accidentals[(size_t) k][(size_t) j].store (value->load(), std::memory_order_relaxed);
    shared.markDirty();
}

// The record follows a derivation at once too: the take-over must not bring
// back what it held before.
void SharedStateSync::publishDerivedValues() noexcept
{
    if (! enabled)
        return;

    auto& shared = *record;
    for (int k = 0; k < SharedModelState::numKeys; ++k)
    {
        shared.keyMapping[(size_t) k].store (rounded (values.keyMapping[(size_t) k]), std::memory_order_relaxed);
        for (int j = 0; j < SharedModelState::numDegrees; ++j)
            shared.accidentals[(size_t) k][(size_t) j].store ((*values.engineAccidentals)[(size_t) k][(size_t) j].load (std::memory_order_acquire),
                                                              std::memory_order_relaxed);
    }
    for (int i = 0; i < ParameterIds::numScales; ++i)
        shared.scales[(size_t) i].store (values.scales[(size_t) i]->load(), std::memory_order_relaxed);
    for (int i = 0; i < ParameterIds::numKeys; ++i)
        shared.keys[(size_t) i].store (values.keys[(size_t) i]->load(), std::memory_order_relaxed);
    shared.scalePreset.store (rounded (values.scalePreset), std::memory_order_relaxed);
    shared.keyPreset.store (rounded (values.keyPreset), std::memory_order_relaxed);
    shared.chordProgression.store (rounded (values.chordProgression), std::memory_order_relaxed);
    shared.markDirty();
}

void SharedStateSync::writeAll()
{
    auto& shared = *record;
    for (int k = 0; k < SharedModelState::numKeys; ++k)
        shared.keyMapping[(size_t) k].store (rounded (values.keyMapping[(size_t) k]), std::memory_order_relaxed);
    for (int i = 0; i < ParameterIds::numScales; ++i)
        shared.scales[(size_t) i].store (values.scales[(size_t) i]->load(), std::memory_order_relaxed);
    for (int i = 0; i < ParameterIds::numKeys; ++i)
        shared.keys[(size_t) i].store (values.keys[(size_t) i]->load(), std::memory_order_relaxed);
    copyAccidentals();
    shared.keyPreset.store (rounded (values.keyPreset), std::memory_order_relaxed);
    shared.scalePreset.store (rounded (values.scalePreset), std::memory_order_relaxed);
    shared.markDirty();
}

void SharedStateSync::takeOver()
{
    auto& shared = *record;

    const auto progression = shared.chordProgression.load (std::memory_order_relaxed);
    if (progression != rounded (values.chordProgression))
        receiver.takeOverProgression (progression);

    for (int k = 0; k < SharedModelState::numKeys; ++k)
        receiver.keyMappingShared (k, shared.keyMapping[(size_t) k].load (std::memory_order_relaxed));

    for (int i = 0; i < ParameterIds::numScales; ++i)
    {
        const auto value = shared.scales[(size_t) i].load (std::memory_order_relaxed);
        if (value != values.scales[(size_t) i]->load())
            receiver.setParameterValue (value, ParameterIds::scale (i));
    }

    for (int i = 0; i < ParameterIds::numKeys; ++i)
    {
        const auto value = shared.keys[(size_t) i].load (std::memory_order_relaxed);
        if (value != values.keys[(size_t) i]->load())
            receiver.setParameterValue (value, ParameterIds::key (i));
    }

    for (int k = 0; k < SharedModelState::numKeys; ++k)
        for (int j = 0; j < SharedModelState::numDegrees; ++j)
        {
            const auto& id = ParameterIds::chordStepAccidental (0, k, SharedModelState::degrees[(size_t) j]);
            // Compared with the engines' value: the parameter may still wait for its mirror.
            const auto* handler = handlers.find (id.toString());
            if (handler == nullptr || handler->engineValue == nullptr || state.getParameter (id.toString()) == nullptr)
                continue;

            const auto sharedValue = shared.accidentals[(size_t) k][(size_t) j].load (std::memory_order_relaxed);
            if (handler->engineValue->load() != sharedValue)
                receiver.setParameterValue (sharedValue, id);
        }

    const auto keyPreset = shared.keyPreset.load (std::memory_order_relaxed);
    if (keyPreset != rounded (values.keyPreset))
        receiver.setParameterValue ((float) keyPreset, ParameterIds::keyPreset());

    const auto scalePreset = shared.scalePreset.load (std::memory_order_relaxed);
    if (scalePreset != rounded (values.scalePreset))
        receiver.setParameterValue ((float) scalePreset, ParameterIds::scalePreset());
}

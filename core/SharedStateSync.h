#pragma once

#include "core/ModelChangeHandlers.h"
#include "core/SharedModelState.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <functional>

/** One model's side of the record its instances share: joins the
    process-wide `SharedModelState`, writes this model's shared values into it
    and takes the record over into this model's parameters.

    Owned by the `DataModel`, which tells it where its values are once its
    layout exists. Writes happen only while the model's `syncEnabled` is set
    (the whole copy of a program load excepted) and mark the record dirty.
    `publish` and `publishDerivedValues` are safe on any thread, the audio
    thread included: they store atomics and nothing else. The other
    operations read parameters the engines add later and run on the message
    thread. */
class SharedStateSync
{
public:
    using Kind = ModelChangeHandlers::Kind;
    using KeyDegreeValues = std::array<std::array<std::atomic<float>, SharedModelState::numDegrees>, SharedModelState::numKeys>;

    /** Where the model keeps what the record mirrors; fixed after its layout. */
    struct ModelValues
    {
        std::array<std::atomic<float>*, SharedModelState::numKeys> keyMapping {}; // the engines' key mappings
        std::array<std::atomic<float>*, 4> scales {};
        std::array<std::atomic<float>*, 3> keys {};
        std::atomic<float>* scalePreset = nullptr;
        std::atomic<float>* keyPreset = nullptr;
        std::atomic<float>* chordProgression = nullptr;
        const KeyDegreeValues* engineAccidentals = nullptr; // the first generator's, as the engines read them
    };

    /** How a take-over reaches the model: every set goes through the model's
        own setter, so its dispatch and notifications run. */
    struct Receiver
    {
        std::function<void (float plainValue, const juce::Identifier& id)> setParameterValue;
        std::function<void (int progression)> takeOverProgression;
        std::function<void (int key, int mappedKey)> keyMappingShared;
    };

    SharedStateSync (juce::AudioProcessorValueTreeState& state, const ModelChangeHandlers& handlers, const bool& syncEnabled);

    void bind (const ModelValues& values, Receiver receiver);

    const SharedModelState& getRecord() const noexcept { return *record; }
    bool isDirty() const noexcept { return record->isDirty(); }

    /** A shared parameter's new value (scales, keys, presets, progression,
        key mappings); other kinds write nothing. */
    void publish (Kind kind, int index, float newValue) noexcept;

    /** The raw values of one scale or key, or of all of them (index -1). */
    void publishScales (int index);
    void publishKeys (int index);

    /** All 120 accidentals, from the parameters that exist. */
    void publishAccidentals();

    /** What a change off the message thread derived for the engines: key
        mappings and accidentals from the engines' values, scales, keys,
        presets and progression. */
    void publishDerivedValues() noexcept;

    /** The whole copy of a program load, whatever `syncEnabled` is; the
        progression follows through its own change. */
    void writeAll();

    /** Message thread: applies the record where it differs from this model. */
    void takeOver();

private:
    void copyAccidentals();
    static int rounded (const std::atomic<float>* value) noexcept;

    juce::AudioProcessorValueTreeState& state;
    const ModelChangeHandlers& handlers;
    const bool& enabled;
    juce::SharedResourcePointer<SharedModelState> record;
    ModelValues values;
    Receiver receiver;

    JUCE_DECLARE_NON_COPYABLE (SharedStateSync)
};

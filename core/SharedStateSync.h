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

    It remembers what it last saw in the record, or wrote there: a field is
    written only when this model's value of it differs from that (a change
    publishes what it changed, nothing else), and a take-over applies only
    the fields that another model changed since, so it never brings back a
    value this model has changed meanwhile. Nothing is published while a
    take-over applies the record on its thread: those values are the record's.

    Owned by the `DataModel`, which tells it where its values are once its
    layout exists. Writes happen only while the model's `syncEnabled` is set
    (the whole copy of a program load excepted) and mark the record dirty.
    The publishing operations are safe on any thread, the audio thread
    included: they load and store atomics and nothing else. The take-overs
    read parameters the engines add later and run on the message thread. */
class SharedStateSync
{
public:
    using Kind = ModelChangeHandlers::Kind;
    using KeyDegreeValues = std::array<std::array<std::atomic<float>, SharedModelState::numDegrees>, SharedModelState::numKeys>;

    /** ModelValues::unpublished's bits: one per key's accidental row, and the key mappings'. */
    static constexpr juce::uint32 unpublishedAccidentalRows = (1u << SharedModelState::numKeys) - 1;
    static constexpr juce::uint32 unpublishedKeyMappings = 1u << SharedModelState::numKeys;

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
        // Bits of the accidental rows (per key) and of the key mappings
        // (unpublishedKeyMappings) their writers changed since the record
        // saw them; a publish of changes visits only those. None: every one.
        std::atomic<juce::uint32>* unpublished = nullptr;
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

    /** After the model's change handlers are registered. */
    void bind (const ModelValues& values, Receiver receiver);

    const SharedModelState& getRecord() const noexcept { return *record; }
    bool isDirty() const noexcept { return record->isDirty(); }

    /** A shared parameter's new value (scales, keys, presets, progression,
        key mappings); other kinds write nothing. */
    void publish (Kind kind, int index, float newValue) noexcept;

    /** The raw values of one scale or key, or of all of them (index -1). */
    void publishScales (int index) noexcept;
    void publishKeys (int index) noexcept;

    /** The accidentals of the keys that have them, as the engines read them. */
    void publishAccidentals() noexcept;

    /** What a change off the message thread derived for the engines, where
        it differs from the record as this model saw it: key mappings and
        accidentals from the engines' values, scales, keys, presets and
        progression. A derivation that changed none of them writes nothing. */
    void publishDerivedValues() noexcept;

    /** As publishDerivedValues after black-key shifts: the presets, and the
        key mappings and accidentals they derived; scales, keys and the
        progression are published by their own changes. */
    void publishShiftedValues() noexcept;

    /** The whole copy of a program load, whatever `syncEnabled` is; the
        progression follows through its own change. */
    void writeAll() noexcept;

    /** Message thread: applies the fields another model changed since this
        one last saw them. Nothing to do while no model wrote since. */
    void takeOver();

    /** Applies every field of the record that differs from this model,
        whether it changed or not: for a model that joins a record others
        have written, once its own values are in place. */
    void takeOverAll();

private:
    enum class Writing
    {
        changed, // only where the value differs from what this model last saw
        all
    };

    bool isPublishing() const noexcept;
    bool writeKeyMappings (Writing) noexcept;
    bool writeScales (int index, Writing) noexcept;
    bool writeKeys (int index, Writing) noexcept;
    bool writeAccidentals (Writing) noexcept;
    bool writePresets (Writing) noexcept;
    bool writeProgression (Writing) noexcept;
    void apply (bool whole);

    static int rounded (const std::atomic<float>* value) noexcept;

    /** Takes the unpublished bits of `mask` for a publish of changes (all of
        them without a record of writers, or for a whole write). */
    juce::uint32 takeUnpublished (juce::uint32 mask, Writing) noexcept;
    void markAllUnpublished() noexcept;

    juce::AudioProcessorValueTreeState& state;
    const ModelChangeHandlers& handlers;
    const bool& enabled;
    juce::SharedResourcePointer<SharedModelState> record;
    SharedModelState seen; // what this model last saw in the record or wrote there
    unsigned int seenWrites = 0; // the record's write count at the last take-over
    std::atomic<juce::Thread::ThreadID> applyingThread { nullptr };
    std::array<std::array<bool, SharedModelState::numDegrees>, SharedModelState::numKeys> sharesAccidental {};
    std::array<int, SharedModelState::numKeys> numSharedAccidentals {}; // per key, of its degrees
    ModelValues values;
    Receiver receiver;

    JUCE_DECLARE_NON_COPYABLE (SharedStateSync)
};

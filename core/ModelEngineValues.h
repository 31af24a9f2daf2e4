#pragma once

#include "core/SharedStateSync.h"
#include "engine/SongView.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <functional>

/** What the engines read of the model's values that a change derives where
    it arrives: the preset targets, the key mappings, the first generator's
    accidentals, octaves and steps (a chord group), the white-key offsets,
    and a request to build the shared chord again.

    Owned by the `DataModel`, which gives it the raw parameter values once its
    layout exists. `derive` and the getters are safe on any thread, the audio
    thread included: they read and store atomics, nothing allocates, locks or
    notifies. The host parameters follow on the message thread (`mirror`). */
class ModelEngineValues
{
public:
    using KeyDegreeValues = SharedStateSync::KeyDegreeValues;

    /** What a change off the message thread derives at once for the engines. */
    enum class Derivation
    {
        none,
        scale,      // the accidentals of every key, the shared chord
        key,        // white-key offsets, rotated key mappings, the shared chord
        chordSteps,      // the shared chord
        progression,     // key mappings with their accidentals and octaves
        chordGroup,      // the first generator's steps and octaves, from the preset's group
        firstChordGroup  // as chordGroup, then the first group's own
    };

    /** Raw values read on any thread, looked up once by the layout. The key
        mappings and presets are this object's own values where it has them. */
    struct Sources
    {
        std::array<std::atomic<float>*, 12> keyMapping {};
        std::array<std::atomic<float>*, 4> scales {};
        std::array<std::atomic<float>*, 3> keys {};
        std::atomic<float>* scalePreset = nullptr;
        std::atomic<float>* keyPreset = nullptr;
        std::atomic<float>* mapping = nullptr;
        std::atomic<float>* chordProgression = nullptr;
        std::array<std::atomic<float>*, 6> chordGroups {};
    };

    /** `requestMirror` is called from any thread once derived values wait
        for `mirror`; it must neither allocate nor block. */
    ModelEngineValues (juce::AudioProcessorValueTreeState& state, SharedStateSync& sync,
                       std::function<void()> requestMirror);

    void bind (const Sources& sources);
    const Sources& getSources() const noexcept { return sources; }

    // The engines' own values.
    std::atomic<float>& scalePreset() noexcept { return values.scalePreset; }
    std::atomic<float>& keyPreset() noexcept { return values.keyPreset; }
    std::atomic<float>& chordGroupPreset() noexcept { return values.chordGroupPreset; }
    std::atomic<float>& keyMapping (int key) noexcept { return values.keyMapping[(size_t) key]; }
    std::atomic<float>& accidental (int key, int degree) noexcept { return values.accidental[(size_t) key][(size_t) degree]; }
    std::atomic<float>& octave (int key, int degree) noexcept { return values.octave[(size_t) key][(size_t) degree]; }
    std::atomic<float>& active (int key, int degree) noexcept { return values.active[(size_t) key][(size_t) degree]; }
    const KeyDegreeValues& getAccidentals() const noexcept { return values.accidental; }

    int getCurrentScale() const noexcept;
    int getCurrentKey() const noexcept;
    static int getRounded (const std::atomic<float>* value) noexcept;

    // The pair is published as one value, so a reader never sees the new
    // offset with the old previous one.
    int getWhiteKeyOffset() const noexcept { return whiteKeyOffsets.load() & 0xff; }
    int getPreviousWhiteKeyOffset() const noexcept { return whiteKeyOffsets.load() >> 8; }

    /** Major-scale pitch class of a key shifted by the white-key offset:
        the change since the last update when relative, else the offset. */
    int getDegreePitchClass (int key, bool relative) const noexcept;

    /** The offset of the current key and scale; the last one becomes the previous. */
    void updateWhiteKeyOffsets() noexcept;

    /** The key mappings rotated by the change of the white-key offset. */
    void computeRotatedKeyMappings (std::array<int, 12>& mapped) const noexcept;

    juce::uint32 getChordRebuildCount() const noexcept { return chordRebuildCount.load (std::memory_order_acquire); }

    /** Key, scale, white-key offset and rebuild count as the engines read
        them; no arpeggio preset (the model's layer holds those). */
    SongView getSong() const noexcept;

    /** The progression whose key mappings were derived at its arrival, once; -1 when none. */
    int takeArrivedProgression() noexcept { return arrivedProgression.exchange (-1, std::memory_order_acq_rel); }

    /** Any thread: derives what the engines read, then asks for the shared
        chord to be built again and for the mirror. */
    void derive (Derivation derivation) noexcept;

    /** As derive for one change of a batch: the values only. `announce`
        follows once after the batch's last change. */
    void deriveValues (Derivation derivation) noexcept;

    /** What derive does after the values: publishes them to the shared
        record, asks for the shared chord to be built again and for the mirror. */
    void announce() noexcept;

    /** Marks the calling thread as loading a program for the object's
        life: the chord groups that thread derives meanwhile leave the
        program's steps alone. Another thread's derivations, a black-key
        shift at its event on the audio side, go ahead. */
    class ScopedProgramLoad
    {
    public:
        explicit ScopedProgramLoad (ModelEngineValues& values) noexcept;
        ~ScopedProgramLoad();

    private:
        ModelEngineValues& values;
        juce::Thread::ThreadID previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedProgramLoad)
    };

    /** Message thread: the engines' values into the host parameters, where
        they differ; `updatingAccidentals` is set while the accidentals are
        written, and the shared record takes them once afterwards. */
    void mirror (bool& updatingAccidentals);

private:
    void deriveAccidentals() noexcept;
    void deriveRotatedKeyMappings() noexcept;
    void deriveProgression() noexcept;
    void deriveChordGroup (int group) noexcept;

    struct Values
    {
        std::atomic<float> scalePreset { 0.0f }, keyPreset { 0.0f }, chordGroupPreset { 0.0f };
        std::array<std::atomic<float>, 12> keyMapping {};
        KeyDegreeValues accidental {}; // "cg0Chord<c+1>Step<d>Accidental"
        KeyDegreeValues octave {};     // "cg0Chord<c+1>Step<d>Octave"
        KeyDegreeValues active {};     // "cg0Chord<c+1>Step<d>Active"
    };

    juce::AudioProcessorValueTreeState& state;
    SharedStateSync& sync;
    std::function<void()> requestMirror;

    Sources sources;
    Values values;
    std::atomic<int> whiteKeyOffsets { 0 }; // previous << 8 | current
    std::atomic<juce::uint32> chordRebuildCount { 0 };
    std::atomic<bool> toMirror { false };
    std::atomic<int> arrivedProgression { -1 }; // announced by the tree's next flush
    std::atomic<juce::Thread::ThreadID> programLoadThread { nullptr }; // see ScopedProgramLoad

    JUCE_DECLARE_NON_COPYABLE (ModelEngineValues)
};

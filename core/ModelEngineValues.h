#pragma once

#include "core/SharedStateSync.h"
#include "engine/SongView.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <functional>

/** What the engines read of the model's values that a change derives: the
    preset targets, the key mappings, the first generator's accidentals,
    octaves and steps (a chord group), the white-key offsets, and a request
    to build the shared chord again.

    Owned by the `DataModel`, which gives it the raw parameter values once its
    layout exists. Each rule is derived here only, by one thread at a time:
    the one that holds the claim (`Claim`). A change asks for its derivation
    (`request`); the audio side derives what was asked at the start of its
    next block (`deriveRequested`), a change that arrives on the audio side at
    once. The message thread only asks, and derives itself only while no
    block runs (`isAudioRunning`). Everything here is safe on any thread, the
    audio thread included: atomics only, nothing allocates, waits or
    notifies. The host parameters follow on the message thread, which the
    model asks through `requestMirror`. */
class ModelEngineValues
{
public:
    using KeyDegreeValues = SharedStateSync::KeyDegreeValues;

    /** What a change derives for the engines. */
    enum class Derivation
    {
        none,
        scale,           // the accidentals of every key, the shared chord
        key,             // white-key offsets, rotated key mappings, the shared chord
        chordSteps,      // the shared chord
        progression,     // key mappings with their accidentals and octaves
        chordGroup,      // the first generator's steps and octaves, from the preset's group
        firstChordGroup, // as chordGroup, then the first group's own
        whiteKeyOffsets  // the offsets alone: mappings taken over were rotated by their writer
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
        for the host parameters; it must neither allocate nor block. */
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

    /** Which of the engines' accidental rows (bit per key) and key mappings
        (`keyMappingsBit`) may differ from what the shared record last saw:
        set by every writer of them, taken by the record's publish, so that
        a change publishes what it changed and not every row. */
    static constexpr juce::uint32 allAccidentalRows = SharedStateSync::unpublishedAccidentalRows;
    static constexpr juce::uint32 keyMappingsBit = SharedStateSync::unpublishedKeyMappings;
    std::atomic<juce::uint32>& getUnpublished() noexcept { return unpublished; }

    /** Raised after every store into the engines' step accidentals or
        actives (a parameter's change, a mirror's adoption, a derivation), so
        that an engine may keep what it looked up in them while it stays. */
    const std::atomic<juce::uint32>& getStepsVersion() const noexcept { return stepsVersion; }

    /** Any thread, after storing into one of the engines' values through its
        pointer (a parameter's change, a mirror's adoption): marks it unpublished. */
    void noteWritten (const std::atomic<float>* value) noexcept;

    // Inline: the audio thread reads them for every block's song.
    int getCurrentScale() const noexcept { return presetTarget (sources.scales, sources.scalePreset); }
    int getCurrentKey() const noexcept { return presetTarget (sources.keys, sources.keyPreset); }
    static int getRounded (const std::atomic<float>* value) noexcept
    {
        return value != nullptr ? juce::roundToInt (value->load (std::memory_order_relaxed)) : 0;
    }

    // The pair is published as one value, so a reader never sees the new
    // offset with the old previous one. Written by the claim's holder only.
    int getWhiteKeyOffset() const noexcept { return whiteKeyOffsets.load() & 0xff; }
    int getPreviousWhiteKeyOffset() const noexcept { return whiteKeyOffsets.load() >> 8; }

    /** Major-scale pitch class of a key shifted by the white-key offset:
        the change since the last update when relative, else the offset. */
    int getDegreePitchClass (int key, bool relative) const noexcept;

    /** The key mappings rotated by the change of the white-key offset. */
    void computeRotatedKeyMappings (std::array<int, 12>& mapped) const noexcept;

    juce::uint32 getChordRebuildCount() const noexcept { return chordRebuildCount.load (std::memory_order_acquire); }

    /** Key, scale, white-key offset and rebuild count as the engines read
        them; no arpeggio preset (the model's layer holds those). Key and
        scale are read again only after `songInputsChanged`. */
    SongView getSong() const noexcept
    {
        SongView song;
        readKeyAndScale (song.key, song.scale);
        song.whiteKeyOffset = getWhiteKeyOffset();
        song.chordRebuildCount = getChordRebuildCount();
        return song;
    }

    /** Any thread, after a store into a scale, a key or their presets (a
        parameter's change, a shift): the next song reads key and scale afresh. */
    void songInputsChanged() noexcept { songInputs.fetch_add (1, std::memory_order_acq_rel); }

    /** The progression whose key mappings were derived at its arrival, once; -1 when none. */
    int takeArrivedProgression() noexcept { return arrivedProgression.exchange (-1, std::memory_order_acq_rel); }

    /** The one thread that derives: taken without waiting, held while it
        derives and announces. A thread that finds it taken leaves its work
        asked for (`request`) or queued, for the holder's next turn. */
    class Claim
    {
    public:
        explicit Claim (ModelEngineValues& values) noexcept;
        ~Claim();
        bool isHeld() const noexcept { return held; }

    private:
        ModelEngineValues& values;
        bool held;

        JUCE_DECLARE_NON_COPYABLE (Claim)
    };

    /** Any thread: asks for a derivation, done by the next `deriveRequested`. */
    void request (Derivation derivation) noexcept;

    /** Any thread: asks for one key's accidentals and octaves, for the
        degree its mapping gives it (a key mapping chosen in the editor). */
    void requestKeySteps (int key) noexcept;

    /** Any thread: asks for the first generator's steps and octaves of `group`. */
    void requestChordGroup (int group) noexcept;

    /** Any thread: asks for the shared chord to be built again from the
        values in force, by the first chord generator before its next block. */
    void requestChordRebuild() noexcept { chordRebuildCount.fetch_add (1, std::memory_order_acq_rel); }

    /** Any thread: asks for the derivation and, unless another thread holds
        the claim, derives and announces what was asked at once (a change
        that arrives on the audio side). */
    void derive (Derivation derivation) noexcept;

    /** Takes the claim without waiting and derives and announces what was
        asked; false, deriving nothing, when another thread holds it. */
    bool deriveRequested() noexcept;

    /** As deriveRequested, for a thread that may wait for an audio thread's
        short hold of the claim (the message thread, while no block runs).
        The shared record is left to the mirror: what the message thread
        changes publishes its own fields, and a take-over in progress must not
        write back the values it is replacing. */
    void deriveRequestedWaiting() noexcept;

    /** With the claim held: derives what was asked, without announcing; true
        when anything was asked. */
    bool deriveRequestedValues() noexcept;

    /** With the claim held, as deriveRequestedValues for one change of a
        batch: the values only. `announce` follows once after the batch. */
    void deriveValues (Derivation derivation) noexcept;

    /** With the claim held, after the values: publishes them to the shared
        record (unless told not to), asks for the shared chord to be built
        again and for the mirror. */
    void announce (bool publish = true) noexcept;

    /** As announce, after a batch that only shifted presets and derived
        from them: publishes the presets and what the derivations changed. */
    void announceShifts() noexcept;

    /** Audio thread, at the start of each block: blocks run, and what was
        asked is derived now. */
    void beginBlock() noexcept;

    /** Any thread: a block started within the last quarter of a second. */
    bool isAudioRunning() const noexcept;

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

private:
    // The target of the preset in force, the preset clamped to the targets.
    template <size_t numTargets>
    static int presetTarget (const std::array<std::atomic<float>*, numTargets>& targets, const std::atomic<float>* preset) noexcept
    {
        return getRounded (targets[(size_t) juce::jlimit (0, (int) numTargets - 1, getRounded (preset))]);
    }

    // The song's key and scale as last read, with the count of input changes
    // they were read at; any thread may read them again and keep its reading.
    void readKeyAndScale (int& key, int& scale) const noexcept
    {
        const auto inputs = songInputs.load (std::memory_order_acquire);
        const auto last = lastKeyAndScale.load (std::memory_order_acquire);
        if ((juce::uint32) (last >> 32) == inputs)
        {
            key = (juce::int16) (juce::uint16) (last >> 16);
            scale = (juce::int16) (juce::uint16) last;
            return;
        }
        key = getCurrentKey();
        scale = getCurrentScale();
        // Kept only when the halves hold them exactly.
        if (key == (juce::int16) key && scale == (juce::int16) scale)
            lastKeyAndScale.store ((juce::uint64) inputs << 32 | (juce::uint64) (juce::uint16) key << 16 | (juce::uint16) scale,
                                   std::memory_order_release);
    }

    bool deriveRequested (bool publish) noexcept;
    void updateWhiteKeyOffsets() noexcept;
    void deriveAccidentals() noexcept;
    void deriveRotatedKeyMappings() noexcept;
    void deriveProgression() noexcept;
    void deriveKeySteps (int key, int mappedKey) noexcept;
    void deriveChordGroup (int group) noexcept;
    void stepsWritten() noexcept { stepsVersion.fetch_add (1, std::memory_order_acq_rel); }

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
    bool keyMappingsOwn = false; // every key mapping of sources is one of values' (bind)
    std::atomic<int> whiteKeyOffsets { 0 }; // previous << 8 | current
    std::atomic<int> claim { 0 };                 // see Claim
    std::atomic<juce::uint32> requested { 0 };    // Derivation bits, key-step bits from 16 on
    std::atomic<int> requestedChordGroup { 0 };   // for the chord-group bit of requestChordGroup
    std::atomic<juce::uint32> lastBlockStart { 0 }; // the monotonic clock's milliseconds, 0 before the first block
    std::atomic<juce::uint32> chordRebuildCount { 0 };
    std::atomic<int> arrivedProgression { -1 }; // announced by the tree's next flush
    std::atomic<juce::uint32> unpublished { allAccidentalRows | keyMappingsBit }; // see getUnpublished
    std::atomic<juce::uint32> stepsVersion { 0 };
    std::atomic<juce::uint32> songInputs { 1 };              // see songInputsChanged
    mutable std::atomic<juce::uint64> lastKeyAndScale { 0 }; // inputs << 32 | key << 16 | scale, 16 bits each
    std::atomic<juce::Thread::ThreadID> programLoadThread { nullptr }; // see ScopedProgramLoad

    JUCE_DECLARE_NON_COPYABLE (ModelEngineValues)
};

#pragma once

#include "engine/SoundingNote.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <bitset>

/** Passes polyphonic pressure played on an input key on to every note that
    key has generated. The engine records, as it goes through a block, which
    notes each input key generates from which sample on, and the pressure each
    key receives; process then writes the forwarded pressure and cuts every
    history back to the state at the end of the block.

    One per engine, audio thread only. Fixed storage: each input note keeps up
    to maxHistory changes and maxPressure pressure values per block; beyond
    that the oldest change is dropped and the newest pressure value overwrites
    the previous one. */
class AftertouchForwarder
{
public:
    AftertouchForwarder() = default;

    void recordPressure (const juce::MidiMessage& polyPressure, int samplePosition);

    /** From samplePosition on, generatedNote belongs to inputNote only. */
    void recordGenerated (int inputNote, int samplePosition, const SoundingNote& generatedNote);

    /** From samplePosition on, inputNote has generated nothing. */
    void clearGenerated (int inputNote, int samplePosition);

    /** Writes the block's forwarded pressure on outputChannel (1..16). */
    void process (int outputChannel, juce::MidiBuffer& out);

    static constexpr int maxHistory = 32;
    static constexpr int maxPressure = 32;

private:
    static constexpr int numNotes = 128;
    using NoteSet = std::bitset<numNotes>;

    struct Change
    {
        int position = 0;
        NoteSet notes;
    };

    struct History
    {
        std::array<Change, maxHistory> changes;
        int size = 0;
    };

    struct Pressure
    {
        int position = 0;
        int value = 0;
    };

    struct PressureList
    {
        std::array<Pressure, maxPressure> values;
        int size = 0;
    };

    static int findLatestAtOrBefore (const History& history, int samplePosition) noexcept;
    static NoteSet& changeAt (History& history, int samplePosition, const NoteSet& initial) noexcept;
    void markHistory (int inputNote, bool hasChanges) noexcept;

    std::array<History, numNotes> generated;
    // Bit n of word n / 32: generated[n] has changes. Every generated note
    // looks through the others' histories, and few input keys have one.
    std::array<juce::uint32, numNotes / 32> withHistory {};
    std::array<PressureList, numNotes> pressure;

    JUCE_DECLARE_NON_COPYABLE (AftertouchForwarder)
};

#pragma once

#include "engine/ChordGenerator.h"

#include <array>
#include <atomic>

/** The process-wide chord state. Every processor holds it through a
    juce::SharedResourcePointer<StaticCgChordState>: the first one creates it,
    the last one deletes it, and it is never reset in between, so a new
    instance starts with the chord that the others left.

    The audio threads of all instances and the message thread write and read
    the notes and the octave. They live in two fixed slots: a writer fills the
    slot not in force and then publishes it, and readers copy the published
    one and check its sequence number, so a reader never waits for a writer,
    even one preempted mid-write. Writers take turns under a spin flag held
    for copying ten ints. A list longer than reservedNotes keeps its first
    reservedNotes entries (chords have ten tones). */
class StaticCgChordState final : public ChordGenerator::CgChordState
{
public:
    StaticCgChordState();
    ~StaticCgChordState() override;

    void setChord (const juce::Array<int>& newNotes, int newOctave) override;
    void setCurrentChordKey (int chordKey) override;   // posts a change message
    void setRequestedChordKey (int chordKey) override; // posts nothing
    juce::Array<int> getChordNotes() override;
    void getChordNotes (juce::Array<int>& destination) override;
    int getChordOctave() override;
    int getCurrentChordKey() override;
    int getRequestedChordKey() override;
    void setChordWithKey (const juce::Array<int>& newNotes, int newOctave, int chordKey) override;
    void getChordWithKey (juce::Array<int>& destination, int& octaveOut, int& chordKey) override;

    static constexpr int reservedNotes = 10;

private:
    struct Slot
    {
        std::atomic<unsigned> sequence { 0 }; // odd while being written
        std::atomic<int> size { 0 };
        std::atomic<int> octave { 3 };
        std::atomic<int> chordKey { 0 }; // the chord key the notes belong to
        std::array<std::atomic<int>, reservedNotes> notes {};
    };

    struct Chord
    {
        std::array<int, reservedNotes> notes {};
        int size = 0;
        int octave = 3;
        int chordKey = 0;
    };

    void write (const juce::Array<int>& newNotes, int newOctave, int chordKey, bool keepChordKey) noexcept;

    Chord read() const noexcept;

    std::array<Slot, 2> slots;
    std::atomic<int> published { 0 };
    std::atomic<int> currentChordKey { 0 };
    std::atomic<int> requestedChordKey { 0 };
    std::atomic<int> writerLock { 0 };

    JUCE_DECLARE_NON_COPYABLE (StaticCgChordState)
};

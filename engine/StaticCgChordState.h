#pragma once

#include "engine/ChordGenerator.h"

#include <atomic>

/** The process-wide chord state. Every processor holds it through a
    juce::SharedResourcePointer<StaticCgChordState>: the first one creates it,
    the last one deletes it, and it is never reset in between, so a new
    instance starts with the chord that the others left.

    The notes and the octave are exchanged under a spin flag that is held only
    for copying at most a handful of ints, because the audio threads of all
    instances and the message thread write and read them. */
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

    static constexpr int reservedNotes = 10;

private:
    juce::Array<int> notes;
    std::atomic<int> octave { 3 };
    std::atomic<int> currentChordKey { 0 };
    std::atomic<int> requestedChordKey { 0 };
    std::atomic<int> lock { 0 };

    JUCE_DECLARE_NON_COPYABLE (StaticCgChordState)
};

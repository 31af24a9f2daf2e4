#pragma once

#include "core/ChordGenerator.h"
#include "engine/SharedChord.h"

/** The process-wide chord state. Every processor holds it through a
    juce::SharedResourcePointer<StaticCgChordState>: the first one creates it,
    the last one deletes it, and it is never reset in between, so a new
    instance starts with the chord that the others left.

    The notes, octave and keys live in a SharedChord, which the audio threads
    of all instances and the message thread read and write without waiting;
    this class adds the change message that a new current chord key posts. */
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

    static constexpr int reservedNotes = SharedChord::reservedNotes;

private:
    SharedChord chord;

    JUCE_DECLARE_NON_COPYABLE (StaticCgChordState)
};

#include "core/StaticCgChordState.h"

StaticCgChordState::StaticCgChordState() = default;

StaticCgChordState::~StaticCgChordState() = default;

void StaticCgChordState::setChord (const juce::Array<int>& newNotes, int newOctave)
{
    chord.setChord (newNotes, newOctave);
}

void StaticCgChordState::setCurrentChordKey (int chordKey)
{
    chord.setCurrentChordKey (chordKey);
    sendChangeMessage();
}

void StaticCgChordState::setRequestedChordKey (int chordKey)
{
    chord.setRequestedChordKey (chordKey);
}

juce::Array<int> StaticCgChordState::getChordNotes()
{
    juce::Array<int> copy;
    copy.ensureStorageAllocated (reservedNotes);
    chord.getChordNotes (copy);
    return copy;
}

void StaticCgChordState::getChordNotes (juce::Array<int>& destination)
{
    chord.getChordNotes (destination);
}

int StaticCgChordState::getChordOctave()
{
    return chord.getChordOctave();
}

int StaticCgChordState::getCurrentChordKey()
{
    return chord.getCurrentChordKey();
}

int StaticCgChordState::getRequestedChordKey()
{
    return chord.getRequestedChordKey();
}

void StaticCgChordState::setChordWithKey (const juce::Array<int>& newNotes, int newOctave, int chordKey)
{
    chord.setChordWithKey (newNotes, newOctave, chordKey);
}

void StaticCgChordState::getChordWithKey (juce::Array<int>& destination, int& octaveOut, int& chordKey)
{
    chord.getChordWithKey (destination, octaveOut, chordKey);
}

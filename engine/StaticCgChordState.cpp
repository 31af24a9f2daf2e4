/*
 * Holds the chord's notes and octave under one spin flag, so a reader cannot copy a half-replaced
 * list, while the two chord keys are plain atomics outside it.
 */
#include "engine/StaticCgChordState.h"

#include "core/SpinFlagLock.h"

StaticCgChordState::StaticCgChordState()
{
    notes.ensureStorageAllocated (reservedNotes);
    // Before the first setChord the chord is the single note 0, not an empty list.
    notes.add (0);
}

StaticCgChordState::~StaticCgChordState() = default;

void StaticCgChordState::setChord (const juce::Array<int>& newNotes, int newOctave)
{
    const SpinFlagLock hold (lock);

    // Given its own array, clearing would empty the source before the copy.
    if (&newNotes != &notes)
    {
        // Chords have ten tones, within the reserved storage; only a longer
        // list would grow it, once.
        notes.clearQuick();
        notes.addArray (newNotes);
    }

    octave.store (newOctave);
}

void StaticCgChordState::setCurrentChordKey (int chordKey)
{
    currentChordKey.store (chordKey);
    sendChangeMessage();
}

void StaticCgChordState::setRequestedChordKey (int chordKey)
{
    requestedChordKey.store (chordKey);
}

juce::Array<int> StaticCgChordState::getChordNotes()
{
    juce::Array<int> copy;
    // Reserved before getChordNotes takes the flag, so up to ten notes are copied without
    // allocating under it.
    copy.ensureStorageAllocated (reservedNotes);
    getChordNotes (copy);
    return copy;
}

void StaticCgChordState::getChordNotes (juce::Array<int>& destination)
{
    const SpinFlagLock hold (lock);
    destination.clearQuick();
    destination.addArray (notes);
}

int StaticCgChordState::getChordOctave()
{
    const SpinFlagLock hold (lock);
    return octave.load();
}

int StaticCgChordState::getCurrentChordKey()
{
    return currentChordKey.load();
}

int StaticCgChordState::getRequestedChordKey()
{
    return requestedChordKey.load();
}

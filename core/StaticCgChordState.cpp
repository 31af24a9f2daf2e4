#include "core/StaticCgChordState.h"

#include <thread>

// Nothing posts before the state exists, so the framework's list takes the
// relay here on whichever thread makes the state; it is never changed again
// and goes with the state.
StaticCgChordState::StaticCgChordState()
{
    addChangeListener (this);
}

StaticCgChordState::~StaticCgChordState() = default;

void StaticCgChordState::addChordKeyListener (juce::ChangeListener* listener)
{
    const juce::ScopedLock sl (keyListenerLock);
    keyListeners.addIfNotAlreadyThere (listener); // after the pass's position: heard from the next change
}

void StaticCgChordState::removeChordKeyListener (juce::ChangeListener* listener)
{
    const juce::ScopedLock sl (keyListenerLock);
    const auto index = keyListeners.indexOf (listener);
    if (index < 0)
        return;
    keyListeners.remove (index);
    if (index < visiting)
        --visiting;

    // The listener may go once its running call has returned, unless the
    // call is the one removing it.
    while (calling == listener && callingThread != juce::Thread::getCurrentThreadId())
    {
        const juce::ScopedUnlock ul (keyListenerLock);
        std::this_thread::yield();
    }
}

// Last added first, as the framework's lists call.
void StaticCgChordState::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const juce::ScopedLock sl (keyListenerLock);
    for (visiting = keyListeners.size(); --visiting >= 0;)
    {
        calling = keyListeners.getUnchecked (visiting);
        callingThread = juce::Thread::getCurrentThreadId();
        {
            const juce::ScopedUnlock ul (keyListenerLock);
            calling->changeListenerCallback (this);
        }
        calling = nullptr;
    }
}

void StaticCgChordState::setChord (const juce::Array<int>& newNotes, int newOctave)
{
    chord.setChord (newNotes, newOctave);
}

// Nobody listening, nothing is posted; the list is only tried, never waited for.
void StaticCgChordState::setCurrentChordKey (int chordKey)
{
    chord.setCurrentChordKey (chordKey);
    const juce::ScopedTryLock tryLock (keyListenerLock);
    if (! tryLock.isLocked() || ! keyListeners.isEmpty())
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

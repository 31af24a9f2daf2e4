#pragma once

#include "core/ChordGenerator.h"
#include "engine/SharedChord.h"

/** The process-wide chord state. Every processor holds it through a
    juce::SharedResourcePointer<StaticCgChordState>: the first one creates it,
    the last one deletes it, and it is never reset in between, so a new
    instance starts with the chord that the others left.

    The notes, octave and keys live in a SharedChord, which the audio threads
    of all instances and the message thread read and write without waiting;
    this class adds the change message that a new current chord key posts.

    Instances come and go on any thread while the message thread tells the
    others of a new chord key, so the chord-key listeners sit in a list of
    its own lock rather than the framework's (which only the message thread
    may change). Removing a listener that the message thread is calling
    waits for that one call; the call never waits for the remover. */
class StaticCgChordState final : public ChordGenerator::CgChordState,
                                 private juce::ChangeListener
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
    bool refreshChord (ChordCopy& copy) noexcept override { return chord.refreshChord (copy); }
    void publishChord (ChordCopy& copy) noexcept override { chord.publishChord (copy); }

    /** Any thread. */
    void addChordKeyListener (juce::ChangeListener* listener) override;
    void removeChordKeyListener (juce::ChangeListener* listener) override;

    static constexpr int reservedNotes = SharedChord::reservedNotes;

private:
    // The change message, on the message thread, passed on to the list.
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    SharedChord chord;

    juce::CriticalSection keyListenerLock; // the three below; never held during a call
    juce::Array<juce::ChangeListener*> keyListeners;
    juce::ChangeListener* calling = nullptr;
    juce::Thread::ThreadID callingThread = nullptr;
    int visiting = -1;

    JUCE_DECLARE_NON_COPYABLE (StaticCgChordState)
};

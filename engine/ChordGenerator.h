#pragma once

#include <juce_events/juce_events.h>

/** The chord engine. For now only the home of the shared chord-state
    interface that every engine of the process reads. */
class ChordGenerator
{
public:
    /** The chord in force for every instance of the process: its notes in the
        degree order 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, the octave it was built in,
        the chord key in force and the one last requested by a trigger.

        Written from the audio thread of any instance and from the message
        thread; the notes are exchanged under the implementation's lock, the
        keys are single atomics. setCurrentChordKey posts a change message to
        the registered change listeners (message thread). */
    class CgChordState : public juce::ChangeBroadcaster
    {
    public:
        ~CgChordState() override = default;

        virtual void setChord (const juce::Array<int>& notes, int octave) = 0;
        virtual void setCurrentChordKey (int chordKey) = 0;
        virtual void setRequestedChordKey (int chordKey) = 0;
        virtual juce::Array<int> getChordNotes() = 0;
        virtual int getChordOctave() = 0;
        virtual int getCurrentChordKey() = 0;
        virtual int getRequestedChordKey() = 0;

        /** Copies the notes into the caller's array without allocating while
            its storage suffices (the audio thread's read). */
        virtual void getChordNotes (juce::Array<int>& destination) = 0;
    };
};

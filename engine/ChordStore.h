#pragma once

#include <juce_core/juce_core.h>

/** The chord in force, as the engines use it: its notes in the degree order
    1, 2, 3, 4, 5, 6, 7, 9, 11, 13, the octave it was built in, the chord key
    in force and the one last requested by a trigger. The audio threads call
    it, so an implementation neither waits nor allocates while the caller's
    array has storage. */
class ChordStore
{
public:
    virtual ~ChordStore() = default;

    virtual void setChord (const juce::Array<int>& notes, int octave) = 0;
    virtual void setRequestedChordKey (int chordKey) = 0;
    virtual int getChordOctave() = 0;
    virtual int getCurrentChordKey() = 0;
    virtual int getRequestedChordKey() = 0;

    /** Copies the notes into the caller's array without allocating while
        its storage suffices (the audio thread's read). */
    virtual void getChordNotes (juce::Array<int>& destination) = 0;

    /** The notes with the chord key they were built for, published under
        the same flag, so that a reader never pairs a chord with the key of
        another. setChord leaves that key as it is. */
    virtual void setChordWithKey (const juce::Array<int>& notes, int octave, int chordKey) = 0;
    virtual void getChordWithKey (juce::Array<int>& destination, int& octave, int& chordKey) = 0;
};

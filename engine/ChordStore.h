#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** The chord in force, as the engines use it: its notes in the degree order
    1, 2, 3, 4, 5, 6, 7, 9, 11, 13, the octave it was built in, the chord key
    in force and the one last requested by a trigger. The audio threads call
    it, so an implementation neither waits nor allocates while the caller's
    array has storage. */
class ChordStore
{
public:
    /** A reader's own copy of the chord in force, with the publication it
        came from (0: none yet), so that a reader copies a chord once. */
    struct ChordCopy
    {
        static constexpr int maxNotes = 10;
        std::array<int, maxNotes> notes {};
        int size = 0;
        int octave = 3;
        int chordKey = 0;
        juce::uint64 publication = 0;
    };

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

    /** As getChordWithKey into copy, when a chord was published since copy
        was filled: true then, false (copying nothing) while copy still holds
        the chord in force. Neither waits nor allocates. */
    virtual bool refreshChord (ChordCopy& copy) noexcept = 0;

    /** Publishes the copy's notes, octave and chord key as the chord in
        force and sets its publication to that one, so that the writer's copy
        stays in step without reading it back. Neither waits nor allocates. */
    virtual void publishChord (ChordCopy& copy) noexcept = 0;
};

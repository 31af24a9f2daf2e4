#pragma once

#include "engine/lookahead/LookAheadSharedBuffers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

/** Lets chords that arrive on the beat, or a little late, still govern the
    melody played at the same moment in a loop: the look-ahead remembers where
    each chord trigger (a note-on below 60) fell in the loop and, on the next
    pass, has its chord prepared one eighth of a beat before the trigger comes
    again.

    Each processor owns one, calls prepare from prepareToPlay and process at
    the start of every block (audio thread) with the block's incoming MIDI,
    which it never changes. The triggers live in the process-wide
    LookAheadSharedBuffers so that a melody on another track's instance
    follows the chord track. */
class LoopBasedSSMALookAhead
{
public:
    /** Writes the chord of a trigger note into the shared chord state (the
        chord generator's prepareChordForTrigger); called on the audio thread. */
    using PrepareChord = std::function<void (int triggerNote)>;

    LoopBasedSSMALookAhead();
    virtual ~LoopBasedSSMALookAhead();

    using Position = juce::Optional<juce::AudioPlayHead::PositionInfo>;

    virtual void prepare (double newSampleRate, int blockSize);

    /** One block at the play head's position (none without a play head). */
    void process (juce::MidiBuffer& midi, juce::AudioPlayHead* playHead, int numSamples)
    {
        process (midi, readPosition (playHead), numSamples);
    }

    /** One block at the position the caller read for it: the road asks the
        host once per block for everything it runs. */
    virtual void process (juce::MidiBuffer& midi, const Position& position, int numSamples) = 0;

    int getWindow() const noexcept { return window; }

    static bool isTrigger (const juce::MidiMessage& message) noexcept
    {
        return message.isNoteOn() && message.getNoteNumber() < 60;
    }

protected:
    /** Recomputes the window (an eighth of a beat) when the tempo changed; a
        tempo the host does not report keeps the last one (120 at first), and
        any tempo is held to 1..999 so the window stays finite. */
    void updateWindow (const juce::AudioPlayHead::PositionInfo& position) noexcept;

    static Position readPosition (juce::AudioPlayHead* playHead);

    double lastTempo = -1.0;
    double secondsPerBeat = -1.0;
    double sampleRate = 44100.0;
    int window = 0;
    juce::SharedResourcePointer<LookAheadSharedBuffers> shared;

private:
    JUCE_DECLARE_NON_COPYABLE (LoopBasedSSMALookAhead)
};

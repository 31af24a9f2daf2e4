#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** The last stage of an engine's output: a note struck again while it
    sounds is ended first, and its note-off goes out only when the last of
    its strikes ends, so the host's instrument hears each note once and never
    loses one that another key still holds.

    One per engine, audio thread only; fixed storage, the work buffer sized
    at construction. */
class NoteOutputGuard
{
public:
    explicit NoteOutputGuard (int bufferBytes);

    void process (juce::MidiBuffer& midi);

    /** Adds a note-off for every note still sounding and forgets them all. */
    void endAll (juce::MidiBuffer& out, int samplePosition);

private:
    std::array<std::array<juce::uint8, 128>, 16> struck {}; // strikes per channel and note
    juce::MidiBuffer work;

    JUCE_DECLARE_NON_COPYABLE (NoteOutputGuard)
};

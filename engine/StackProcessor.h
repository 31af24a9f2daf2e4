#pragma once

#include "engine/AftertouchForwarder.h"
#include "engine/MidiRecordWriter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** Adds octave copies (modes 1..3) or chord tones (modes 4..10) to every
    note. The mode and chord in force at a note's note-on are kept for that
    note, so its note-off ends exactly the copies its note-on made, whatever
    changed in between. Copies that would leave 0..127 are not made.

    One per engine, audio thread only; works in place through its own work
    buffer and keeps its per-note memory in fixed storage. */
class StackProcessor
{
public:
    StackProcessor();

    /** chordNotes are the shared chord's tones in degree order (only the
        root, third, fifth and seventh are read); the melody engine passes
        none. */
    void process (juce::MidiBuffer& midi, int stackMode, AftertouchForwarder& aftertouch,
                  const juce::Array<int>& chordNotes);

    /** True when process would leave the block as it is and read no chord:
        stacking off, no note left that was stacked, every event well formed. */
    bool passesUnchanged (const juce::MidiBuffer& midi, int stackMode) const noexcept
    {
        return passesUnchanged (midi, stackMode, false);
    }

    /** The same for a caller that knows the block is a plain stream
        (knownPlain): then it is not walked. */
    bool passesUnchanged (const juce::MidiBuffer& midi, int stackMode, bool knownPlain) const noexcept
    {
        return stackMode == 0 && numStacked == 0 && (knownPlain || isPlainChannelStream (midi));
    }

    /** One event of a plain stream: a channel message as long as a
        MidiBuffer stores it, with a data byte after its status. */
    static bool isPlainChannelEvent (const juce::uint8* data, int numBytes) noexcept
    {
        // A channel message's length by the status's high nibble; 0 for a
        // data byte or a system message, which no stored event matches.
        static constexpr juce::uint8 lengths[16] { 0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 2, 2, 3, 0 };
        return lengths[data[0] >> 4] == numBytes && data[1] < 0x80;
    }

private:
    static constexpr int numNotes = 128;
    static constexpr int keptChordTones = 7; // entries 0..6: root to seventh

    struct Chord
    {
        std::array<int, keptChordTones> notes {};
        int size = 0;
    };

    using Writer = MidiRecordWriter;

    void setMode (int note, int mode) noexcept;
    // Only channel messages, each as long as a MidiBuffer stores it and
    // with a data byte after its status.
    static bool isPlainChannelStream (const juce::MidiBuffer& midi) noexcept;

    // A note message as the buffer holds it.
    struct Event
    {
        const juce::uint8* data;
        int size;
        int samplePosition;
        bool isNoteOn;

        int note() const noexcept { return size > 1 ? data[1] : 0; }
    };

    void emitStack (const Event& event, int mode, const Chord& chord, AftertouchForwarder& aftertouch, Writer& out);
    void emitShifted (const Event& event, int shift, AftertouchForwarder& aftertouch, Writer& out);

    std::array<int, numNotes> modeByNote {};
    int numStacked = 0; // notes whose mode is not 0
    std::array<Chord, numNotes> chordByNote {};
    juce::MidiBuffer work;

    JUCE_DECLARE_NON_COPYABLE (StackProcessor)
};

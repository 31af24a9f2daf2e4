#pragma once

#include "engine/AftertouchForwarder.h"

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

private:
    static constexpr int numNotes = 128;
    static constexpr int keptChordTones = 7; // entries 0..6: root to seventh

    struct Chord
    {
        std::array<int, keptChordTones> notes {};
        int size = 0;
    };

    // Appends whole records to a buffer whose events it writes in order,
    // short ones gathered on the stack and copied in runs.
    struct Writer
    {
        explicit Writer (juce::MidiBuffer& target) noexcept : buffer (target) {}

        juce::MidiBuffer& buffer;
        std::array<juce::uint8, 1024> chunk;
        int used = 0;

        void add (const juce::uint8* bytes, int numBytes, int samplePosition);
        void flush();

        // Nearly every copy: a note message of three bytes.
        void addThree (juce::uint8 status, juce::uint8 note, juce::uint8 velocity, int samplePosition)
        {
            constexpr int recordBytes = (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + 3;
            if (used + recordBytes > (int) chunk.size())
                flush();
            auto* d = chunk.data() + used;
            juce::writeUnaligned<juce::int32> (d, samplePosition);
            juce::writeUnaligned<juce::uint16> (d + sizeof (juce::int32), (juce::uint16) 3);
            d[recordBytes - 3] = status;
            d[recordBytes - 2] = note;
            d[recordBytes - 1] = velocity;
            used += recordBytes;
        }
    };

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
